#pragma once
// French cardinal numbers in words, for the digit runs of a text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow_tts {

// Every "\b\d+\b" run replaced by french_number_words of it.
std::string expand_french_cardinal_digits(std::string_view text);
// Digits to words; a leading zero reads digit by digit; more than six digits
// (or anything but digits) comes back unchanged.
std::string french_number_words(std::string_view digits);

namespace french {
// Throw std::out_of_range with their own name above their range.
std::vector<std::string> below_1_000_000(uint32_t n);
std::vector<std::string> below_1000(uint32_t n);
std::vector<std::string> below_100(uint32_t n);
}  // namespace french

}  // namespace wexhollow_tts
