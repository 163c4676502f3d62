#pragma once
// The Turkish converter: digits spelled, words cut by Unicode category, each
// word read by the letter rules with the stress on its last vowel.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/g2p/rule_based_g2p.hpp"

namespace wexhollow_tts {

class TurkishRuleG2p final : public RuleBasedG2p {
public:
    // with_stress in the low byte, expand_cardinal_digits in the high byte.
    explicit TurkishRuleG2p(uint16_t flags);

    std::string text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) override;

    const std::string dialect = "tr-TR";
    const bool with_stress;
    const bool expand_cardinal_digits;
};

namespace turkish {
void turkish_below_1000_words(uint32_t n, std::vector<std::string>& words);
}  // namespace turkish

std::string turkish_number_words(std::string_view digits);
// Ranges "a-b" as "<a> - <b>", then every digit run, at ASCII word boundaries.
std::string expand_turkish_cardinal_digits(std::string_view text);
std::string turkish_convert_words(bool with_stress, std::string_view text, std::vector<G2pWordTrace>* trace);
bool turkish_word_span(std::string_view text, size_t pos, size_t& end);

// The letter rules: the token's IPA, the token itself when it is all digits,
// or empty when it holds no Turkish letter.
std::string turkish_word_to_ipa(bool with_stress, std::string_view token);
std::u32string turkish_lower(std::u32string_view letters);
std::u32string turkish_letters_only(std::u32string_view letters);
std::string turkish_velar_ipa(char32_t letter, std::u32string_view letters, size_t index);
std::string turkish_letter_ipa(char32_t letter);
std::string turkish_stress(std::string_view ipa);

}  // namespace wexhollow_tts
