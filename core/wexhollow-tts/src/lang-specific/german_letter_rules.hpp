#pragma once
// German letter-to-sound rules for the words the lexicon does not know:
// syllables around vowel nuclei, one stressed syllable, a grapheme table per
// syllable and final devoicing.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wexhollow_tts {

// The word's IPA with at most one primary mark (none without stress); empty
// when the word holds no letter the rules read.
std::string german_letter_rules(std::string_view word, bool with_stress);

// The pieces of the rules, on lower-cased and filtered words.
std::u32string german_filter_word(std::u32string_view word);
std::vector<std::u32string> german_syllables(std::u32string_view filtered);
std::vector<std::pair<size_t, size_t>> german_vowel_nuclei(std::u32string_view segment);
size_t german_unstressed_prefix_length(std::u32string_view word);
std::optional<size_t> german_stressed_syllable_index(const std::vector<std::u32string>& syllables,
                                                     std::u32string_view word, bool with_stress);
std::string german_syllable_to_ipa(std::u32string_view syllable, std::u32string_view word,
                                   std::u32string_view filtered, size_t offset);
std::string german_ch_sound(std::u32string_view word, size_t c_position);
bool is_german_segment_start(std::u32string_view filtered, size_t position);
std::string german_final_devoicing(std::string ipa);
std::string german_mark_stressed_syllable(std::string ipa);
bool is_german_vowel_letter(char32_t c);

}  // namespace wexhollow_tts
