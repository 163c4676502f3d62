#pragma once
// Korean text to IPA: numerals read as Sino-Korean numbers, Hangul words from
// the lexicon or by the pronunciation rules, one output word per token, each
// reported on standard error when log_tokens is on.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wexhollow-tts/src/g2p/rule_based_g2p.hpp"

namespace wexhollow_tts {

struct KoreanRuleG2pOptions {
    std::string syllable_separator;
    bool expand_cardinal_digits = true;
    bool log_tokens = true;
};

class KoreanRuleG2p : public RuleBasedG2p {
public:
    // Lines "word TAB ipa"; comments, lines without a TAB and empty words are
    // skipped, and the first line of a word wins.
    KoreanRuleG2p(const std::string& lexicon_text, KoreanRuleG2pOptions options);
    // Throws "Korean G2P: lexicon not found at <path>", "Korean G2P: cannot
    // open <path>" or the status query's error.
    KoreanRuleG2p(const std::filesystem::path& lexicon_path, KoreanRuleG2pOptions options);

    // Never throws; the trace is left untouched.
    std::string text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) override;

    std::string word_to_ipa(std::string_view word) const;
    std::string rules_ipa(std::string_view hangul) const;

private:
    void load_lexicon(std::string_view text);
    void emit(const std::string& ipa, const char* path, const std::string& message,
              std::vector<std::string>& words) const;

    std::string dialect_id_ = "ko-KR";
    std::string syllable_separator_;
    bool expand_cardinal_digits_ = true;
    bool log_tokens_ = true;
    std::unordered_map<std::string, std::string> lexicon_;
};

// The text in NFC, keeping only U+AC00 to U+D7A3.
std::string keep_hangul_syllables(std::string_view text);
// The primary stress before the first vowel, unless the IPA already places one.
std::string korean_finish_stress(const std::string& ipa);
// The reading of a number before a counter, in chunks (never empty).
std::vector<std::string> korean_number_chunks(uint64_t value);

}  // namespace wexhollow_tts
