#pragma once
// Numbers written in digits rewritten as Chinese numeral characters, for the
// Chinese converter to read from its lexicon like other Han text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wexhollow_tts {

// Nothing when the segment is not wholly a number.
std::optional<std::string> chinese_number_reading(std::string_view segment);
// Sections with 万, 亿 and 兆; from 10^16 up, digit by digit.
std::string chinese_number_sections(uint64_t value);
// 1 to 9999; anything else throws std::logic_error("section_under_10000").
std::string section_under_10000(uint32_t value);

}  // namespace wexhollow_tts
