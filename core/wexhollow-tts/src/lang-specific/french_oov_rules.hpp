#pragma once
// Letter-to-sound rules for a French word no table knows: one ordered pass of
// grapheme rules, silent final consonants dropped, then the stress mark.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wexhollow_tts {

// Empty when the word has no pronunciation (no letters, or a hyphen part
// without one).
std::string french_oov_rules(std::string_view word, bool with_stress);

uint32_t fold_french_letter(uint32_t cp);
bool is_french_letter(uint32_t cp);
bool is_french_vowel_letter(uint32_t cp);
std::u32string french_rule_letters(std::string_view word);
bool french_rule_matches_at(std::u32string_view letters, size_t pos, std::string_view literal);
std::string french_letter_rules(std::u32string_view letters);
bool is_french_ipa_vowel_at(std::string_view ipa, size_t pos);
std::string french_drop_silent_finals(std::string ipa, std::u32string_view letters);
std::string french_mark_stress(std::string ipa);

}  // namespace wexhollow_tts
