#pragma once
// The Russian converter: digits spelled, words cut, each word with a Cyrillic
// letter from the lexicon, its hyphen pieces or the letter rules, then its
// stress marks kept, moved or removed and the voices' Russian notation applied.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wexhollow-tts/src/g2p/rule_based_g2p.hpp"

namespace wexhollow_tts {

struct RussianRuleG2pFlags {
    bool with_stress = true;
    bool vocoder_stress = true;
    bool expand_cardinal_digits = true;
};

class RussianRuleG2p final : public RuleBasedG2p {
public:
    RussianRuleG2p(std::string lexicon_text, RussianRuleG2pFlags flags);
    // Throws std::runtime_error "Russian G2P: cannot read lexicon <path>".
    RussianRuleG2p(const std::filesystem::path& lexicon_path, RussianRuleG2pFlags flags);

    std::string text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) override;

    const std::string dialect = "ru-RU";
    const RussianRuleG2pFlags flags;
    std::unordered_map<std::string, std::string> lexicon;
};

void parse_russian_lexicon(std::istream& in, std::unordered_map<std::string, std::string>& lexicon);
// Lower case, ё as е, accents and other marks gone, only а–я and "-" kept;
// й stays, so that мой and мои keep entries of their own.
std::string russian_lexicon_key(std::string_view word);
std::string russian_convert_words(const RussianRuleG2p& g2p, std::string_view text, std::vector<G2pWordTrace>* trace);
bool russian_word_span(std::string_view text, size_t pos, size_t& end);
std::string russian_word_to_ipa(const RussianRuleG2p& g2p, std::string_view word);
std::string russian_lookup_or_rules(const RussianRuleG2p& g2p, std::string_view word);
std::string russian_finish_stress(const RussianRuleG2p& g2p, std::string ipa);

// Code-point helpers shared with the letter rules. The classes come from
// Unicode data, never from the process locale.
uint32_t russian_lower_code_point(uint32_t cp);
uint32_t russian_lower_cyrillic(uint32_t cp);
void russian_decompose_code_point(uint32_t cp, std::u32string& out);
bool is_russian_combining_mark(uint32_t cp);
bool is_russian_vowel_letter(char32_t cp);
bool is_russian_word_char(uint32_t cp);
bool ends_with_palatal_mark(std::string_view ipa);

}  // namespace wexhollow_tts
