#pragma once
// One Vietnamese syllable to IPA: lower case, the tone mark off, onset, vowel
// letters and final by fixed tables, the rime adjusted, then the tone as
// Chao tone letters ("học" gives "hɔk͡p˨ˀ˩").
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wexhollow_tts {

// Empty when nothing of the syllable can be read.
std::string vietnamese_syllable_to_ipa(std::string_view syllable);

struct VietnameseToneSplit {
    std::string base;  // lower case, NFC, without the tone mark
    int tone = 1;      // 1 (none) to 6 (dot below)
};

std::string vietnamese_lowercase(std::string_view text);
VietnameseToneSplit split_vietnamese_tone(std::string_view text);
// Onset IPA and the rest of the base syllable.
std::pair<std::string, std::string> split_vietnamese_onset(std::string_view base);
// Vowel letters and final letters.
std::pair<std::string, std::string> split_vietnamese_coda(std::string_view rest);
std::string vietnamese_nucleus_ipa(std::string_view vowels);
std::string vietnamese_rime_ipa(std::string_view vowels, std::string_view nucleus, std::string_view final_letters);
std::string vietnamese_coda_ipa(std::string_view final_letters, std::string_view nucleus);
bool is_rounded_nucleus(std::string_view nucleus);
std::string vietnamese_tone_letters(int tone, std::string_view final_letters);
std::string attach_vietnamese_tone(std::string syllable_ipa, int tone, std::string_view final_letters,
                                   std::string_view nucleus);
// "ch", "nh", "ng", "c", "k", "m", "n", "p", "t": the longer of two that share an ending first.
const std::vector<std::string>& vietnamese_finals();

bool starts_with_front_vowel(std::string_view text);
bool starts_with_vowel_letter(std::string_view text);

}  // namespace wexhollow_tts
