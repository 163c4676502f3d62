#pragma once
// The last resort for an English word: letter-to-sound rules and a default
// primary stress.
#include <string>
#include <string_view>
#include <utility>

namespace wexhollow_tts {

// add_default_stress(english_letter_rules(word)).
std::string english_rule_fallback_ipa(std::string_view word);
// Unstressed IPA of the word's letters a-z (everything else is dropped).
std::string english_letter_rules(std::string_view word);
// A mark before the first vowel symbol of a fixed list that occurs; an
// already stressed or empty string is kept.
std::string add_default_stress(const std::string& ipa);

// (IPA, letters consumed) of the vowel at pos.
std::pair<std::string, size_t> english_vowel_ipa(std::string_view letters, size_t pos);
std::string english_consonant_ipa(char letter, std::string_view letters, size_t pos);
bool th_is_voiced(std::string_view letters);
bool gh_after_vowel(std::string_view sound);

}  // namespace wexhollow_tts
