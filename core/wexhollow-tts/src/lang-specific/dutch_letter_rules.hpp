#pragma once
// Dutch letter-to-sound rules for the words the lexicon does not know:
// syllables around vowel nuclei, one stressed syllable, a grapheme table per
// syllable and final devoicing.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wexhollow_tts {

// The word's IPA with one primary mark (none without stress); empty when the
// word holds no letter the rules read.
std::string dutch_letter_rules(std::string_view word, bool with_stress);

std::u32string dutch_rule_letters(std::string_view word);
std::vector<std::u32string> dutch_syllables(std::u32string_view letters);
std::vector<std::pair<size_t, size_t>> dutch_vowel_nuclei(std::u32string_view piece);
size_t dutch_stress_syllable(const std::vector<std::u32string>& syllables, std::u32string_view letters);
size_t dutch_unstressed_prefix_length(std::u32string_view word);
std::string dutch_syllable_ipa(std::u32string_view syllable);
std::string dutch_devoice_final(std::string ipa);
std::string dutch_mark_stress(std::string ipa);

}  // namespace wexhollow_tts
