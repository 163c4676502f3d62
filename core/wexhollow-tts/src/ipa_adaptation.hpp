#pragma once
// A converter's IPA rewritten into the shape the voices were trained on. The
// German and Russian converters end in their language's rewrite, so their IPA
// carries it whatever engine speaks it.
#include <string>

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

}  // namespace wexhollow_tts::ipa_adaptation
