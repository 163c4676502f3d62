#pragma once
#include <string>
#include <string_view>

namespace wexhollow {

// Every run of spaces, tabs, line feeds and carriage returns becomes one
// space, none left at either end; every other byte stays as it is.
std::string collapse_spaces(std::string_view text);

}  // namespace wexhollow
