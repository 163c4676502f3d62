#pragma once
// Roman numerals read as Portuguese cardinal numbers (29 values).
#include <optional>
#include <string>
#include <string_view>

namespace wexhollow_tts {

// 1 to 3999, read without checking the canonical form (IIII is 4).
std::optional<int> parse_roman_numeral(std::string_view text);
// The IPA of a word key that is a tabled Roman numeral, else none.
std::optional<std::string> portuguese_roman_numeral_ipa(std::string_view key, bool is_pt_pt);

}  // namespace wexhollow_tts
