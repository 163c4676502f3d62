#pragma once
#include <string>

namespace wexhollow {

// A whole text file with its inner line ends as they are and every trailing
// line feed and carriage return removed; throws "cannot read " + the path.
std::string read_world(const std::string& path);

}  // namespace wexhollow
