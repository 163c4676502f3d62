#pragma once
// Text inside the launcher is UTF-8. File-system paths on Linux are bytes, so
// the path conversions pass them through; widen and narrow convert to and
// from UTF-16 for the few places that speak it.
#include <filesystem>
#include <string>
#include <string_view>

namespace wexhollow::gui {

// Invalid input does not fail: each bad byte or lone surrogate becomes U+FFFD.
std::u16string widen(std::string_view utf8);
std::string narrow(std::u16string_view utf16);

std::filesystem::path widen_view(std::string_view utf8);
std::string narrow_path(const std::filesystem::path& path);

// Without the C locale's white space (space, \t, \n, \v, \f, \r) at both ends.
std::string trim_in_place(std::string text);

// The variable's value, empty when unset. Names are case-sensitive here.
std::string environment_value(const char* name);

}  // namespace wexhollow::gui
