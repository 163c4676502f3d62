#pragma once
// Italian cardinal number words from zero to 999 999, as written text.
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow_tts {

namespace italian {
// Each throws std::out_of_range named after itself outside its range.
std::string under_100(int n);                                  // 0..99
std::string hundred_head(int n);                               // 1..9
std::string spell_1_999_fused(int n);                          // 1..999
void tokens_0_999(int n, std::vector<std::string>& tokens);    // 0..999
void thousands_multiplier(int n, std::vector<std::string>& tokens);  // 1..999
}  // namespace italian

// The words of a digit string joined by spaces, or the string itself when it
// is not all digits or above 999 999.
std::string italian_number_words(std::string_view digits);
// Every digit range and digit run of the text spelled out.
std::string expand_italian_cardinal_digits(std::string_view text);

}  // namespace wexhollow_tts
