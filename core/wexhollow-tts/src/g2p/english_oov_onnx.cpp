/*
 * Runs a character-to-phoneme sequence model through ONNX Runtime for words the dictionary lacks.
 * parse_onnx_config checks the schema of onnx-config.json, read beside the model or passed in
 * memory. It turns the config into vocabularies, an id-to-phoneme table, sequence lengths and
 * special-token ids. Each constructor parses the config before opening the session. predict fills
 * fixed-size id and mask buffers from the word once, then repeats one step: refill the decoder
 * buffers, run the whole graph, append the best-scoring id, until an end or pad id or the length
 * cap.
 */
#include "wexhollow-tts/src/g2p/english_oov_onnx.hpp"

#include <fstream>
#include <stdexcept>

#include "ort-utils/ort_utils.hpp"
#include "wexhollow-utils/json_number.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

// The hash map's own message for a missing key, as callers have always seen it.
int64_t vocab_at(const std::unordered_map<std::string, int64_t>& vocab, const std::string& token) {
    const auto found = vocab.find(token);
    if (found == vocab.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
    return found->second;
}

// The JSON value must be a whole number from lowest to kMaxOovSequenceLength, otherwise the error
// quotes it ASCII-escaped. Those bounds make the cast to int32_t lossless.
int32_t length_in_range(const nlohmann::json& value, const char* name, int64_t lowest, const std::string& origin) {
    const auto n = wexhollow::json_whole_number(value, lowest, kMaxOovSequenceLength);
    if (!n) {
        throw std::runtime_error(std::string(name) + " " + value.dump(-1, ' ', true) + " out of range (at most " +
                                 std::to_string(kMaxOovSequenceLength) + ") in " + origin);
    }
    return static_cast<int32_t>(*n);
}

Ort::SessionOptions oov_session_options(const std::vector<std::string>& providers, const std::string& coreml) {
    return wexhollow::make_session_options(providers, coreml, 1, 1);
}

}  // namespace

void check_onnx_config_schema(const nlohmann::json& json, const std::string& expected_kind,
                              const std::string& origin) {
    // The version must be a whole number equal to 1. A model_kind that is not a string throws the
    // JSON reader's type error instead of the mismatch message.
    if (!json.is_object() || !json.contains("config_schema_version") ||
        wexhollow::json_whole_number<int32_t>(json["config_schema_version"]) != 1) {
        throw std::runtime_error("unsupported config_schema_version in " + origin);
    }
    if (!json.contains("model_kind") || json["model_kind"].get<std::string>() != expected_kind)
        throw std::runtime_error("model_kind mismatch in " + origin);
}

// Each key becomes a token, and different tokens may share an id.
std::unordered_map<std::string, int64_t> json_vocab_map(const nlohmann::json& object, const std::string& origin) {
    std::unordered_map<std::string, int64_t> map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const auto id = wexhollow::json_whole_number<int64_t>(it.value());
        if (!id)
            throw std::runtime_error("id " + it.value().dump(-1, ' ', true) + " of '" + it.key() +
                                     "' is not a whole number in " + origin);
        map[it.key()] = *id;
    }
    return map;
}

std::vector<std::string> vocab_ids_to_tokens(const std::unordered_map<std::string, int64_t>& vocab,
                                             const std::string& origin) {
    // Starting at -1 means an empty map, or one with only negative ids, yields an empty table. The
    // cap is checked before sizing, so the table never exceeds 2^20 entries. Negative ids get no
    // slot. When two tokens share an id, the one visited later in hash order takes the slot.
    int64_t largest = -1;
    for (const auto& [token, id] : vocab) {
        if (id > kMaxOovVocabularyId) {
            throw std::runtime_error("phoneme id " + std::to_string(id) + " of '" + token + "' out of range (at most " +
                                     std::to_string(kMaxOovVocabularyId) + ") in " + origin);
        }
        largest = std::max(largest, id);
    }
    std::vector<std::string> tokens(static_cast<size_t>(largest + 1));
    for (const auto& [token, id] : vocab)
        if (id >= 0) tokens[static_cast<size_t>(id)] = token;
    return tokens;
}

OnnxOovConfig parse_onnx_config(const nlohmann::json& json, const std::string& origin) {
    check_onnx_config_schema(json, "oov", origin);
    // All four sections are fetched with at() before anything is parsed, so a missing section
    // throws the JSON reader's out_of_range.
    const nlohmann::json& char_vocab = json.at("char_vocab");
    const nlohmann::json& phoneme_vocab = json.at("phoneme_vocab");
    const nlohmann::json& train_config = json.at("train_config");
    const nlohmann::json& oov_index = json.at("oov_index");
    OnnxOovConfig config;
    config.char_to_id = json_vocab_map(char_vocab, origin);
    config.phoneme_to_id = json_vocab_map(phoneme_vocab, origin);
    config.id_to_phoneme = vocab_ids_to_tokens(config.phoneme_to_id, origin);
    // max_seq_len must be 0 to 4096; it sizes the encoder tensors in predict.
    config.max_seq_len = length_in_range(train_config.at("max_seq_len"), "max_seq_len", 0, origin);
    if (!oov_index.is_object() || !oov_index.contains("max_phoneme_len"))
        throw std::runtime_error("oov_index missing max_phoneme_len");
    // 0 or less is allowed and decodes nothing.
    config.max_phoneme_len =
        length_in_range(oov_index["max_phoneme_len"], "max_phoneme_len", INT32_MIN, origin);
    // The special tokens are looked up last. A vocabulary lacking one throws out_of_range through
    // vocab_at.
    config.char_pad_id = vocab_at(config.char_to_id, "<pad>");
    config.bos_id = vocab_at(config.phoneme_to_id, "<bos>");
    config.eos_id = vocab_at(config.phoneme_to_id, "<eos>");
    config.phoneme_pad_id = vocab_at(config.phoneme_to_id, "<pad>");
    return config;
}

nlohmann::json read_json_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in.is_open()) throw std::runtime_error("cannot open JSON: " + path.string());
    nlohmann::json json;
    in >> json;
    return json;
}

OnnxOovConfig load_onnx_config(const std::filesystem::path& model_path) {
    // The config must sit in the model file's folder, and its path is the origin named in every
    // later error.
    const std::filesystem::path config_path = model_path.parent_path() / "onnx-config.json";
    if (!std::filesystem::exists(config_path))
        throw std::runtime_error("onnx-config.json not found at " + config_path.string());
    return parse_onnx_config(read_json_file(config_path), config_path.string());
}

EnglishOovOnnx::EnglishOovOnnx(const Ort::Env& env, const std::filesystem::path& model_path,
                               const std::vector<std::string>& ort_providers, const std::string& coreml_cache_dir)
    : config_(load_onnx_config(model_path)) {
    {
        // The options live in an inner scope and are released once the session exists. config_ is
        // already parsed, so a bad config fails before the model is loaded.
        const Ort::SessionOptions options = oov_session_options(ort_providers, coreml_cache_dir);
        session_ = Ort::Session(env, model_path, options);
    }
    // predict uses this CPU memory info to wrap its host vectors as input tensors.
    memory_ = Ort::MemoryInfo::cpu(OrtArenaAllocator, OrtMemTypeDefault);
}

EnglishOovOnnx::EnglishOovOnnx(const Ort::Env& env, const std::vector<uint8_t>& model_bytes,
                               const nlohmann::json& config, const std::vector<std::string>& ort_providers,
                               const std::string& coreml_cache_dir)
    : config_(parse_onnx_config(config, "onnx-config (memory)")) {
    {
        const Ort::SessionOptions options = oov_session_options(ort_providers, coreml_cache_dir);
        session_ = Ort::Session(env, model_bytes.data(), model_bytes.size(), options);
    }
    memory_ = Ort::MemoryInfo::cpu(OrtArenaAllocator, OrtMemTypeDefault);
}

std::vector<std::string> EnglishOovOnnx::predict(const std::string& word) const {
    if (word.empty()) return {};
    // Looked up on every call, after the empty-word return, so a missing <unk> surfaces only when
    // a non-empty word is predicted.
    const int64_t unk = vocab_at(config_.char_to_id, "<unk>");
    const std::vector<std::string> chars = utf8_chars(word);
    const auto seq_len = static_cast<size_t>(config_.max_seq_len);
    std::vector<int64_t> encoder_ids(seq_len, config_.char_pad_id);
    std::vector<int64_t> encoder_mask(seq_len, 0);
    // Characters beyond max_seq_len are dropped, and an unknown character becomes the <unk> id.
    // Unused slots keep the pad id with mask 0.
    for (size_t i = 0; i < chars.size() && i < seq_len; ++i) {
        const auto found = config_.char_to_id.find(chars[i]);
        encoder_ids[i] = found == config_.char_to_id.end() ? unk : found->second;
        encoder_mask[i] = 1;
    }

    std::vector<int64_t> tokens{config_.bos_id};
    // With max_phoneme_len 0 or less the graph never runs and only the <bos> seed remains, so the
    // result is empty.
    if (config_.max_phoneme_len > 0) {
        const auto dec_len = static_cast<size_t>(config_.max_phoneme_len);
        std::vector<int64_t> decoder_ids(dec_len, config_.phoneme_pad_id);
        std::vector<int64_t> decoder_mask(dec_len, 0);
        const int64_t enc_shape[] = {1, static_cast<int64_t>(seq_len)};
        const int64_t dec_shape[] = {1, static_cast<int64_t>(dec_len)};
        constexpr auto kInt64 = ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
        // The tensors view the buffers, which only change in place between runs.
        const Ort::Value inputs[] = {
            Ort::Value::tensor(memory_, encoder_ids.data(), seq_len * sizeof(int64_t), enc_shape, 2, kInt64),
            Ort::Value::tensor(memory_, encoder_mask.data(), seq_len * sizeof(int64_t), enc_shape, 2, kInt64),
            Ort::Value::tensor(memory_, decoder_ids.data(), dec_len * sizeof(int64_t), dec_shape, 2, kInt64),
            Ort::Value::tensor(memory_, decoder_mask.data(), dec_len * sizeof(int64_t), dec_shape, 2, kInt64),
        };
        static const char* const input_names[] = {"encoder_input_ids", "encoder_attention_mask",
                                                  "decoder_input_ids", "decoder_attention_mask"};
        static const char* const output_names[] = {"logits"};
        // Greedy decoding, one full run per token. For max_phoneme_len 4 the decoder holds [bos],
        // then [bos,p1], then [bos,p1,p2]. Once p3 is appended, tokens has 4 entries and the loop
        // stops, so at most three phonemes come out.
        while (true) {
            for (size_t i = 0; i < dec_len; ++i) {
                decoder_ids[i] = i < tokens.size() ? tokens[i] : config_.phoneme_pad_id;
                decoder_mask[i] = i < tokens.size() ? 1 : 0;
            }
            const std::vector<Ort::Value> outputs = session_.run(input_names, inputs, output_names);
            const Ort::Value& logits = outputs.at(0);
            if (logits.element_type() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
                throw std::runtime_error("unexpected logits type");
            const std::vector<int64_t> shape = logits.shape();
            if (shape.size() != 3) throw std::runtime_error("unexpected logits rank");
            // Row tokens.size()-1 holds the scores for the next token, so the second dimension
            // must reach it.
            if (shape[0] < 1 || shape[1] < static_cast<int64_t>(tokens.size()) || shape[2] < 1) {
                throw std::runtime_error("logits of shape [" + std::to_string(shape[0]) + ", " +
                                         std::to_string(shape[1]) + ", " + std::to_string(shape[2]) +
                                         "] hold no scores for decoder position " +
                                         std::to_string(tokens.size() - 1));
            }
            const auto vocabulary = static_cast<size_t>(shape[2]);
            // Indexes the floats as row-major [batch, position, vocabulary] and reads batch 0.
            const float* scores = static_cast<const float*>(logits.mutable_data()) + (tokens.size() - 1) * vocabulary;
            size_t best = 0;
            // On a tie the lower id is kept.
            for (size_t v = 1; v < vocabulary; ++v)
                if (scores[v] > scores[best]) best = v;
            const auto id = static_cast<int64_t>(best);
            // An end or pad prediction stops the loop without being appended.
            if (id == config_.eos_id || id == config_.phoneme_pad_id) break;
            tokens.push_back(id);
            if (tokens.size() >= dec_len) break;
        }
    }

    std::vector<std::string> phonemes;
    // Index 0 is the <bos> seed and is skipped. Ids outside the table and the special-token texts
    // are dropped too.
    for (size_t i = 1; i < tokens.size(); ++i) {
        if (tokens[i] < 0 || static_cast<size_t>(tokens[i]) >= config_.id_to_phoneme.size()) continue;
        const std::string& text = config_.id_to_phoneme[static_cast<size_t>(tokens[i])];
        if (text == "<pad>" || text == "<bos>" || text == "<eos>") continue;
        phonemes.push_back(text);
    }
    return phonemes;
}

}  // namespace wexhollow_tts
