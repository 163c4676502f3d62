#pragma once
// The Modern Standard Arabic converter: a word from its lexicon under its
// bare form, else diacritized by the model and read by the letter rules.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wexhollow-tts/src/g2p/g2p_options.hpp"
#include "wexhollow-tts/src/g2p/rule_based_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/arabic_diacritizer.hpp"

namespace wexhollow_tts {

inline constexpr const char* kArabicBundleKey = "ar_msa/arabertv02_tashkeel_fadel_onnx";

class ArabicRuleG2p final : public RuleBasedG2p {
public:
    // A lexicon file that cannot be opened gives an empty lexicon.
    ArabicRuleG2p(const WexhollowG2POptions& options, const std::filesystem::path& bundle_dir,
                  const std::filesystem::path& lexicon_path);
    ArabicRuleG2p(const WexhollowG2POptions& options, const std::filesystem::path& bundle_dir,
                  std::string lexicon_text);
    ArabicRuleG2p(const std::filesystem::path& bundle_dir, const std::filesystem::path& lexicon_path);
    ArabicRuleG2p(const std::filesystem::path& bundle_dir, std::string lexicon_text);

    // The trace is left untouched. The diacritizer's errors fail the whole text.
    std::string text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) override;
    std::string arabic_word_to_ipa(std::string_view token) const;

    const std::string dialect = "ar-MSA";
    std::unique_ptr<ArabicDiacOnnx> diacritizer;
    std::unordered_map<std::string, std::string> lexicon;
};

std::unordered_map<std::string, std::string> load_arabic_lexicon(const std::filesystem::path& path);

}  // namespace wexhollow_tts
