#pragma once
// Portuguese cardinal number words from zero to 999 999, Brazilian or
// European, as written text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow_tts {

namespace portuguese {
// Each throws std::out_of_range named after itself beyond its range.
void below_1m(uint32_t n, bool european, std::vector<std::string>& words);
void below_1000(uint32_t n, bool european, std::vector<std::string>& words);
void under_100(uint32_t n, bool european, std::vector<std::string>& words);
std::string teens(uint32_t n, bool european);  // 11..19
}  // namespace portuguese

std::string portuguese_number_words(std::string_view digits, bool european);
std::string expand_portuguese_cardinal_digits(std::string_view text, bool european);

}  // namespace wexhollow_tts
