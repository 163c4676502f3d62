#pragma once
// The Portuguese converter, Brazilian or European: Roman numerals, lexicon,
// hyphen pieces, function words and letter rules, then stress marks and
// syllable dots as the flags ask.
#include <cstddef>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wexhollow-tts/src/g2p/rule_based_g2p.hpp"

namespace wexhollow_tts {

struct PortugueseRuleG2pFlags {
    bool with_stress = true;
    bool vocoder_stress = true;
    bool keep_syllable_dots = false;
    bool apply_pt_pt_final_esh = true;
    bool expand_cardinal_digits = true;
};

class PortugueseRuleG2p final : public RuleBasedG2p {
public:
    PortugueseRuleG2p(std::string lexicon_text, bool european, PortugueseRuleG2pFlags flags);
    // Throws std::runtime_error "Portuguese G2P: cannot read lexicon <path>".
    PortugueseRuleG2p(const std::filesystem::path& lexicon_path, bool european, PortugueseRuleG2pFlags flags);

    std::string text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) override;

    const bool european;
    const std::string dialect;
    const PortugueseRuleG2pFlags flags;
    std::unordered_map<std::string, std::string> lexicon;
};

void parse_portuguese_lexicon(std::istream& in, std::unordered_map<std::string, std::string>& lexicon);
std::string portuguese_convert_words(const PortugueseRuleG2p& g2p, std::string_view text,
                                     std::vector<G2pWordTrace>* trace);
std::string portuguese_word_to_ipa(const PortugueseRuleG2p& g2p, std::string_view word);
bool portuguese_word_span(std::string_view text, size_t pos, size_t& end);
std::string portuguese_lookup_or_rules(const PortugueseRuleG2p& g2p, std::string_view word);
std::string portuguese_finish_stress(const PortugueseRuleG2p& g2p, std::string ipa, bool keep_stress_position);

}  // namespace wexhollow_tts
