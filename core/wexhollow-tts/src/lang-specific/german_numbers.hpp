#pragma once
// German cardinal number words up to 999 999, as written text that the
// converter then pronounces like any other words.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow_tts {

namespace german {
// Each throws std::out_of_range named after itself outside its range.
void append_german_below_1_000_000(uint32_t n, std::vector<std::string>& tokens);  // 1..999 999
void append_german_tokens_thousands(uint32_t k, std::vector<std::string>& tokens);  // 1..999
void append_german_tokens_1_999(uint32_t n, std::vector<std::string>& tokens);      // 1..999
std::string german_hundred_head(uint32_t h);                                         // 1..9
std::string german_under_100_word(uint32_t n);                                       // 0..99
}  // namespace german

// The words of a digit string joined by spaces; the string itself when it is
// empty, not all digits, or one million or more.
std::string german_number_words(std::string_view digits);
// Free-standing ranges "a-b" as "<a> bis <b>", then every free-standing digit run.
std::string expand_german_cardinal_digits(std::string_view text);

}  // namespace wexhollow_tts
