#pragma once
// Numbers written in digits read as Sino-Korean numerals in Hangul, for the
// Korean converter to pronounce like any other word.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow_tts {

// "마이너스" first for a negative number, then one word with the reading;
// nothing when the token is not wholly a number.
std::optional<std::vector<std::string>> korean_number_reading(std::string_view token);
// Four-digit sections with 만, 억 and 조; from 10^16 up, digit by digit.
std::string korean_number_sections(uint64_t value);
// 1 to 9999; anything else gives "".
std::string korean_section_under_10000(uint32_t value);
// The word of each ASCII digit, written together; other characters skipped.
std::string korean_digits_reading(std::string_view text);

}  // namespace wexhollow_tts
