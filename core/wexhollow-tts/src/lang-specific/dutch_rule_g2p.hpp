#pragma once
// The Dutch converter: digits spelled, words cut, each word from the
// lexicon, the fixed words, its hyphen pieces, the weak forms or the letter
// rules, then its stress marks kept, moved or removed.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wexhollow-tts/src/g2p/rule_based_g2p.hpp"

namespace wexhollow_tts {

struct DutchRuleG2pFlags {
    bool with_stress = true;
    bool vocoder_stress = true;
    bool expand_cardinal_digits = true;
};

class DutchRuleG2p final : public RuleBasedG2p {
public:
    DutchRuleG2p(std::string lexicon_text, DutchRuleG2pFlags flags);
    // Throws std::runtime_error "Dutch lexicon: cannot open <path>".
    DutchRuleG2p(const std::filesystem::path& lexicon_path, DutchRuleG2pFlags flags);

    std::string text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) override;

    const std::string dialect = "nl-NL";
    const DutchRuleG2pFlags flags;
    std::unordered_map<std::string, std::string> lexicon;
};

// The one surname the letter rules misread, and its pronunciation.
inline constexpr std::string_view kDutchBuiltInWord = "Steyn";
inline constexpr std::string_view kDutchBuiltInIpa = "ˈstɛin";

// The function words the converter writes in their weak form, without a mark.
const std::unordered_map<std::string, std::string>& dutch_weak_forms();
void parse_dutch_lexicon(std::istream& in, std::unordered_map<std::string, std::string>& lexicon);
std::string dutch_lexicon_key(std::string_view word);
uint32_t dutch_to_lower(uint32_t cp);
bool is_dutch_word_char(uint32_t cp);
std::string dutch_convert_words(const DutchRuleG2p& g2p, std::string_view text, std::vector<G2pWordTrace>* trace);
std::string dutch_word_to_ipa(const DutchRuleG2p& g2p, std::string_view token);
std::string dutch_lookup_or_rules(const DutchRuleG2p& g2p, std::string_view word);
std::string dutch_adjust_lexicon_ipa(std::string ipa, std::string_view key);
std::string dutch_finish_stress(const DutchRuleG2p& g2p, std::string ipa, bool stress_in_place);
// move_stress_to_vowel with the Dutch vowels: "ʌu" and "ʌy" start one, a bare "ʌ" does not.
std::string dutch_move_stress_to_vowel(std::string ipa);
size_t dutch_step_over_ipa_unit(std::string_view text, size_t pos);

}  // namespace wexhollow_tts
