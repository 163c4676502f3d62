#pragma once
// The letter rules of the Hindi converter for a word its lexicon lacks:
// syllables as Devanagari writes them, inherent vowels dropped at the word's
// end and before a palatal, then IPA with "." between syllables and the
// stress mark on the heaviest first syllable when asked.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow_tts {

struct HindiSyllable {
    std::vector<std::string> consonants;  // the onset's IPA in written order
    // Absent: the syllable ends in a virama; empty: its inherent vowel was dropped.
    std::optional<std::string> vowel;
    bool inherent = false;
    bool chandrabindu = false;
    bool anusvara = false;
    bool visarga = false;
};

// Absent when the word holds a Devanagari digit or no letter starts a syllable.
std::optional<std::vector<HindiSyllable>> hindi_syllabify(std::string_view key);
void delete_inherent_schwas(std::vector<HindiSyllable>& syllables);
std::string render_hindi_syllables(const std::vector<HindiSyllable>& syllables, bool with_stress);

std::string render_hindi_syllable(const std::vector<HindiSyllable>& syllables, size_t index);
std::string homorganic_nasal(std::string_view consonant);
// 0: no vowel; 2: a long vowel; 1: any other.
int syllable_weight(const HindiSyllable& syllable);
std::string join_syllables_with_stress(const std::vector<std::string>& syllables, const std::vector<int>& weights);
bool is_hindi_consonant(char32_t cp);
std::string hindi_consonant_ipa(char32_t cp, bool nukta);
inline bool is_devanagari_digit(char32_t cp) { return cp >= 0x0966 && cp <= 0x096F; }

}  // namespace wexhollow_tts
