#pragma once
// English number words written directly in IPA: cardinals below 10^15, digit
// by digit beyond them and after a decimal point.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wexhollow_tts {

// The token (already normalised) read as a number, or nothing when it is not
// one. Spaces, commas and underscores are dropped; one "." is the decimal point.
std::optional<std::string> english_number_to_ipa(std::string_view token);
// Nothing for a negative value or one above 999 999 999 999 999.
std::optional<std::string> english_cardinal_ipa(int64_t n);
std::string english_below_1000_ipa(int n);
std::string english_below_100_ipa(int n);
// The ASCII digits of the text, each as its word, joined by the secondary stress mark.
std::string english_digit_by_digit_ipa(std::string_view digits);

}  // namespace wexhollow_tts
