#pragma once
// Dutch cardinal number words up to 999 999, as written text that the
// converter then pronounces like any other words.
#include <cstdint>
#include <string>
#include <string_view>

namespace wexhollow_tts {

namespace dutch {
// Each throws std::out_of_range named after itself outside its range.
std::string below_100(uint32_t n);           // 0..99
std::string below_1000_spaced(uint32_t n);   // 0..999
std::string from_1000_to_9999(uint32_t n);   // 1000..9999
std::string dutch_thousands_words(uint32_t k);  // 1..999
std::string dutch_cardinal_words(uint32_t n);   // 1..999 999
}  // namespace dutch

// The words of a digit string; the string itself when it is not all digits
// or one million or more.
std::string dutch_number_token_words(std::string_view digits);
// Free-standing runs and ranges ("a-b" as "<a> tot <b>") spelled out.
std::string expand_dutch_cardinal_digits(std::string_view text);

}  // namespace wexhollow_tts
