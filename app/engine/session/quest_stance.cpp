// How an NPC stands once the errand it asked of the player is settled: the
// save's record marks it done with the way it ended, and the persona is
// built again from that record.
#include <algorithm>
#include <utility>

#include "engine/session/session.hpp"

namespace wexhollow {

namespace {

// Maps a settling command to the stance word kept in the record. An unknown command gives an empty
// word, and then no stance is stored.
std::string stance_word(std::string_view command) {
    static const std::pair<std::string_view, std::string_view> words[] = {
        {"lie", "lied"},         {"keep", "kept"},           {"quiet", "quiet"},          {"secret", "secret"},
        {"confess", "dead"},     {"abandon", "abandoned"},   {"threaten", "threatened"},
    };
    for (const auto& [word, stance] : words)
        if (word == command) return std::string(stance);
    return "";
}

// Overwrites the first pair with this id, else appends, so settling the same quest twice still
// leaves one entry.
void set_pair(std::vector<std::pair<std::string, std::string>>& pairs, const std::string& id, const std::string& value) {
    auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == id; });
    if (it != pairs.end())
        it->second = value;
    else
        pairs.emplace_back(id, value);
}

}  // namespace

QuestStance Session::quest_stance(std::string_view command) {
    QuestStance result;
    const ErrandRecord errand = persona.errand;
    // Only an errand with role 1 is settled here; for any other persona, settled stays false and
    // nothing is written.
    if (errand.quest_id.empty() || errand.role != 1) return result;
    result.settled = true;
    std::string word = stance_word(command);
    // A record that load_persona cleared, or that was never loaded, is claimed for this soul and
    // marked complete, so the reload below keeps it instead of discarding it.
    if (soul_record.npc.empty()) {
        soul_record.npc = soul;
        soul_record.memory_complete = true;
    }
    set_pair(soul_record.quest_states, errand.quest_id, "done");
    if (!word.empty()) set_pair(soul_record.quest_stances, errand.quest_id, word);
    if (soul_record.quest == errand.quest_id) soul_record.facts.done = true;
    result.persona = load_persona(soul, approach, doing);
    const Persona& p = result.persona;
    // same means the reload still carries this errand with no brief rows or question left.
    // next_errand means a different role-1 errand with a scripted offer and a brief question is
    // ready. Either one asks the caller to replace the persona.
    bool same = p.errand.quest_id == errand.quest_id && p.errand_brief.rows.empty() && p.errand_brief.question.empty();
    result.next_errand = !p.errand.quest_id.empty() && p.errand.quest_id != errand.quest_id && p.errand.role == 1 &&
                         !p.scripted.offer.empty() && !p.errand_brief.question.empty();
    result.replace = same || result.next_errand;
    return result;
}

}  // namespace wexhollow
