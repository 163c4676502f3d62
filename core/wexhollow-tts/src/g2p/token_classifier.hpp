#pragma once
// What the token-classifier models (the Chinese and Japanese word taggers and
// the Arabic diacritizer) share: the bundle of meta.json, vocab.txt,
// tokenizer_config.json and an ORT model, found among the options' assets
// or in the bundle folder; the loading; the run of one encoding with its
// checks; and the cutting of a long text into chunks the model takes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ort-utils/ort_wrappers.hpp"
#include "ort-utils/split_weights.hpp"
#include "wexhollow-tts/src/g2p/g2p_options.hpp"
#include "wexhollow-tts/src/g2p/subword_tokenizer.hpp"

namespace wexhollow_tts {

// What differs between the members of the family.
struct TokenClassifierKind {
    const char* class_name;        // "ChineseTokPosOnnx": the message prefix without ": "
    const char* environment_id;    // "wexhollow_chinese_tok_pos"
    const char* tokenizer_prefix;  // "Chinese WordPiece: "
    int64_t default_pad_token_id;
    bool default_do_lower_case;
    bool loads_split_pair;  // else the single model file only
};

// The two word taggers; the Arabic diacritizer has its own.
extern const TokenClassifierKind kChineseTokPosKind;
extern const TokenClassifierKind kJapaneseTokPosKind;

// The asset <asset key>/<file name> when options are given and hold it, else
// the regular file in the folder (one that cannot be opened reads as empty).
// False when neither exists; a status error other than absence is thrown.
bool read_bundle_file(const WexhollowG2POptions* options, const std::string& asset_key, const std::string& file_name,
                      const std::filesystem::path& bundle_dir, std::string& text);
bool read_bundle_bytes(const WexhollowG2POptions* options, const std::string& asset_key,
                       const std::string& file_name, const std::filesystem::path& bundle_dir,
                       std::vector<uint8_t>& bytes);

// Not empty, not "." or "..", no '/' or '\\': a name that stays inside the
// bundle folder, whatever a downloaded meta.json says.
bool is_plain_file_name(std::string_view name);
// An array in order, an object's values by key byte order, a string as one
// label, null as none; every element must be a string.
std::vector<std::string> read_id2label(const nlohmann::json& value);

// The 25 characters after which a chunk may end.
bool is_chunk_break(uint32_t cp);

// One member's loaded bundle and session.
class TokenClassifierModel {
public:
    // options may be null (every file then comes from the folder, and the
    // asset key is not used).
    TokenClassifierModel(const TokenClassifierKind& kind, const WexhollowG2POptions* options, std::string asset_key,
                         std::filesystem::path model_dir);

    // The scores of one run, viewed in the output it came from.
    struct Scores {
        std::vector<Ort::Value> outputs;
        const float* data = nullptr;
        size_t labels = 0;  // S: scores of position p, label k at p * labels + k
    };
    // The ids padded to 32 positions when split weights are held; throws
    // "<class>: unexpected logits shape", "... logits last dim != id2label
    // size", "... unexpected logits type" or the runtime's error.
    Scores run_encoding(const std::vector<int64_t>& input_ids) const;

    // vocab.txt and tokenizer_config.json parsed for one call; throws
    // "<class>: tokenizer assets not loaded" when either text is empty.
    WordPieceVocab vocabulary() const;
    WordPieceSettings tokenizer_settings() const;
    WordPieceEncoding tokenize(const std::u32string& text, const WordPieceVocab& vocab,
                               const WordPieceSettings& settings) const;
    // The end of the next chunk from start: the longest prefix within
    // max_sequence_length ids, cut back after its last break character.
    size_t longest_fitting_prefix(const std::u32string& text, size_t start, const WordPieceVocab& vocab,
                                  const WordPieceSettings& settings) const;

    const TokenClassifierKind& kind() const { return kind_; }
    std::string prefix() const { return std::string(kind_.class_name) + ": "; }
    const std::vector<std::string>& id2label() const { return id2label_; }
    int64_t pad_token_id() const { return pad_token_id_; }
    int32_t max_sequence_length() const { return max_sequence_length_; }
    bool has_split_weights() const { return !split_weights_.empty(); }
    const std::string& vocab_text() const { return vocab_text_; }
    const std::string& tokenizer_config_text() const { return tokenizer_config_text_; }

private:
    TokenClassifierKind kind_;
    Ort::Env environment_{nullptr};
    Ort::MemoryInfo memory_info_{nullptr};
    std::filesystem::path model_dir_;
    Ort::Session session_{nullptr};
    std::vector<std::string> id2label_;
    int64_t pad_token_id_ = 0;
    int32_t max_sequence_length_ = 512;
    std::string output_name_;
    std::string vocab_text_;
    std::string tokenizer_config_text_;
    std::vector<uint8_t> model_bytes_;
    std::vector<wexhollow::SplitWeightTensor> split_weights_;
};

}  // namespace wexhollow_tts
