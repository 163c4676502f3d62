#pragma once
// The German converter: digits spelled, words cut, each word from the
// lexicon (with its ß/ss variants) or the letter rules, then its stress marks
// kept, moved or removed and the voices' German notation applied.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wexhollow-tts/src/g2p/rule_based_g2p.hpp"

namespace wexhollow_tts {

struct GermanRuleG2pFlags {
    bool with_stress = true;
    bool vocoder_stress = true;
    bool expand_cardinal_digits = true;
};

class GermanRuleG2p final : public RuleBasedG2p {
public:
    GermanRuleG2p(std::string lexicon_text, GermanRuleG2pFlags flags);
    // Throws std::runtime_error "German lexicon: cannot open <path>".
    GermanRuleG2p(const std::filesystem::path& lexicon_path, GermanRuleG2pFlags flags);

    std::string text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) override;

    const std::string dialect = "de-DE";
    const GermanRuleG2pFlags flags;
    std::unordered_map<std::string, std::string> lexicon;
};

void parse_german_lexicon(std::istream& in, std::unordered_map<std::string, std::string>& lexicon);
std::string german_lexicon_key(std::string_view word);
bool is_german_word_char(uint32_t cp);
std::string german_convert_words(const GermanRuleG2p& g2p, std::string_view text, std::vector<G2pWordTrace>* trace);
std::string german_word_to_ipa(const GermanRuleG2p& g2p, std::string_view token);
std::string german_lookup_or_rules(const GermanRuleG2p& g2p, std::string_view token);
// Marks kept, moved onto the vowel or removed, then the voices' notation.
std::string german_finish_stress(const GermanRuleG2p& g2p, std::string ipa);

}  // namespace wexhollow_tts
