/*
 * Turns a soul's remembered meetings, stored trust and a quest's done flag into a trust level from
 * 0 to 2. It also maps levels and knowledge-gate numbers to words, checks a level against a gate
 * word, and orders and pluralises kin words.
 */
#include "engine/world/trust.hpp"

#include <string>

namespace wexhollow {

int32_t trust_level(const RememberedFacts& m, const QuestFacts& f) {
    // Level 2 needs a done quest with at least three meetings, or stored trust of at least 0.5.
    // For example, one meeting with trust 0.6 already gives 2.
    if ((f.done && m.meetings >= 3) || m.trust >= 0.5) return 2;
    if (m.meetings >= 2 || f.done) return 1;
    return 0;
}

std::string_view trust_gate_word(int32_t level) {
    return level == 1 ? "friendly" : level == 2 ? "confided" : "open";
}

bool trust_allows(int32_t level, std::string_view word) {
    if (word == "open") return true;
    if (word == "friendly") return level == 1 || level == 2;
    if (word == "confided") return level == 2;
    return false;
}

std::string_view kb_gate_word(int32_t gate) {
    return gate == 1 ? "asking" : gate == 2 ? "owed" : gate == 3 ? "shut" : "open";
}

int32_t kin_index(std::string_view word) {
    static constexpr std::string_view kKin[] = {"wife",   "husband",  "mother", "father",     "son",     "daughter",
                                                "brother", "sister", "master", "apprentice", "servant", "neighbour"};
    // The bound 12 matches the table's length, and an unknown word sorts after every kin word.
    for (int32_t i = 0; i < 12; ++i)
        if (kKin[i] == word) return i;
    return 12;
}

std::string kin_plural(std::string_view word) {
    if (word == "wife") return "wives";
    return std::string(word) + "s";
}

}  // namespace wexhollow
