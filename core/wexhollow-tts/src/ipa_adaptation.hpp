#pragma once
// A converter's IPA rewritten into the shape the voices were trained on. The
// German and Russian converters end in their language's rewrite, so their IPA
// carries it whatever engine speaks it.
#include <string>
#include <string_view>
#include <unordered_set>

namespace wexhollow_tts::ipa_adaptation {

// NFC; the text unchanged when it is not valid UTF-8.
std::string normalize_ipa_unicode(const std::string& text);

// Affricates without tie bars, the r-sounds as one flap.
void adapt_german_ipa(std::string& text);
// NFC, the voices' vowels and sibilants, acute accents as stress marks, and
// the conjunction "i" with its own vowel.
void adapt_russian_ipa(std::string& text);

std::string finish_german_ipa(const std::string& text);
std::string finish_russian_ipa(const std::string& text);

// The converter's IPA in the shape a voice of the language was trained on:
// NFC, "ɝ" as "ɜː", then the Korean, German or Mandarin rewrites its tag selects.
std::string adapt_ipa_for_voice(std::string_view ipa, std::string_view language);
// Korean set phrases and aspiration, for the tags ko, ko_kr and korean.
void adapt_korean_ipa(std::string& text, std::string_view language);
// A Mandarin converter's IPA in the voices' notation: digit tones, the tone
// before a nasal coda, stress before the first vowel of a word toned above 1.
std::string adapt_mandarin_ipa(std::string_view text);
// Only white space and members of the set: a letter the set lacks becomes the
// nearest one-code-point member (when asked), marks, punctuation and symbols vanish.
std::string fit_ipa_to_phoneme_set(std::string_view ipa, const std::unordered_set<std::string>& phoneme_set,
                                   bool substitute_nearest);

}  // namespace wexhollow_tts::ipa_adaptation
