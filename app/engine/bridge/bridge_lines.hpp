#pragma once
// Turning one line of kcd.log into a BridgeEvent. Lines stand alone: no state
// is kept between calls, and nothing in a line can make the parse fail.
#include <string_view>

#include "engine/bridge/bridge_event.hpp"

namespace wexhollow {

// The line without its line end; kind none for anything that is no bridge line.
BridgeEvent parse_bridge_line(std::string_view line);

// A "BRIDGE picked <number> <key> [-- <text>]" line. Only a line whose first
// "BRIDGE " is the pick counts, so free text that quotes a pick is no pick.
PickedRow parse_pick(std::string_view line);

// The view without leading and trailing C-locale white space.
std::string_view trim_spaces(std::string_view text);

}  // namespace wexhollow
