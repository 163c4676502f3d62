#pragma once
// The travel destinations the player may name, and the place of a
// remembered meeting.
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow {

struct Place {
    std::string key;  // written into travel commands
    std::string display_name;
    std::vector<std::string> aliases;  // lower case
};

// The twenty destinations, built once.
const std::vector<Place>& place_table();

// The first "at=x,y" (at the start or after white space) with both values
// finite and above 0; indoors tells whether the text holds "in=true". x and y
// stay as they were when there is none.
bool parse_gap_position(std::string_view text, double& x, double& y, bool& indoors);

}  // namespace wexhollow
