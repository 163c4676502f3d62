#pragma once
// The Arabic diacritizer: a WordPiece token classifier whose label per token
// names the marks written after the last letter of the token's span.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "wexhollow-tts/src/g2p/token_classifier.hpp"

namespace wexhollow_tts {

extern const TokenClassifierKind kArabicDiacKind;

class ArabicDiacOnnx {
public:
    // options may be null: every bundle file then comes from the folder.
    // Throws the family's loading errors and "ArabicDiacOnnx:
    // max_sequence_length must be at least 2".
    ArabicDiacOnnx(const WexhollowG2POptions* options, std::string asset_key, std::filesystem::path model_dir);

    // The word without its marks, then with the marks the model predicts, in
    // NFC; the tokens beyond max_sequence_length keep their letters bare.
    std::string diacritize(std::string_view word) const;

    const std::unordered_map<std::string, std::string> label_marks;
    const TokenClassifierModel& model() const { return model_; }

private:
    TokenClassifierModel model_;
};

}  // namespace wexhollow_tts
