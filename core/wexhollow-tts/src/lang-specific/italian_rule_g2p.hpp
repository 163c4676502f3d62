#pragma once
// The Italian converter: lexicon, hyphen pieces, a table of function words,
// number words and letter rules, then the stress marks as the flags ask.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wexhollow-tts/src/g2p/rule_based_g2p.hpp"

namespace wexhollow_tts {

struct ItalianRuleG2pFlags {
    bool with_stress = true;
    bool vocoder_stress = true;
    bool expand_cardinal_digits = true;
};

class ItalianRuleG2p final : public RuleBasedG2p {
public:
    ItalianRuleG2p(std::string lexicon_text, ItalianRuleG2pFlags flags);
    // Throws std::runtime_error "Italian G2P: cannot read lexicon <path>".
    ItalianRuleG2p(const std::filesystem::path& lexicon_path, ItalianRuleG2pFlags flags);

    std::string text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) override;

    const std::string dialect = "it-IT";
    const ItalianRuleG2pFlags flags;
    std::unordered_map<std::string, std::string> lexicon;
};

void parse_italian_lexicon(std::istream& in, std::unordered_map<std::string, std::string>& lexicon);
std::string italian_convert_words(const ItalianRuleG2p& g2p, std::string_view text, std::vector<G2pWordTrace>* trace);
// Whether a word token starts at pos, and where it ends.
bool italian_word_span(std::string_view text, size_t pos, size_t& end);
std::string italian_word_to_ipa(const ItalianRuleG2p& g2p, std::string_view token);
std::string italian_lookup_or_rules(const ItalianRuleG2p& g2p, std::string_view token);
std::string italian_finish_stress(const ItalianRuleG2p& g2p, std::string ipa, bool from_lexicon);
std::string normalize_italian_word(std::string_view word);
const std::unordered_map<std::string, std::string>& italian_articulated_prepositions();

}  // namespace wexhollow_tts
