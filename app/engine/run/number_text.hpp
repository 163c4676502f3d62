#pragma once
// Number conversions with the C library's prefix rules (leading white space
// skipped, the longest valid prefix used, the rest ignored) and the messages
// the engine reports for a bad command-line value.
#include <cstdint>
#include <string>

namespace wexhollow {

// Like std::stod: "invalid stod argument", "stod argument out of range".
double parse_double(const std::string& text);
// Like std::stoi, base 10, 32-bit: "invalid stoi argument",
// "stoi argument out of range".
int32_t parse_int32(const std::string& text);
// Like a 32-bit strtoul, base 10: a leading minus wraps ("-1" gives
// 4294967295); beyond 32 bits fails "stoul argument out of range";
// no digits "invalid stoul argument".
uint32_t parse_uint32(const std::string& text);

}  // namespace wexhollow
