#pragma once
// The word-internal steps of the Spanish converter: syllables around the vowel
// nuclei, the stressed syllable, and one chain of letter rules per syllable.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wexhollow-tts/src/lang-specific/spanish_dialects.hpp"

namespace wexhollow_tts {

std::u32string spanish_lowercase_letters(std::u32string_view word);
bool is_spanish_vowel(char32_t c);
char32_t spanish_base_vowel(char32_t c);
bool spanish_hiatus(char32_t a, char32_t b);
std::vector<std::pair<size_t, size_t>> spanish_vowel_nuclei(const std::u32string& letters);
std::pair<std::u32string, std::u32string> split_spanish_cluster(const std::u32string& cluster);
std::vector<std::u32string> spanish_syllables_of(const std::u32string& letters);
std::vector<std::string> spanish_syllabify(std::string_view word);
size_t spanish_stressed_syllable(const std::u32string& letters);
std::string spanish_syllable_rules(const std::u32string& syllable, const SpanishDialect& dialect, size_t offset);
std::string mark_spanish_stress(std::string ipa);

}  // namespace wexhollow_tts
