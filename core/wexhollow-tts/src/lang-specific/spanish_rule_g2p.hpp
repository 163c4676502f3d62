#pragma once
// The Spanish converter: no lexicon; every word goes through syllables,
// stress and the dialect's letter rules, except six names written with x.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/g2p/rule_based_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/spanish_dialects.hpp"

namespace wexhollow_tts {

class SpanishRuleG2p final : public RuleBasedG2p {
public:
    SpanishRuleG2p(SpanishDialect dialect, bool with_stress, bool expand_cardinal_digits);

    std::string text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) override;

    const SpanishDialect dialect;
    const bool with_stress;
    const bool expand_cardinal_digits;
};

std::string spanish_convert_words(const SpanishRuleG2p& g2p, std::string_view text, std::vector<G2pWordTrace>* trace);
std::string spanish_word_to_ipa(const SpanishRuleG2p& g2p, std::string_view word);
std::optional<std::string_view> lookup_spanish_x_word(std::string_view folded);
std::string finish_spanish_fixed_ipa(std::string_view stored, const SpanishDialect& dialect, bool with_stress);
std::string narrow_spanish_obstruents(std::string_view ipa);
std::string aspirate_final_s(std::string ipa, int s_aspiration);
char32_t lower_spanish_letter(char32_t c);

}  // namespace wexhollow_tts
