#pragma once
// The French converter: number words, lexicon, fallbacks, the number-word
// table and letter rules per word, liaison between neighbours, final stress.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wexhollow-tts/src/g2p/rule_based_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/french_lexicon.hpp"

namespace wexhollow_tts {

struct FrenchRuleG2pFlags {
    bool with_stress = true;
    bool liaison = true;
    bool liaison_optional = true;
    bool oov_rules = true;
    bool expand_cardinal_digits = true;
};

class FrenchRuleG2p final : public RuleBasedG2p {
public:
    // Lists already read: tag -> CSV text.
    FrenchRuleG2p(std::string lexicon_text, std::unordered_map<std::string, std::string> lists,
                  FrenchRuleG2pFlags flags);
    FrenchRuleG2p(std::string lexicon_text, std::filesystem::path csv_dir, FrenchRuleG2pFlags flags);
    // Throws std::runtime_error "French G2P: cannot read lexicon <path>".
    FrenchRuleG2p(const std::filesystem::path& lexicon_path, std::filesystem::path csv_dir, FrenchRuleG2pFlags flags);

    std::string text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) override;

    const std::string dialect_id = "fr-FR";
    const FrenchRuleG2pFlags flags;
    const std::filesystem::path csv_dir;
    FrenchLexicon lexicon;
    FrenchPosForms pos_forms;
};

struct FrenchToken {
    std::string text;   // as written
    std::string word;   // word tokens: the form read (a U+2019 inside the word as "'")
    bool is_word = false;
};

bool is_french_word_char(uint32_t cp);
std::vector<FrenchToken> french_tokenize(std::string_view text);
std::string french_convert_words(const FrenchRuleG2p& g2p, std::string text, bool expand, std::vector<G2pWordTrace>* trace);
std::string french_word_to_ipa(const FrenchRuleG2p& g2p, std::string_view word);

}  // namespace wexhollow_tts
