#pragma once
// What the game's save holds about one soul, as the mod dumps it into the
// game's log before a conversation: one state line, memory lines, an end line
// and one known line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/scene.hpp"

namespace wexhollow {

// One remembered entry: "gap" opens a conversation, "p" the player's line,
// "n" the NPC's, "sum" a folded paragraph; other kinds are kept unread.
struct MemoryEntry {
    std::string kind;
    double time = -1.0;  // game seconds; -1.0 unknown
    std::string text;
};

struct SoulRecord {
    std::string npc;
    int32_t met = 0;  // meetings, the one about to begin included
    double first = -1.0;
    double last = -1.0;
    int32_t rev = 0;  // handed back as the memory number of a fold
    int32_t entries = 0;
    std::string quest;
    QuestFacts facts;  // the state line sets accepted, handed and done only
    std::vector<std::pair<std::string, std::string>> quest_states;  // "accepted", "handed" or "done"
    std::vector<std::pair<std::string, std::string>> quest_letters;
    std::vector<std::pair<std::string, std::string>> quest_how;
    std::vector<std::pair<std::string, double>> quest_numbers;
    std::vector<std::string> off;
    std::vector<std::pair<std::string, double>> stats;
    std::vector<MemoryEntry> memories;
    std::vector<std::string> known;
    bool memory_complete = false;
    // Stance words the stance pass records; no line of the log carries them.
    std::vector<std::pair<std::string, std::string>> quest_stances;

    // Whether the key is among the people the player has heard of, byte for byte.
    bool knows(std::string_view key) const;
};

struct MemoryLine {
    std::string npc;
    int32_t index = 0;
    int32_t count = 0;
    bool end = false;
    MemoryEntry entry;
};

struct KnownLine {
    std::string npc;
    std::vector<std::string> items;
};

struct SplitFields {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string tail;  // what follows the stop key; empty when it never came
};

// Fields between spaces, each split at its first '='; a field that begins
// with a non-empty stop key ends the fields and the rest is the tail.
SplitFields split_fields(std::string_view text, std::string_view stop_key);
// The leading decimal digits; 0 when there are none or they pass 2147483647.
int32_t leading_digits(std::string_view value);
// strtod of the value; -1.0 for empty, "nil" or no number.
double number_or_unknown(std::string_view value);
// Undoes the mod's escapes: \\ \n \r \I; any other backslash stays.
std::string unescape_memory_text(std::string_view text);

std::optional<SoulRecord> parse_soul_state(std::string_view line);
std::optional<MemoryLine> parse_soul_memory(std::string_view line);
std::optional<KnownLine> parse_soul_known(std::string_view line);

// A whole dump, lines joined by line feeds, into one record.
SoulRecord read_soul_record(std::string_view text);

}  // namespace wexhollow
