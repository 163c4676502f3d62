/*
 * Turns a SoulSheet and the approach into a Persona. persona_text first derives QuestFacts for
 * every errand from memory, the items held and the live facts. It then settles waiting and void
 * states across chains, picks the current errand for the brief and the greeting, and filters
 * remarks by place. Last it writes the sheet parts, with memory, quest and scene at the end so
 * stable_head marks where they start.
 */
#include "engine/world/persona_text.hpp"

#include <algorithm>

#include "engine/errands/errand_state.hpp"
#include "engine/errands/row_keys.hpp"
#include "engine/session/scene_sentence.hpp"
#include "engine/voice/voice_choice.hpp"
#include "engine/world/chat_messages.hpp"
#include "engine/world/trust.hpp"

namespace wexhollow {

namespace {

// Joins with commas and a final and: {A, B, C} gives A, B and C; one name stands alone; none gives
// an empty string.
std::string join_names(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

constexpr const char* kUnwritten =
    "That is all that is known of you. You have little to say about yourself, and nothing to say of any trade, errand "
    "or affair that is not named here: keep to small matters and to what is said to you.";

}  // namespace

std::string kin_sentence(const std::vector<std::pair<std::string, std::string>>& relations) {
    // The stable sort by kin_index keeps input order among equal ranks, and only the first six
    // pairs after sorting survive.
    auto pairs = relations;
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return kin_index(a.first) < kin_index(b.first); });
    if (pairs.size() > 6) pairs.resize(6);
    std::vector<std::string> acquaintances;
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const auto& [word, name] : pairs) {
        if (word.empty() || word == "acquaintance") {
            acquaintances.push_back(name);
            continue;
        }
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == word; });
        // Names with the same relation word gather in one group, and groups keep the order of
        // their first appearance.
        if (it == groups.end()) groups.push_back({word, {name}});
        else it->second.push_back(name);
    }
    std::vector<std::string> phrases;
    for (size_t i = 0; i < groups.size(); ++i) {
        const auto& [word, names] = groups[i];
        std::string phrase = i == 0 ? "Your " : "your ";
        phrase += names.size() == 1 ? word : kin_plural(word);
        // Only the first phrase carries the verb: wife A, brother B, sister C gives Your wife is
        // A, your brother B and your sister C.
        if (i == 0) phrase += names.size() == 1 ? " is" : " are";
        phrase += " " + join_names(names);
        phrases.push_back(std::move(phrase));
    }
    std::string out;
    if (!phrases.empty()) out = join_names(phrases) + ".";
    if (!acquaintances.empty()) {
        if (!out.empty()) out += ' ';
        out += (phrases.empty() ? "You know " : "You also know ") + join_names(acquaintances) + ".";
    }
    return out;
}

Persona persona_text(const SoulSheet& sheet, Approach approach, const AnimClause& clause, bool with_greeting,
                     QuestFacts live, std::string memory, const RememberedFacts& remembered) {
    if (approach.activity.empty()) approach.activity = clause.activity;
    Persona p;

    std::vector<ErrandRecord> errands = sheet.errands;
    // A sheet with no errand list but a first errand with a quest id still gets that one errand.
    if (errands.empty() && !sheet.first_errand.quest_id.empty()) errands.push_back(sheet.first_errand);

    std::vector<QuestFacts> facts;
    RememberedFacts held = remembered;
    if (!errands.empty()) {
        // Items in hand override the remembered counts for their quests before any facts are
        // derived.
        for (const auto& h : approach.holding) held.quest_have[h.quest] = h.count;
        for (size_t i = 0; i < errands.size(); ++i) {
            // Only the first errand gets approach.have and the live facts; the others pass -1 and
            // rest on memory alone.
            QuestFacts f = quest_facts_from_memory(held, errands[i].quest_id, i == 0 ? approach.have : -1);
            if (i == 0) merge_given_facts(f, live);
            if (errands[i].is_pray() && approach.pray == 0) f.unlearned = true;
            facts.push_back(std::move(f));
        }
    }
    // Facts of a quest as worked out above, else as the memory has them.
    const std::vector<QuestFacts> computed = facts;
    auto facts_for_quest = [&](const std::string& quest) {
        for (size_t i = 0; i < errands.size(); ++i)
            if (errands[i].quest_id == quest) return computed[i];
        return quest_facts_from_memory(held, quest, -1);
    };
    for (size_t i = 0; i < errands.size(); ++i) {
        const ErrandRecord& e = errands[i];
        QuestFacts& f = facts[i];
        if (!e.void_if_done.empty() && !f.accepted && !f.done && facts_for_quest(e.void_if_done).done) f.void_ = true;
        if (e.after_quest_id.empty()) continue;
        QuestFacts before = facts_for_quest(e.after_quest_id);
        f.waiting = !before.done;
        // A finished predecessor voids this errand when its outcome does not meet after_how; a
        // void already set from void_if_done stands.
        if (!f.void_) f.void_ = before.done && !conditions_hold(before.how, e.after_how);
        if (!e.open_on_quest.empty()) {
            QuestFacts opener = facts_for_quest(e.open_on_quest);
            // An opener quest in the named state, warned or door, clears both waiting and void.
            if ((e.open_on_state == "warned" && opener.warned) || (e.open_on_state == "door" && opener.door)) {
                f.waiting = false;
                f.void_ = false;
            }
        }
        // An accepted or finished errand overrides every derived waiting or void state.
        if (f.accepted || f.done) {
            f.waiting = false;
            f.void_ = false;
        }
    }

    if (!errands.empty()) {
        size_t current = current_errand_index(errands, facts);
        live = facts[current];
        p.errand_brief = errand_state_prose(errands[current], live, approach, remembered.meetings);
        p.errand = errands[current];
        const auto& commands = p.errand_brief.opening_commands;
        // A complete opening command marks the current errand done in both live and facts, so the
        // scripted rows below see it finished.
        if (std::find(commands.begin(), commands.end(), "complete") != commands.end()) {
            live.done = true;
            facts[current].done = true;
        }
        for (size_t i = 0; i < errands.size(); ++i) {
            if (i == current) continue;
            // In a chain, the current errand's predecessor adds no in-hand text; every other
            // errand adds its non-empty text to the brief block, after a space.
            if (!p.errand.chain_id.empty() && errands[i].quest_id == p.errand.after_quest_id) continue;
            std::string text = errands_in_hand_prose(errands[i], facts[i], errands, facts);
            if (text.empty()) continue;
            if (!p.errand_brief.block.empty()) p.errand_brief.block += ' ';
            p.errand_brief.block += text;
        }
    }

    std::vector<SoulRemark> remarks = sheet.remarks;
    // Away from every routine place, remarks marked here are dropped; a remark tied to a place
    // survives only when that place equals the approach's activity.
    if (NpcDatabase::is_away(sheet, approach))
        remarks.erase(std::remove_if(remarks.begin(), remarks.end(), [](const SoulRemark& r) { return r.here; }),
                      remarks.end());
    remarks.erase(std::remove_if(remarks.begin(), remarks.end(),
                                 [&](const SoulRemark& r) { return !r.place.empty() && r.place != approach.activity; }),
                  remarks.end());

    p.scripted = build_scripted_rows(p.errand, live, remembered, errands, facts, sheet.self_account, sheet.about,
                                     sheet.knowledge, sheet.help_answers, remarks, sheet.circle);

    p.name = sheet.full_name.empty() ? "Stranger" : sheet.full_name;
    p.voice = pick_kavrel_voice(sheet.gender, sheet.age_label, sheet.soul_name);
    p.voice_code = voice_code_for_number(sheet.voice_number);

    std::string text;
    std::string work = !sheet.trade.empty() ? sheet.trade : sheet.occupation;
    std::string who = "You are " + p.name + ", " + (work.empty() ? "a commoner" : "a " + work) +
                      (sheet.settlement.empty() ? "" : " in " + sheet.settlement) + ".";
    add_sheet_part(text, p.parts, "who", who);

    if (with_greeting) {
        // greeting_again is used only after a meeting and when it is written, else greeting_first;
        // an errand's visit greeting replaces either and is said word for word.
        p.greeting = approach.met && !sheet.greeting_again.empty() ? sheet.greeting_again : sheet.greeting_first;
        if (!p.errand_brief.visit_greeting.empty()) {
            p.greeting = p.errand_brief.visit_greeting;
            p.greeting_exact = true;
        } else if (p.errand.role == 1 && !p.errand.quest_id.empty() && live.done && !live.void_ &&
                   live.how != "abandoned") {
            p.greeting.clear();
        }
    }
    p.met = approach.met;
    std::string scene = scene_sentence(approach, clause.clause);
    p.clause = clause.clause;

    // What changes between meetings comes last, so the head before it is
    // computed once and kept.
    auto finish = [&]() {
        p.stable_head = text.size();
        add_sheet_part(text, p.parts, "memory", memory);
        add_sheet_part(text, p.parts, "quest", p.errand_brief.block);
        add_sheet_part(text, p.parts, "approach", scene);
        p.sheet = std::move(text);
    };
    // A card shuts out the bio, hook and unwritten parts; without a card, a bio ends the sheet at
    // once and skips kin too; with neither, kin, hook and the unwritten note follow.
    if (!sheet.card.empty()) {
        add_sheet_part(text, p.parts, "card", sheet.card);
    } else if (!sheet.bio.empty()) {
        add_sheet_part(text, p.parts, "bio", sheet.bio);
        finish();
        return p;
    }
    if (!sheet.relations.empty()) add_sheet_part(text, p.parts, "kin", kin_sentence(sheet.relations));
    if (sheet.card.empty()) {
        if (!sheet.hook.empty())
            add_sheet_part(text, p.parts, "hook",
                           sheet.hook + (sheet.desire.empty() ? "" : " " + p.name + " wants " + sheet.desire));
        add_sheet_part(text, p.parts, "unwritten", kUnwritten);
    }
    finish();
    return p;
}

}  // namespace wexhollow
