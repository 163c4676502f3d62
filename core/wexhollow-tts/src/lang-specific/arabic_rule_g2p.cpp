/*
 * Turns Arabic text into IPA one whitespace-separated token at a time. A token with no character
 * in U+0600 to U+06FF yields nothing. Otherwise its NFC, mark-stripped key is looked up in the
 * lexicon loaded at construction, and a hit is returned with every '.' removed. On a miss, the
 * diacritizer adds marks, normalize_vocalized_arabic fills in default fathas, and
 * vocalized_arabic_to_ipa applies the letter rules, given the token as written for the article.
 * The constructors differ only in whether the diacritizer gets the options and bundle key, and
 * whether the lexicon comes from a file or from text.
 */
#include "wexhollow-tts/src/lang-specific/arabic_rule_g2p.hpp"

#include <fstream>
#include <sstream>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/arabic_letter_rules.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;

std::unordered_map<std::string, std::string> lexicon_from_text(std::string text) {
    std::istringstream in(std::move(text));
    return parse_arabic_lexicon(in);
}

// Latin words, ASCII digits and punctuation fail this test, so text_to_ipa drops them instead of
// sending them to the diacritizer.
bool has_arabic_block_char(std::string_view token) {
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t pos = 0; utf8_decode(token, pos, cp, len); pos += len)
        if (len > 1 && cp >= 0x0600 && cp <= 0x06FF) return true;
    return false;
}

}  // namespace

bool dialect_is_arabic(std::string_view id) { return dialect_in(id, {"ar", "ar-msa", "arabic", "msa"}); }

std::vector<std::string> arabic_dialect_ids() {
    return unique_dialect_ids({"ar", "ar-MSA", "ar_msa", "ar-msa", "arabic", "Arabic", "msa"});
}

std::unordered_map<std::string, std::string> load_arabic_lexicon(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // With no lexicon, every word takes the diacritizer path in arabic_word_to_ipa.
    if (!in) return {};
    return parse_arabic_lexicon(in);
}

ArabicRuleG2p::ArabicRuleG2p(const WexhollowG2POptions& options, const fs::path& bundle_dir,
                             const fs::path& lexicon_path)
    : diacritizer(std::make_unique<ArabicDiacOnnx>(&options, kArabicBundleKey, bundle_dir)),
      lexicon(load_arabic_lexicon(lexicon_path)) {}

ArabicRuleG2p::ArabicRuleG2p(const WexhollowG2POptions& options, const fs::path& bundle_dir, std::string lexicon_text)
    : diacritizer(std::make_unique<ArabicDiacOnnx>(&options, kArabicBundleKey, bundle_dir)),
      lexicon(lexicon_from_text(std::move(lexicon_text))) {}

// Without options, the diacritizer gets a null options pointer and an empty bundle key.
ArabicRuleG2p::ArabicRuleG2p(const fs::path& bundle_dir, const fs::path& lexicon_path)
    : diacritizer(std::make_unique<ArabicDiacOnnx>(nullptr, std::string(), bundle_dir)),
      lexicon(load_arabic_lexicon(lexicon_path)) {}

ArabicRuleG2p::ArabicRuleG2p(const fs::path& bundle_dir, std::string lexicon_text)
    : diacritizer(std::make_unique<ArabicDiacOnnx>(nullptr, std::string(), bundle_dir)),
      lexicon(lexicon_from_text(std::move(lexicon_text))) {}

std::string ArabicRuleG2p::text_to_ipa(std::string text, std::vector<G2pWordTrace>*) {
    const std::string trimmed = trim_ascii_whitespace(text);
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (pos < trimmed.size()) {
        while (pos < trimmed.size() && is_ascii_space(static_cast<unsigned char>(trimmed[pos]))) ++pos;
        const size_t start = pos;
        while (pos < trimmed.size() && !is_ascii_space(static_cast<unsigned char>(trimmed[pos]))) ++pos;
        if (pos == start) continue;
        std::string ipa = arabic_word_to_ipa(std::string_view(trimmed).substr(start, pos - start));
        // Tokens that give no IPA are left out, so the joined result never holds doubled spaces.
        if (!ipa.empty()) pieces.push_back(std::move(ipa));
    }
    return join_with_spaces(pieces);
}

std::string ArabicRuleG2p::arabic_word_to_ipa(std::string_view token) const {
    const std::string word = trim_ascii_whitespace(token);
    if (word.empty() || !has_arabic_block_char(word)) return {};
    // The key is stripped of marks, so a token that already carries diacritics still finds its
    // bare entry.
    if (const auto it = lexicon.find(arabic_lexicon_key(word)); it != lexicon.end()) {
        std::string ipa;
        for (const char c : it->second)
            if (c != '.') ipa += c;
        return ipa;
    }
    return vocalized_arabic_to_ipa(normalize_vocalized_arabic(diacritizer->diacritize(word)), word);
}

}  // namespace wexhollow_tts
