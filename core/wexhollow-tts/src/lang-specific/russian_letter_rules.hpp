#pragma once
// Russian letter-to-sound rules for the words the lexicon does not know: one
// sound per letter from the letter, its right neighbour and the sound before,
// the first syllable stressed unless ё or an acute accent says otherwise.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wexhollow_tts {

// The token's IPA with one primary mark per hyphen piece (none without
// stress); empty when it holds no Russian letter.
std::string russian_letter_rules(std::string_view token, bool with_stress);

std::string russian_marked_form(std::string_view token);
std::string russian_plain_form(std::string_view marked);
std::string russian_convert_piece(std::string_view plain, std::string_view marked, bool with_stress);
std::vector<std::string> russian_syllables(std::string_view text);
std::vector<size_t> russian_letter_syllables(std::string_view piece);
size_t russian_stress_syllable(const std::vector<std::string>& syllables, std::string_view marked);
// The IPA and the byte position where the stressed syllable's sounds begin.
std::pair<std::string, size_t> russian_letters_to_ipa(std::string_view piece, size_t stressed);
std::string russian_vowel_ipa(char32_t letter, bool stressed, bool soft, bool hard, bool initial);
std::string russian_consonant_ipa(char32_t letter, bool softened);
std::string russian_mark_stress(std::string ipa, size_t from);

}  // namespace wexhollow_tts
