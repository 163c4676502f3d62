#pragma once
// What the save remembers of one soul, in lookup form, and the NPC's memory
// of earlier meetings as a short second-person text.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errands/soul_record.hpp"
#include "engine/scene.hpp"

namespace wexhollow {

// Readers of the database's documents know quest_letters as the letters
// map, quest_numbers as the value map, off as the known set, quest_have as
// the quest holdings and trust as the trust score.
struct RememberedFacts {
    int32_t meetings = 0;
    std::map<std::string, std::string> quest_states;  // "accepted", "handed" or "done"
    std::map<std::string, std::string> quest_letters;
    std::map<std::string, std::string> quest_how;
    std::map<std::string, double> quest_numbers;
    std::set<std::string> off;
    std::map<std::string, int32_t> quest_have;  // never filled from a record
    double trust = -1.0;

    RememberedFacts() = default;
    explicit RememberedFacts(const SoulRecord& record);
};

// Where a quest stands according to the memory; `have` from the holdings,
// else the default given. waiting and unlearned are left false.
QuestFacts quest_facts_from_memory(const RememberedFacts& remembered, const std::string& quest_id,
                                   int32_t default_have);
// On the known list without a state.
bool known_unstarted(const RememberedFacts& remembered, const std::string& quest_id);
// Not empty, no state, not known-unstarted.
bool quest_unknown(const RememberedFacts& remembered, const std::string& quest_id);

// One earlier conversation, or one folded paragraph.
struct Talk {
    bool summary = false;
    size_t first = 0;  // the index of its first entry
    double time = -1.0;
    std::string gap_text;
    std::string summary_text;
    std::vector<std::reference_wrapper<const MemoryEntry>> lines;
    int32_t words = 0;
};

// The memory text of the persona; empty when nothing earlier is told.
std::string meetings_summary(const SoulRecord& record, std::string_view player);

size_t last_gap_index(const std::vector<MemoryEntry>& entries);
std::vector<Talk> group_talks(const std::vector<MemoryEntry>& entries, size_t end);
std::string earlier_talk(const Talk& talk, std::string head, std::string_view player);
std::string talk_lines(const Talk& talk, std::string_view player);

std::string time_ago(double seconds);
std::string time_later(double seconds);
std::string time_span(double seconds);
std::string count_phrase(long long n, std::string_view singular, std::string_view plural);
std::string number_word(long long n);
std::string daypart_phrase(std::string_view daypart);
double gap_hour(std::string_view gap_text);
std::string capitalized(std::string text);
std::string one_line(std::string_view text);
int32_t count_text_words(std::string_view text);

}  // namespace wexhollow
