#pragma once
// Letter-to-sound rules of Italian for a word outside the lexicon: syllables
// around the vowel nuclei, the stressed syllable, and one chain of letter
// rules per syllable (no rule looks across a syllable boundary).
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wexhollow_tts {

std::string italian_letter_rules(std::string_view token, bool add_stress);

std::vector<std::u32string> italian_syllabify(const std::u32string& word);
std::vector<std::pair<size_t, size_t>> italian_vowel_nuclei(const std::u32string& word);
// (coda of the left syllable, onset of the right one)
std::pair<std::u32string, std::u32string> split_italian_cluster(const std::u32string& cluster);
size_t italian_stressed_syllable(const std::vector<std::u32string>& syllables, const std::u32string& letters);
std::string mark_italian_stress(std::string ipa);
std::string italian_grapheme_rules(const std::u32string& syllable);

}  // namespace wexhollow_tts
