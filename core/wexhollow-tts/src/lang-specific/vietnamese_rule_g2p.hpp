#pragma once
// The Vietnamese converter: syllables and phrases from the lexicon, longest
// phrase first, other syllables by the syllable rules; plain ASCII words pass
// through as letters.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wexhollow-tts/src/g2p/rule_based_g2p.hpp"

namespace wexhollow_tts {

class VietnameseRuleG2p final : public RuleBasedG2p {
public:
    // Throws "Vietnamese G2P: empty lexicon (in-memory)".
    explicit VietnameseRuleG2p(std::string lexicon_text);
    // Throws "Vietnamese G2P: lexicon not found at ", "... cannot open " or
    // "... empty lexicon: " with the path.
    explicit VietnameseRuleG2p(const std::filesystem::path& lexicon_path);

    // Each lexicon hit is traced with the source code 2.
    std::string text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) override;
    std::string convert_syllable(std::string_view text) const;

    // Case kept; NFC keys, single spaces between a phrase's syllables.
    std::unordered_map<std::string, std::string> lexicon;
    int32_t max_phrase_syllables = 1;

private:
    void count_phrase_syllables();
};

void parse_vietnamese_lexicon(std::istream& in, std::unordered_map<std::string, std::string>& lexicon);
std::string strip_vietnamese_punctuation(std::string_view text);

}  // namespace wexhollow_tts
