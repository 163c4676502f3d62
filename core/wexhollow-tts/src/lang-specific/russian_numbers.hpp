#pragma once
// Russian cardinal number words below one million (masculine, feminine in the
// count of thousands), as Cyrillic text the converter then pronounces.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow_tts {

namespace russian {
// Each throws std::out_of_range named after itself outside its range.
void ru_append_below_1_000_000(uint32_t value, std::vector<std::string>& words);            // 1..999 999
void ru_append_cardinal_1_to_999(uint32_t value, bool feminine, std::vector<std::string>& words);  // 1..999
void ru_append_under_100(uint32_t value, bool feminine, std::vector<std::string>& words);  // 1..99
std::string ru_ones_digit(uint32_t digit, bool feminine);                                   // 1..9
}  // namespace russian

// The words of a digit string joined by spaces; the string itself when it is
// empty, not all digits, or above 999 999.
std::string russian_number_words(std::string_view digits);
// Free-standing ranges "a-b" as "<a> - <b>", then every free-standing digit run.
std::string expand_russian_cardinal_digits(std::string_view text);

}  // namespace wexhollow_tts
