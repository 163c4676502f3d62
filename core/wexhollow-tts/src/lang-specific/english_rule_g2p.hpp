#pragma once
// English (American and British) text to IPA: each word from the number
// reader, the pronunciation dictionary, the out-of-vocabulary model or the
// letter rules, the first that has an answer.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/g2p/rule_based_g2p.hpp"

namespace wexhollow_tts {

// The model's bytes and the text of its onnx-config.json.
struct EnglishOovBuffers {
    std::vector<uint8_t> model;
    std::string config;
};

// Word trace sources of English.
enum EnglishWordSource : int32_t {
    kEnglishNothing = 0,
    kEnglishDictionary = 3,
    kEnglishDictionaryPick = 5,
    kEnglishOovModel = 6,
    kEnglishNumber = 9,
    kEnglishLetterRules = 10,
};

class EnglishRuleG2p : public RuleBasedG2p {
public:
    EnglishRuleG2p(const std::string& dictionary_text, std::optional<std::filesystem::path> oov_model_path,
                   bool use_cuda, std::optional<EnglishOovBuffers> oov_buffers, bool british,
                   const std::vector<std::string>& ort_providers, const std::string& coreml_cache_dir);
    EnglishRuleG2p(const std::filesystem::path& dictionary_path, std::optional<std::filesystem::path> oov_model_path,
                   bool use_cuda, std::optional<EnglishOovBuffers> oov_buffers, bool british,
                   const std::vector<std::string>& ort_providers, const std::string& coreml_cache_dir);
    ~EnglishRuleG2p() override;

    std::string text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) override;

    bool british() const { return british_; }
    bool has_oov_model() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    bool british_ = false;
};

std::vector<std::string> english_dialect_ids();
bool dialect_is_english(std::string_view id);
bool is_british_english(std::string_view id);
// The runs of bytes between ASCII white space.
std::vector<std::string_view> split_english_words(std::string_view text);
// The British or American reading of a dialect-split list, else the first.
std::string pick_dialect_pronunciation(const std::vector<std::string>& pronunciations, bool british);

}  // namespace wexhollow_tts
