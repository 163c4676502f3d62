#pragma once
// Spanish cardinal number words from cero to 999 999, as written text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow_tts {

// Each throws std::out_of_range named after itself beyond its range.
void es_append_below_1_000_000(uint32_t value, std::vector<std::string>& words);
void es_append_below_1000(uint32_t value, std::vector<std::string>& words);
void es_append_under_100(uint32_t value, std::vector<std::string>& words);

// The words of a digit string joined by spaces, or the string unchanged.
std::string spanish_number_words(std::string_view digits);
// Whole-word digit ranges and digit runs of the text spelled out.
std::string expand_spanish_cardinal_digits(std::string_view text);

}  // namespace wexhollow_tts
