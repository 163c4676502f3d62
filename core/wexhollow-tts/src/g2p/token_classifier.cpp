/*
 * Loads a token-classifier bundle and runs it. Each bundle file is taken from the options' assets
 * when options and an asset key are given and hold it, and from the bundle folder otherwise. The
 * constructor reads meta.json for the labels, pad id, sequence limit and model file name, keeps
 * vocab.txt and tokenizer_config.json as text, and opens the ORT session either as a split pair or
 * from one model file. Callers then parse the vocabulary and settings, cut the text with
 * longest_fitting_prefix, tokenize each chunk and pass its ids to run_encoding.
 */
#include "wexhollow-tts/src/g2p/token_classifier.hpp"

#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "ort-utils/ort_model_pair.hpp"
#include "ort-utils/ort_utils.hpp"
#include "wexhollow-utils/json_number.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;

// Codes of the generic or system category that mean the path is absent rather than unreadable; a
// code of any other category never counts as absent.
bool means_not_found(const std::error_code& ec) {
    static const std::array<int, 6> absent = {ENOENT, ENOTDIR, ENAMETOOLONG, EINVAL, ELOOP, ENXIO};
    if (ec.category() != std::generic_category() && ec.category() != std::system_category()) return false;
    for (const int e : absent)
        if (ec.value() == e) return true;
    return false;
}

// A bundle file on disk: read whole, or found but unreadable (then empty).
template <typename Buffer>
bool read_from_folder(const fs::path& path, Buffer& out) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Checked before ec, so a missing path gives false whatever error code status reported.
    if (status.type() == fs::file_type::not_found) return false;
    if (ec) {
        if (means_not_found(ec)) return false;
        throw fs::filesystem_error("status", path, ec);
    }
    // A directory or other non-regular entry counts as absent.
    if (!fs::is_regular_file(status)) return false;
    out.clear();
    std::ifstream in(path, std::ios::binary);
    // A file that exists but cannot be opened leaves out empty and still returns true.
    if (in.is_open()) out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

template <typename Buffer, typename Read>
bool read_bundle(const WexhollowG2POptions* options, const std::string& asset_key, const std::string& file_name,
                 const fs::path& bundle_dir, Buffer& out, Read read_asset) {
    // An asset wins over a folder file of the same name; with null options or an empty key only
    // the folder is looked at.
    if (options && !asset_key.empty()) {
        const std::string key = wexhollow::join_asset_key(asset_key, file_name);
        if (options->asset_exists(key)) {
            out = read_asset(*options, key);
            return true;
        }
    }
    return read_from_folder(bundle_dir / file_name, out);
}

}  // namespace

// Fields in order: class name, environment id, tokenizer prefix, default pad id 1, lower-casing by
// default, and the split pair for Chinese or the single model file for Japanese.
const TokenClassifierKind kChineseTokPosKind{"ChineseTokPosOnnx", "wexhollow_chinese_tok_pos", "Chinese WordPiece: ", 1,
                                             true, true};
const TokenClassifierKind kJapaneseTokPosKind{"JapaneseTokPosOnnx", "wexhollow_japanese_tok_pos",
                                              "Japanese WordPiece: ", 1, true, false};

bool read_bundle_file(const WexhollowG2POptions* options, const std::string& asset_key, const std::string& file_name,
                      const fs::path& bundle_dir, std::string& text) {
    return read_bundle(options, asset_key, file_name, bundle_dir, text,
                       [](const WexhollowG2POptions& o, const std::string& key) { return o.read_asset_text(key); });
}

bool read_bundle_bytes(const WexhollowG2POptions* options, const std::string& asset_key,
                       const std::string& file_name, const fs::path& bundle_dir, std::vector<uint8_t>& bytes) {
    return read_bundle(options, asset_key, file_name, bundle_dir, bytes,
                       [](const WexhollowG2POptions& o, const std::string& key) { return o.read_asset_bytes(key); });
}

bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

std::vector<std::string> read_id2label(const nlohmann::json& value) {
    std::vector<std::string> labels;
    // Null gives no labels, which the constructor then rejects as empty.
    if (value.is_null()) return labels;
    if (value.is_string()) return {value.get<std::string>()};
    // nlohmann's objects iterate in key order, which is byte order.
    for (const auto& element : value) labels.push_back(element.get<std::string>());
    return labels;
}

bool is_chunk_break(uint32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0D: case 0x20:
        case 0x29: case 0x2C: case 0x2E: case 0x3A: case 0x3B: case 0x3F:
        case 0x5D: case 0x7C: case 0x7D:
        case 0x2026:
        case 0x3001: case 0x3002: case 0x300D: case 0x300F: case 0x3011:
        case 0xFF01: case 0xFF09: case 0xFF0C: case 0xFF0E: case 0xFF1F: case 0xFF5D:
            return true;
        default:
            return false;
    }
}

TokenClassifierModel::TokenClassifierModel(const TokenClassifierKind& kind, const WexhollowG2POptions* options,
                                           std::string asset_key, fs::path model_dir)
    : kind_(kind), model_dir_(std::move(model_dir)) {
    environment_ = Ort::Env(ORT_LOGGING_LEVEL_WARNING, kind_.environment_id);
    memory_info_ = Ort::MemoryInfo::cpu(OrtArenaAllocator, OrtMemTypeDefault);
    pad_token_id_ = kind_.default_pad_token_id;
    // Without options the session gets no providers and an empty cache directory.
    const std::vector<std::string> providers = options ? options->ort_providers : std::vector<std::string>{};
    const std::string cache_dir = options ? options->coreml_cache_dir : std::string();
    const std::string prefix = this->prefix();

    std::string meta_text;
    // nlohmann's parse errors pass through, as does at() for a missing id2label.
    if (!read_bundle_file(options, asset_key, "meta.json", model_dir_, meta_text))
        throw std::runtime_error(prefix + "missing meta.json (memory or disk under " + model_dir_.string() + ")");
    const nlohmann::json meta = nlohmann::json::parse(meta_text);
    id2label_ = read_id2label(meta.at("id2label"));
    // json_whole_member is given the current values as defaults; its JsonNumberError is rethrown
    // with the class prefix.
    try {
        // Read as 32 bits, as the bundles have always been.
        pad_token_id_ = wexhollow::json_whole_member<int32_t>(meta, "pad_token_id", static_cast<int32_t>(pad_token_id_));
        max_sequence_length_ = wexhollow::json_whole_member(meta, "max_sequence_length", max_sequence_length_);
    } catch (const wexhollow::JsonNumberError& e) {
        throw std::runtime_error(prefix + "meta.json: " + e.what());
    }
    // Defaults to model.ort; the name is checked for being plain before any file is opened with
    // it.
    const std::string model_file =
        meta.contains("onnx_model_file") ? meta.at("onnx_model_file").get<std::string>() : std::string("model.ort");
    if (id2label_.empty()) throw std::runtime_error(prefix + "id2label is empty");
    if (!is_plain_file_name(model_file)) throw std::runtime_error(prefix + "onnx_model_file must be a plain file name");

    // An empty vocab.txt or config passes here but makes vocabulary() and tokenizer_settings()
    // throw later.
    if (!read_bundle_file(options, asset_key, "vocab.txt", model_dir_, vocab_text_))
        throw std::runtime_error(prefix + "missing vocab.txt");
    if (!read_bundle_file(options, asset_key, "tokenizer_config.json", model_dir_, tokenizer_config_text_))
        throw std::runtime_error(prefix + "missing tokenizer_config.json");

    if (kind_.loads_split_pair) {
        wexhollow::OrtModelPair pair = wexhollow::load_ort_model_pair(
            environment_, options, options ? asset_key : std::string(), model_file, model_dir_, providers, cache_dir,
            kind_.class_name);
        session_ = std::move(pair.session);
        split_weights_ = std::move(pair.weights);
        model_bytes_ = std::move(pair.model_bytes);
    } else {
        // The bytes, from the asset or the folder, are kept in the model_bytes_ member; when the
        // file is unreadable or empty, the session opens the path instead, which must then be a
        // regular file.
        const bool found = read_bundle_bytes(options, asset_key, model_file, model_dir_, model_bytes_);
        const Ort::SessionOptions session_options = wexhollow::make_session_options(providers, cache_dir, 1, 1);
        if (found && !model_bytes_.empty()) {
            session_ = Ort::Session(environment_, model_bytes_.data(), model_bytes_.size(), session_options);
        } else {
            model_bytes_.clear();
            const fs::path path = model_dir_ / model_file;
            // fs::status without an error code throws on a status failure.
            if (!fs::is_regular_file(fs::status(path))) throw std::runtime_error(prefix + "missing " + path.string());
            session_ = Ort::Session(environment_, path, session_options);
        }
    }
    // Only the first output is read; at() throws when the session has none.
    output_name_ = session_.output_names().at(0);
}

TokenClassifierModel::Scores TokenClassifierModel::run_encoding(const std::vector<int64_t>& input_ids) const {
    const size_t count = input_ids.size();
    // With split weights held, the ids are padded with the pad id to at least 32 positions;
    // otherwise the tensor is exactly count long. Five ids then give length 32, with mask ones
    // possible only in the first five positions.
    const size_t length = has_split_weights() && count < 32 ? 32 : count;
    std::vector<int64_t> ids(input_ids);
    ids.resize(length, pad_token_id_);
    std::vector<int64_t> mask(length, 0);
    // A real token whose id equals the pad id also gets mask 0; padding positions stay 0.
    for (size_t p = 0; p < count; ++p) mask[p] = ids[p] != pad_token_id_ ? 1 : 0;

    const int64_t shape[] = {1, static_cast<int64_t>(length)};
    constexpr auto kInt64 = ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
    std::vector<Ort::Value> inputs;
    inputs.push_back(Ort::Value::tensor(memory_info_, ids.data(), length * sizeof(int64_t), shape, 2, kInt64));
    inputs.push_back(Ort::Value::tensor(memory_info_, mask.data(), length * sizeof(int64_t), shape, 2, kInt64));
    std::vector<const char*> names = {"input_ids", "attention_mask"};
    wexhollow::bind_split_weights(split_weights_, memory_info_, inputs, names);
    const char* output_names[] = {output_name_.c_str()};

    Scores scores;
    scores.outputs = session_.run(names, inputs, output_names);
    const Ort::Value& logits = scores.outputs.at(0);
    const std::vector<int64_t> dims = logits.shape();
    // The logits must be [1, length, labels], so a padded run has rows past count that hold
    // padding.
    if (dims.size() != 3 || dims[0] != 1 || dims[1] != static_cast<int64_t>(length))
        throw std::runtime_error(prefix() + "unexpected logits shape");
    if (dims[2] != static_cast<int64_t>(id2label_.size()))
        throw std::runtime_error(prefix() + "logits last dim != id2label size");
    // Read as float32 below: a float16 or integer output would be misread.
    if (logits.element_type() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        throw std::runtime_error(prefix() + "unexpected logits type");
    // data points into the tensor held by scores.outputs, so it is usable only while that Scores
    // object is alive.
    scores.data = static_cast<const float*>(logits.mutable_data());
    scores.labels = static_cast<size_t>(dims[2]);
    return scores;
}

WordPieceVocab TokenClassifierModel::vocabulary() const {
    // Both texts are checked and parsed afresh on each call, so tag_chunks calls this and
    // tokenizer_settings once per tag.
    if (vocab_text_.empty() || tokenizer_config_text_.empty())
        throw std::runtime_error(prefix() + "tokenizer assets not loaded");
    return read_wordpiece_vocab(vocab_text_);
}

WordPieceSettings TokenClassifierModel::tokenizer_settings() const {
    if (vocab_text_.empty() || tokenizer_config_text_.empty())
        throw std::runtime_error(prefix() + "tokenizer assets not loaded");
    return parse_wordpiece_settings(tokenizer_config_text_, kind_.default_do_lower_case);
}

WordPieceEncoding TokenClassifierModel::tokenize(const std::u32string& text, const WordPieceVocab& vocab,
                                                 const WordPieceSettings& settings) const {
    // The kind's tokenizer prefix names this family in tokenizer failures.
    return wordpiece_tokenize(text, vocab, settings.options, settings.unk_token, settings.cls_token,
                              settings.sep_token, kind_.tokenizer_prefix);
}

size_t TokenClassifierModel::longest_fitting_prefix(const std::u32string& text, size_t start,
                                                    const WordPieceVocab& vocab,
                                                    const WordPieceSettings& settings) const {
    const size_t n = text.size();
    // At or past the end, the chunk is empty and start comes back.
    if (start >= n) return start;
    const auto fits = [&](size_t end) {
        const WordPieceEncoding encoding = tokenize(text.substr(start, end - start), vocab, settings);
        // The count includes cls and sep, since the encoding holds them.
        return static_cast<int64_t>(encoding.input_ids.size()) <= static_cast<int64_t>(max_sequence_length_);
    };
    // best starts at one code point, so even a code point whose encoding is too long makes a
    // chunk, and the caller still advances.
    size_t best = start + 1;
    size_t lo = start + 1;
    size_t hi = n;
    // Binary search for the largest end in [start + 1, n] whose prefix fits, taking the id count
    // as growing with end; each probe tokenizes the whole prefix.
    while (lo <= hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (fits(mid)) {
            best = mid;
            lo = mid + 1;
        } else {
            // A single code point is already too long: stop, keeping best at start + 1.
            if (mid == start + 1) break;
            hi = mid - 1;
        }
    }
    // Cuts back to just after the last break character, leaving at least two code points; with
    // start 0, best 10 and the last break at index 6, the chunk ends at 7. The cut applies even
    // when the whole rest fits.
    for (size_t i = best; i >= start + 2; --i)
        if (is_chunk_break(text[i - 1])) return i;
    return best;
}

}  // namespace wexhollow_tts
