#pragma once
// Small records and text helpers the command director and the session share.
#include <string>
#include <string_view>

namespace wexhollow {

// The text without white space (space, tab, line feed, vertical tab, form
// feed, carriage return) at either end; every other character is kept.
std::string trim_copy(std::string_view text);

}  // namespace wexhollow
