#pragma once
// Small text and IPA helpers of the French converter: lower-casing, the
// lexicon key of a word, and the placing and removal of stress marks.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"

namespace wexhollow_tts {

uint32_t french_to_lower(uint32_t cp);
// Lower-cased, then only French letters, "'" and "-" kept.
std::string french_normalize_word(std::string_view word);
// Every code point lower-cased with french_to_lower, nothing dropped.
std::string french_lower_word(std::string_view word);
// A-Z lowered, every other byte as it is.
std::string ascii_lower(std::string_view text);

// The vowel symbols a word's stress is placed on, nasal vowels first.
const std::vector<std::string>& french_stress_vowels();
std::vector<ByteSpan> french_vowel_spans(std::string_view ipa);
std::string french_strip_stress(std::string_view ipa);
// One primary mark right before the last vowel of each hyphen-separated part.
std::string french_final_stress(std::string_view ipa);

}  // namespace wexhollow_tts
