#pragma once
// Ukrainian letter-to-sound rules: letters to phones, consonants softened
// before the iotated vowels and the soft sign, the stress on the
// second-to-last vowel.
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow_tts {

// The token's IPA; empty when it holds no letter with a rule.
std::string ukrainian_word_rules(std::string_view token, bool with_stress);

std::string ukrainian_strip_accents(std::string_view text);
std::u32string ukrainian_keep_letters(std::u32string_view letters);
std::string ukrainian_letter_rules(std::u32string_view letters, bool with_stress);
std::string ukrainian_consonant_ipa(char32_t letter);
std::string ukrainian_vowel_ipa(char32_t letter, bool after_apostrophe, bool after_vowel, bool at_start,
                                const std::vector<std::string>& phones);
void ukrainian_palatalize_last(std::vector<std::string>& phones);
bool ukrainian_previous_consonant_soft(const std::vector<std::string>& phones);
std::string ukrainian_place_stress(std::string_view ipa);
bool is_ukrainian_vowel_letter(char32_t c);
bool is_ukrainian_iotated_vowel(char32_t c);
bool is_ukrainian_palatalizable(char32_t c);
bool is_ukrainian_hushing(char32_t c);

}  // namespace wexhollow_tts
