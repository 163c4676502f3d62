#pragma once
// Small records and text helpers the command director and the session share.
#include <cstdint>
#include <string>
#include <string_view>

namespace wexhollow {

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

}  // namespace wexhollow
