#pragma once
// Japanese text to IPA: the character-level tagger cuts the text into words,
// tokens split too finely are merged, and each word is read from the reading
// dictionary, by stem and particle, by the kana rules or by longest match.
#include <filesystem>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wexhollow-tts/src/g2p/g2p_options.hpp"
#include "wexhollow-tts/src/g2p/rule_based_g2p.hpp"
#include "wexhollow-tts/src/g2p/tok_pos_taggers.hpp"

namespace wexhollow_tts {

using JapaneseDict = std::unordered_map<std::string, std::string>;
using JapanesePrefixIndex = std::unordered_map<std::string, std::vector<std::string>>;

// "surface TAB reading" lines; the first usable line of a surface wins.
JapaneseDict parse_japanese_dict(std::istream& in);
// Throws "JapaneseOnnxG2p: cannot open dict <path>".
JapaneseDict load_japanese_dict(const std::filesystem::path& path);
// First character -> surfaces beginning with it, longest first.
JapanesePrefixIndex build_japanese_prefix_index(const JapaneseDict& dict);

// Kanji runs, katakana noun + kanji noun, verb or adjective stem + kana endings.
TaggedWords merge_japanese_tokens(const TaggedWords& tokens);
// Longest first by bytes.
const std::vector<std::string>& japanese_particle_suffixes();

class JapaneseOnnxG2p {
public:
    JapaneseOnnxG2p(const WexhollowG2POptions& options, const std::filesystem::path& model_dir,
                    const std::filesystem::path& dict_path, bool use_cuda);
    JapaneseOnnxG2p(const WexhollowG2POptions& options, const std::filesystem::path& model_dir, std::string dict_text,
                    bool use_cuda);
    JapaneseOnnxG2p(const std::filesystem::path& model_dir, const std::filesystem::path& dict_path, bool use_cuda);
    JapaneseOnnxG2p(const std::filesystem::path& model_dir, std::string dict_text, bool use_cuda);

    std::string convert(const std::string& text) const;
    std::string token_to_ipa(const std::string& word) const;

private:
    JapaneseTokPosOnnx tagger_;
    JapaneseDict dict_;
    JapanesePrefixIndex prefix_index_;
};

class JapaneseRuleG2p : public RuleBasedG2p {
public:
    JapaneseRuleG2p(const WexhollowG2POptions& options, const std::filesystem::path& model_dir,
                    const std::filesystem::path& dict_path, bool use_cuda);
    JapaneseRuleG2p(const WexhollowG2POptions& options, const std::filesystem::path& model_dir, std::string dict_text,
                    bool use_cuda);
    JapaneseRuleG2p(const std::filesystem::path& model_dir, const std::filesystem::path& dict_path, bool use_cuda);
    JapaneseRuleG2p(const std::filesystem::path& model_dir, std::string dict_text, bool use_cuda);

    // The trace is never touched.
    std::string text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) override;

private:
    std::string dialect_ = "ja-JP";
    std::unique_ptr<JapaneseOnnxG2p> converter_;
};

}  // namespace wexhollow_tts
