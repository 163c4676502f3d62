#pragma once
// The Hindi converter: Devanagari words from the lexicon or by the letter
// rules, numbers in digits read as Hindi number words first when asked.
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wexhollow-tts/src/g2p/rule_based_g2p.hpp"

namespace wexhollow_tts {

class HindiRuleG2p final : public RuleBasedG2p {
public:
    // Never fails on content: malformed lines are skipped. (A string literal
    // is ambiguous between the two: name its type.)
    HindiRuleG2p(std::string lexicon_text, bool with_stress, bool expand_cardinal_digits);
    // Throws "Hindi G2P: lexicon not found at <path>" or "Hindi G2P: cannot open <path>".
    explicit HindiRuleG2p(const std::filesystem::path& lexicon_path, bool with_stress = true,
                          bool expand_cardinal_digits = true);

    // The trace is left untouched: the converter reports no words.
    std::string text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) override;
    std::string hindi_convert_words(std::string text) const;
    std::string hindi_word_to_ipa(std::string_view word) const;

    const std::string dialect = "hi-IN";
    const bool with_stress;
    const bool expand_cardinal_digits;
    std::unordered_map<std::string, std::string> lexicon;  // NFC word to IPA, first line wins
};

void parse_hindi_lexicon(std::istream& in, std::unordered_map<std::string, std::string>& lexicon);
std::string strip_edge_punctuation(std::string_view word);
bool contains_devanagari(std::string_view token);
std::filesystem::path default_hindi_lexicon_path();
std::filesystem::path hindi_lexicon_path_under(const std::filesystem::path& root);
// One conversion with a converter made for it (from the default path when the path is empty).
std::string hindi_text_to_ipa(std::string text, bool with_stress, std::vector<G2pWordTrace>* trace,
                              bool expand_cardinal_digits, const std::filesystem::path& lexicon_path);

}  // namespace wexhollow_tts
