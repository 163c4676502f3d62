#pragma once
// Hindi number words in Devanagari, counting in thousands only (0 to 999 999;
// larger numbers stay as digits), and the expansions of digit numbers in a text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow_tts {

// Digits in, words out; anything that is not all ASCII digits, and values
// above 999 999, come back unchanged; "0..." is read digit by digit.
std::string hindi_number_words(std::string_view digits);
std::vector<std::string> hindi_number_word_list(int64_t n);
std::vector<std::string> hindi_words_below_1000(int64_t n);
std::string hindi_words_below_100(int64_t n);

// ASCII digit ranges ("5-7") then numbers, at word boundaries, as words.
std::string expand_hindi_cardinal_digits(std::string text);
// Every run of Devanagari digits as words, wherever it stands.
std::string devanagari_digits_to_words(std::string text);

}  // namespace wexhollow_tts
