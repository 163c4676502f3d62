#pragma once
// Reading "key=value" items out of one line of the game's log.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wexhollow {

// Space, tab, line feed, vertical tab, form feed or carriage return: the
// C locale's white space, whatever locale the process runs in.
inline bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The view without leading and trailing C-locale white space.
std::string_view trim_view(std::string_view text);
// The value after the first occurrence of key, white space after it skipped,
// up to the next space; empty when the key is absent.
std::string field_value(std::string_view line, std::string_view key);
// The value read by strtod; -1.0 when absent, empty or not a number.
double field_number(std::string_view line, std::string_view key);
// True exactly when the value is "true".
bool field_flag(std::string_view line, std::string_view key);

// The decimal digits at the start of a text: how many there are, and their
// value unless it passes 2147483647 (summed in 64 bits, so nothing wraps).
struct LeadingDigits {
    size_t count = 0;
    std::optional<int32_t> value;
};
LeadingDigits read_leading_digits(std::string_view text);

// True when every byte is one of '0' to '9'; the empty text included.
bool all_ascii_digits(std::string_view text);

}  // namespace wexhollow
