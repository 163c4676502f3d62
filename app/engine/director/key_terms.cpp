// The names the ear is told to expect, and the director's people lists.
#include <algorithm>

#include "engine/director/command_director.hpp"
#include "engine/director/command_execution.hpp"
#include "engine/director/name_matching.hpp"
#include "engine/director/people_lists.hpp"
#include "engine/director/places.hpp"

namespace wexhollow {

namespace {

// A person's ranking score paired with a pointer into the caller's people vector; it is only valid
// while that vector lives.
struct Scored {
    double score;
    const PersonRecord* person;
};

// Names in order, each normalised form once.
class TermList {
public:
    // Counts kept names, so callers can stop at their limit; skipped duplicates and short names
    // never raise it.
    size_t size() const { return names_.size(); }
    // People's names of 2 characters or fewer are left out; place names are not.
    void add(std::string_view name, bool short_ok = false) {
        // The length test runs on the trimmed text and counts bytes, so a two-letter name wrapped
        // in spaces is still dropped.
        std::string trimmed = trim_copy(name);
        if (!short_ok && trimmed.size() <= 2) return;
        std::string norm = normalise_name(trimmed);
        // Duplicates are judged by normalised form, so two spellings that differ only in case,
        // accents or punctuation keep only the first one added, in its original trimmed spelling.
        if (std::find(seen_.begin(), seen_.end(), norm) != seen_.end()) return;
        seen_.push_back(std::move(norm));
        names_.push_back(std::move(trimmed));
    }
    // Names are joined with ", "; an empty list gives an empty string.
    std::string joined() const {
        std::string out;
        for (const std::string& n : names_) out += (out.empty() ? "" : ", ") + n;
        return out;
    }

private:
    std::vector<std::string> names_;
    std::vector<std::string> seen_;
};

// A stable sort, so people with equal scores keep the order of the list they came from.
std::vector<Scored> by_score(std::vector<Scored> scored) {
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    return scored;
}

// Each person's full and given name, the best scored first, until the list holds `most`.
void add_full_and_given_names(TermList& list, std::vector<Scored> scored, size_t most) {
    // The size is checked before each name, so the list never goes past `most`; a given name equal
    // to the full name is dropped by the duplicate check and takes no slot.
    for (const Scored& s : by_score(std::move(scored))) {
        for (const std::string* name : {&s.person->full_name, &s.person->given})
            if (list.size() < most) list.add(*name);
        if (list.size() >= most) break;
    }
}

}  // namespace

std::vector<PersonRecord> CommandDirector::people_at_location(std::string_view location, const Presence* presence) {
    return wexhollow::people_at_location(*world, location, presence);
}

std::vector<PersonRecord> CommandDirector::people_npc_knows(std::string_view soul_id, const SoulRecord& soul,
                                                            const Presence* presence) {
    return wexhollow::people_npc_knows(*world, soul_id, soul, presence);
}

// Each person starts from a small base score: 0.05 for having an occupation, plus 0.25 if notable
// or 0.12 if named or tied to quests. For example, a notable person with an occupation starts at
// 0.30. With a mention, the best phrase similarity to any of their names replaces that base when
// higher, so a good match outranks rank alone.
std::string CommandDirector::location_key_terms(std::string_view location, size_t most, std::string_view mention,
                                                const Presence* presence) {
    const std::vector<PersonRecord> people = people_at_location(location, presence);
    if (people.empty() || most == 0) return {};
    const std::string text = determiners(mention);
    // The sound key is built once per call and reused for every name compared below.
    const std::string key = text.empty() ? std::string() : phrase_sound_key(text);
    std::vector<Scored> scored;
    for (const PersonRecord& person : people) {
        double score = person.occupation.empty() ? 0.0 : 0.05;
        if (person.notable)
            score += 0.25;
        else if (person.named || !person.quests.empty())
            score += 0.12;
        if (!text.empty()) {
            std::vector<const std::string*> names = {&person.full_name, &person.given,        &person.byname,
                                                     &person.display_name, &person.occupation};
            for (const std::string& alias : person.aliases) names.push_back(&alias);
            for (const std::string* name : names) {
                const std::string r = determiners(*name);
                // The score takes the maximum rather than a sum, so many weak aliases do not add
                // up.
                if (!r.empty()) score = std::max(score, phrase_similarity(text, key, r, phrase_sound_key(r)));
            }
        }
        scored.push_back({score, &person});
    }
    TermList list;
    add_full_and_given_names(list, std::move(scored), most);
    return list.joined();
}

// The added 1.0 lifts every person of degree 0 or 1 above every person of higher degree, because
// person_match_score stays within 0 to 0.31. Only full names are offered here.
std::string CommandDirector::npc_key_terms(std::string_view soul_id, const std::vector<Message>& history,
                                           const SoulRecord& soul, size_t most, const Presence* presence) {
    const std::vector<PersonRecord> people = people_npc_knows(soul_id, soul, presence);
    const std::string text = conversation_text(history);
    std::vector<Scored> scored;
    for (const PersonRecord& person : people) {
        double score = person_match_score(person, text, soul);
        if (person.degree <= 1) score += 1.0;
        if (!person.quests.empty()) score += 0.02;
        scored.push_back({score, &person});
    }
    TermList list;
    for (const Scored& s : by_score(std::move(scored))) {
        if (list.size() >= most) break;
        list.add(s.person->full_name);
    }
    return list.joined();
}

std::string CommandDirector::npc_and_place_key_terms(std::string_view soul_id, const std::vector<Message>& history,
                                                     const SoulRecord& soul, size_t most, const Presence* presence) {
    const std::vector<PersonRecord> people = people_npc_knows(soul_id, soul, presence);
    const std::string text = conversation_text(history);
    std::vector<Scored> scored;
    for (const PersonRecord& person : people) scored.push_back({person_match_score(person, text, soul), &person});
    // From 19 upward, 18 slots are left for places: with most 30, people fill up to 12 names and
    // places fill up to 30. Below 19, people may take every slot, and places get only what people
    // leave.
    const size_t people_share = most < 19 ? most : most - 18;
    TermList list;
    add_full_and_given_names(list, std::move(scored), people_share);
    for (const Place& place : place_table()) {
        if (list.size() >= most) break;
        // Places pass short_ok, so one- or two-letter place names are kept.
        list.add(place.display_name, true);
    }
    return list.joined();
}

}  // namespace wexhollow
