#pragma once
// Stress marks of the language converters: the two marks, their removal, and
// the move of each mark to just before its syllable's vowel that the vocoder
// voices expect.
#include <cstddef>
#include <string>
#include <string_view>

namespace wexhollow_tts {

inline constexpr std::string_view kPrimaryStress = "\u02C8";
inline constexpr std::string_view kSecondaryStress = "\u02CC";

// Removes every occurrence, also those that an erasure brings together.
void erase_all_occurrences(std::string& text, std::string_view what);
// Both marks removed, the primary first.
void erase_stress_marks(std::string& ipa);

// Whether the text begins with one of the IPA vowels a mark may stand before.
bool starts_with_ipa_vowel(std::string_view text);
// The position after the affricate or the code point that starts at pos.
size_t step_over_ipa_unit(std::string_view text, size_t pos);
// Each mark moved right past everything but a vowel, another mark or the end.
std::string move_stress_to_vowel(std::string ipa);

}  // namespace wexhollow_tts
