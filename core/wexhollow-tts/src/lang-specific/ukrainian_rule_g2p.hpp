#pragma once
// The Ukrainian converter: digits spelled, words cut by Unicode category, each
// word read by the letter rules with the stress on its second-to-last vowel.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/g2p/rule_based_g2p.hpp"

namespace wexhollow_tts {

class UkrainianRuleG2p final : public RuleBasedG2p {
public:
    // with_stress in the low byte, expand_cardinal_digits in the high byte.
    explicit UkrainianRuleG2p(uint16_t flags);

    std::string text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) override;

    const std::string dialect = "uk-UA";
    const bool with_stress;
    const bool expand_cardinal_digits;
};

namespace ukrainian {
void ukrainian_below_1000_words(uint32_t n, std::vector<std::string>& words);
void ukrainian_thousands_words(uint32_t a, std::vector<std::string>& words);
void ukrainian_feminine_below_100(uint32_t n, std::vector<std::string>& words);
}  // namespace ukrainian

std::string ukrainian_number_words(std::string_view digits);
// Ranges "a-b" as "<a> - <b>", then every digit run, at ASCII word boundaries.
std::string expand_ukrainian_cardinal_digits(std::string_view text);
std::string ukrainian_convert_words(bool with_stress, std::string_view text, std::vector<G2pWordTrace>* trace);
bool ukrainian_word_span(std::string_view text, size_t pos, size_t& end);
std::string ukrainian_word_to_ipa(bool with_stress, std::string_view token);

}  // namespace wexhollow_tts
