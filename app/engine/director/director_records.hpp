#pragma once
// Small records and text helpers the command director and the session share.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace wexhollow {

// A command read out of the player's words.
struct ExtractedCommand {
    int32_t kind = 0;  // 0 none, 1 locate_npc, 2 follow_npc, 3 travel_to
    std::string target;
    bool target_is_reference = false;  // a pronoun or the like rather than a name
    std::string raw;                   // the command model's whole reply; empty without the model
};

// The outcome of one pass of the director over a player's line, as the
// conversation's turn acts on it.
struct DirectorReply {
    int32_t kind = 0;    // 0 none, 1 locate_npc, 2 follow_npc, 3 travel_to
    int32_t status = 0;  // 0 nothing, 1 done, 2 travel agreed, 3 gone, 4 withheld, 5 unresolved, 6 ambiguous
    std::string mention;
    std::string target_id;
    std::string target_name;
    std::string target_settlement;
    std::string place_key;
    double score = 0;
    std::string note;          // bracketed, appended to the player's line
    std::string turn_command;  // "@travel ...", "@follow ..." or "@locate ..."
    std::string heard_key;
    std::string log;
    bool reheard = false;
};

// The text without white space (space, tab, line feed, vertical tab, form
// feed, carriage return) at either end; every other character is kept.
std::string trim_copy(std::string_view text);

// The text without white space, double quotes and the marks ! ' , . : ; ?
// at either end; marks inside stay.
std::string trim_marks(std::string_view text);

// Cuts the first entry that is shorter than the text and stands at its start
// (or end), compared in lower case, and trims marks off what is left; false
// when none fits.
bool cut_opening(std::string& text, std::span<const std::string_view> openings);
bool cut_ending(std::string& text, std::span<const std::string_view> endings);

}  // namespace wexhollow
