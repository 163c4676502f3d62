#pragma once
// Letter-to-sound rules of Brazilian and European Portuguese for a word no
// table knows: syllables, the stressed syllable, one chain of letter and
// digraph rules per syllable; and the European final esh.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wexhollow_tts {

std::string portuguese_letter_rules(std::string_view token, bool is_pt_pt, bool with_stress);
// A word ending in a single s after a, o or e: the IPA's final s becomes ʃ.
std::string apply_pt_pt_final_esh(std::string ipa, std::string_view key);

std::u32string portuguese_letters(std::string_view token);
bool is_portuguese_vowel(char32_t c);
char32_t portuguese_base_vowel(char32_t c);
bool portuguese_is_hiatus(char32_t first, char32_t second);

struct PortugueseSyllable {
    std::u32string letters;
    size_t offset = 0;  // of its first letter in the part
};
std::vector<PortugueseSyllable> portuguese_syllables(const std::u32string& part);
size_t portuguese_stress_syllable(const std::vector<PortugueseSyllable>& syllables, const std::u32string& part);
std::string portuguese_part_to_ipa(const std::u32string& part, bool is_pt_pt, bool with_stress);
std::string portuguese_mark_stress(std::string ipa);

}  // namespace wexhollow_tts
