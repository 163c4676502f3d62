#pragma once
// Mandarin text to IPA from a lexicon of words and characters: runs of Han
// characters, numbers and Latin letters read whole or character by
// character, polyphones chosen by part of speech; and the converter that
// lets the word tagger cut the text instead.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wexhollow-tts/src/g2p/g2p_options.hpp"
#include "wexhollow-tts/src/g2p/rule_based_g2p.hpp"
#include "wexhollow-tts/src/g2p/tok_pos_taggers.hpp"

namespace wexhollow_tts {

using ChineseLexicon = std::unordered_map<std::string, std::vector<std::string>>;

// Lines "word TAB reading"; a word's readings in file order. An empty result
// is the caller's to refuse.
ChineseLexicon parse_chinese_lexicon(std::string_view text);

// The reading to speak of a word with several; the first without a rule.
std::string chinese_polyphone_reading(std::string_view word, std::string_view tag,
                                      const std::vector<std::string>& readings);
// Empty when the segment is not spoken.
std::string chinese_segment_to_ipa(const ChineseLexicon& lexicon, std::string_view segment, std::string_view tag);
// Empty when a character has no entry.
std::string read_chinese_by_character(const ChineseLexicon& lexicon, std::string_view text);
// The end of the Han, number or Latin run that starts at pos, if one does.
std::optional<size_t> next_chinese_run(std::string_view text, size_t pos);

class ChineseRuleG2p : public RuleBasedG2p {
public:
    // Throws "Chinese G2P: empty lexicon (in-memory)".
    explicit ChineseRuleG2p(std::string lexicon_text);
    // Throws "Chinese G2P: lexicon not found: ", "... failed to open ",
    // "... empty lexicon: " (with the path), or the status query's error.
    explicit ChineseRuleG2p(const std::filesystem::path& lexicon_path);

    std::string text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) override;
    const ChineseLexicon& lexicon() const { return lexicon_; }

private:
    std::string dialect_ = "zh-Hans";
    ChineseLexicon lexicon_;
};

class ChineseOnnxRuleG2p : public RuleBasedG2p {
public:
    ChineseOnnxRuleG2p(const WexhollowG2POptions& options, const std::filesystem::path& bundle_dir,
                       const std::filesystem::path& lexicon_path, bool use_cuda);
    ChineseOnnxRuleG2p(const WexhollowG2POptions& options, const std::filesystem::path& bundle_dir,
                       std::string lexicon_text, bool use_cuda);
    ChineseOnnxRuleG2p(const std::filesystem::path& bundle_dir, const std::filesystem::path& lexicon_path,
                       bool use_cuda);
    ChineseOnnxRuleG2p(const std::filesystem::path& bundle_dir, std::string lexicon_text, bool use_cuda);
    ~ChineseOnnxRuleG2p() override;

    std::string text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace wexhollow_tts
