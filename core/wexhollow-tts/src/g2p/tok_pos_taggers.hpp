#pragma once
// The two word taggers of the token-classifier family: a Chinese model that
// marks word starts with "B-" and "I-" labels, and a character-level
// Japanese one whose scores are averaged over the tokenizer's word groups.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wexhollow-tts/src/g2p/token_classifier.hpp"

namespace wexhollow_tts {

// (word, tag) in text order.
using TaggedWords = std::vector<std::pair<std::string, std::string>>;

class ChineseTokPosOnnx {
public:
    // options may be null; use_cuda is taken and not acted on.
    ChineseTokPosOnnx(const WexhollowG2POptions* options, std::string asset_key, std::filesystem::path model_dir,
                      bool use_cuda);
    ChineseTokPosOnnx(std::filesystem::path model_dir, bool use_cuda);
    // Words are pieces of the tokenizer's normalised text.
    TaggedWords tag(std::string_view text) const;

private:
    TokenClassifierModel model_;
};

class JapaneseTokPosOnnx {
public:
    JapaneseTokPosOnnx(const WexhollowG2POptions* options, std::string asset_key, std::filesystem::path model_dir,
                       bool use_cuda);
    JapaneseTokPosOnnx(std::filesystem::path model_dir, bool use_cuda);
    // Words keep the characters of the text before lower-casing and accent
    // stripping, so が and ヴ keep their voicing marks; tags are UPOS.
    TaggedWords tag(std::string_view text) const;

private:
    TokenClassifierModel model_;
};

// Without leading "B-"/"I-", the first "+" part that is a UPOS tag, else "X".
std::string normalize_upos_label(std::string_view label);
bool is_upos_tag(std::string_view tag);

}  // namespace wexhollow_tts
