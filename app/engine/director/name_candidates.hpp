#pragma once
// Which of the people an NPC knows a heard name most likely means: every
// person is scored against the phrase, and those that pass are appended as
// candidates for the director to sort.
#include <string>
#include <string_view>
#include <vector>

#include "engine/errands/soul_record.hpp"
#include "engine/world/person_record.hpp"

namespace wexhollow {

struct NameCandidate {
    double score = 0.0;       // person_match_score + bonus + name_score
    double name_score = 0.0;  // how well the phrase matched one of the names
    std::string phrase;       // as passed in
    const PersonRecord* person = nullptr;  // inside the people list
};

// What stays the same for every phrase tried for one question.
struct NameCandidateContext {
    std::string own_name;  // the NPC's name through determiners; never matched
    const std::vector<PersonRecord>& people;
    std::string npc_soul;       // its own record is skipped
    std::string conversation;   // for person_match_score
    const SoulRecord& quest_state;
    std::vector<NameCandidate>& candidates;  // appended to, never cleared
};

// Thresholds: the smallest name score for a one-word phrase and for one of
// two to four words.
void collect_name_candidates(NameCandidateContext& context, std::string_view phrase, double one_word_threshold,
                             double multi_word_threshold);

}  // namespace wexhollow
