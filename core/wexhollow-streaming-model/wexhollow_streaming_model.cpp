// Construction, the configuration, loading and the decoder replacement.
#include "wexhollow-streaming-model/wexhollow_streaming_model.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "ort-utils/ort_output_check.hpp"
#include "ort-utils/ort_session_names.hpp"
#include "ort-utils/ort_utils.hpp"
#include "wexhollow-utils/log_line.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {

// Passed as the word marker to both tokenizer constructors.
constexpr const char* kStreamingWordMarker = "\xE2\x96\x81";

// False for a missing path, a directory or any other non-regular file.
bool is_regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// Returns the integer after the first "key": in the text, skipping spaces and tabs and accepting
// one leading minus. A missing key or a missing number gives 0. The quote before the colon keeps
// "c1" from matching "c12". Spacing before the colon is not matched, and nesting is ignored. For
// example, "depth": 4 gives 4 and "eos_id": -3 gives -3.
int32_t read_streaming_config_value(const std::string& text, const char* key) {
    const std::string pattern = std::string("\"") + key + "\":";
    size_t at = text.find(pattern);
    if (at == std::string::npos) return 0;
    at += pattern.size();
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && text[at] == '-') negative = true, ++at;
    uint32_t value = 0;  // wraps like the 32-bit reader it replaces, without undefined behaviour
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        value = value * 10u + static_cast<uint32_t>(text[at++] - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

// Takes the runtime handles only. Sessions and the tokenizer are set up later by load or
// load_from_memory.
WexhollowStreamingModel::WexhollowStreamingModel(bool log_run, const std::vector<std::string>& ort_providers,
                                                 const std::string& coreml_cache_dir)
    : log_ort_run(log_run) {
    const SpeechModelHandles h =
        create_speech_model_handles("WexhollowStreamingModel", ort_providers, coreml_cache_dir);
    ort_api = h.ort_api, env = h.env, session_options = h.session_options, memory_info = h.memory_info;
    allocator = std::make_unique<WexhollowOrtAllocator>(memory_info);
}

// Sessions are released first and the shared handles last. The allocator, built over memory_info,
// is destroyed before the handles it depends on.
WexhollowStreamingModel::~WexhollowStreamingModel() {
    for (OrtSession* s : {frontend_session, encoder_session, adapter_session, cross_kv_session, decoder_kv_session})
        if (s) ort_api->ReleaseSession(s);
    allocator.reset();
    tokenizer.reset();
    SpeechModelHandles h = handles();
    release_speech_model_handles(h);
}

// Fills the fields from the JSON text. keys[i] must name fields[i], so both arrays must keep the
// same order. Missing keys read as 0, which makes depth, decoder_dim and vocab_size required. A
// max_seq_len below 1 falls back to the default. The fields are written even when the result is
// invalid. bos_id, eos_id, frame_len and c2 are not range-checked.
int WexhollowStreamingModel::load_config_from_string(const std::string& text) {
    int32_t* const fields[] = {&config.encoder_dim,     &config.decoder_dim, &config.depth,    &config.nheads,
                               &config.head_dim,        &config.vocab_size,  &config.bos_id,   &config.eos_id,
                               &config.frame_len,       &config.total_lookahead, &config.d_model_frontend,
                               &config.c1,              &config.c2,          &config.max_seq_len};
    const char* const keys[] = {"encoder_dim", "decoder_dim",     "depth",            "nheads",     "head_dim",
                                "vocab_size",  "bos_id",          "eos_id",           "frame_len",  "total_lookahead",
                                "d_model_frontend", "c1",         "c2",               "max_seq_len"};
    for (size_t i = 0; i < std::size(keys); ++i) *fields[i] = read_streaming_config_value(text, keys[i]);
    if (config.max_seq_len < 1) config.max_seq_len = kDefaultMaxSeqLen;
    // Every size becomes a buffer length or a tensor dimension: none may be negative.
    const bool valid = config.depth > 0 && config.decoder_dim > 0 && config.vocab_size > 0 &&
                       config.encoder_dim >= 0 && config.nheads >= 0 && config.head_dim >= 0 &&
                       config.d_model_frontend >= 0 && config.c1 >= 0 && config.total_lookahead >= 0;
    if (!valid) {
        WEXHOLLOW_LOG("Failed to parse streaming config JSON");
        return 1;
    }
    return 0;
}

// A null path opens "", which fails. An unreadable file and an empty file both report the same
// error.
int WexhollowStreamingModel::load_config(const char* path) {
    std::ifstream in(path ? path : "", std::ios::binary);
    std::string text;
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (text.empty()) {
        WEXHOLLOW_LOG("Failed to read config file: %s", path ? path : "(null)");
        return 1;
    }
    return load_config_from_string(text);
}

// Runs a session that takes no inputs and keeps each of its outputs as a named float32 weight.
// process_audio_chunk later feeds these weights to the frontend under the same names. The list is
// cleared first, so it never mixes weights from two loads.
int WexhollowStreamingModel::collect_frontend_split_weights(OrtSession* weights_session) {
    frontend_split_weights.clear();
    size_t count = 0;
    if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->SessionGetOutputCount(weights_session, &count))) return -1;
    if (count == 0) {
        WEXHOLLOW_LOG("frontend weights model produced no outputs");
        return 1;
    }
    OrtSessionNames names(ort_api, allocator.get());
    if (!names.read(weights_session, OrtSessionNames::Kind::Outputs)) return -1;
    OrtValueList outputs(ort_api, names.size());
    if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_run(ort_api, weights_session, nullptr, nullptr, 0, names.data(),
                                               names.size(), outputs.data(), "weights_session", log_ort_run)))
        return 1;
    for (size_t i = 0; i < names.size(); ++i) {
        // Type information that cannot be had at all is the run's failure (1);
        // its parts the runtime's (-1).
        OrtTensorTypeAndShapeInfo* info = nullptr;
        if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->GetTensorTypeAndShape(outputs[i], &info))) return 1;
        ort_api->ReleaseTensorTypeAndShapeInfo(info);
        ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
        std::vector<int64_t> dims;
        if (!ort_tensor_info(ort_api, outputs[i], &type, &dims)) return -1;
        if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
            WEXHOLLOW_LOG("frontend split weight %s is not float32", names[i]);
            return 1;
        }
        void* data = nullptr;
        if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->GetTensorMutableData(outputs[i], &data))) return 1;
        size_t values = 1;
        // A non-positive dimension makes the count 0. For example, [64, 3] gives 192.
        for (int64_t d : dims) values *= d > 0 ? static_cast<size_t>(d) : 0;
        const float* from = static_cast<const float*>(data);
        // Copied because the output tensors are freed when `outputs` goes out of scope.
        frontend_split_weights.push_back({names[i], dims, std::vector<float>(from, from + values)});
    }
    return 0;
}

int WexhollowStreamingModel::load_frontend_split_weights_from_path(const char* path) {
    OrtSession* session = make_model_session(handles(), path, "weights_session", __func__);
    if (!session) return -1;
    const int result = collect_frontend_split_weights(session);
    ort_api->ReleaseSession(session);
    return result;
}

int WexhollowStreamingModel::load_frontend_split_weights_from_memory(const void* data, size_t size) {
    OrtSession* session = make_model_session(handles(), data, size, "weights_session", __func__);
    if (!session) return -1;
    const int result = collect_frontend_split_weights(session);
    ort_api->ReleaseSession(session);
    return result;
}

// Takes ownership of session. On failure it is released, and on success it replaces the current
// decoder. logits, out_k_self and out_v_self are required, while cross_attentions outputs are
// optional. The recorded names fix the output order used by run_decoder_with_cross_kv.
bool WexhollowStreamingModel::install_decoder(OrtSession* session, const char* function) {
    OrtSessionNames names(ort_api, allocator.get());
    if (!names.read(session, OrtSessionNames::Kind::Outputs)) {
        ort_api->ReleaseSession(session);
        return false;
    }
    for (const char* required : {"logits", "out_k_self", "out_v_self"}) {
        if (names.find(required) == names.size()) {
            write_log_line(source_file_name(__FILE__), __LINE__, function, "Error: the decoder has no output %s",
                           required);
            ort_api->ReleaseSession(session);
            return false;
        }
    }
    if (decoder_kv_session) ort_api->ReleaseSession(decoder_kv_session);
    decoder_kv_session = session;
    decoder_output_names_.assign(names.data(), names.data() + names.size());
    return true;
}

int WexhollowStreamingModel::replace_decoder_kv_from_path(const char* path) {
    OrtSession* session = make_model_session(handles(), path, "decoder_kv_session", __func__);
    if (!session) return -1;
    return install_decoder(session, __func__) ? 0 : -1;
}

// Ownership passes even when the outputs are rejected, because the session is then released.
int WexhollowStreamingModel::replace_decoder_kv_session(OrtSession* session) {
    if (!session) {
        WEXHOLLOW_LOG("Error: decoder_kv_session is nullptr");
        return -1;
    }
    return install_decoder(session, __func__) ? 0 : -1;
}

// Reads the configuration first, then the sessions. When both split frontend files exist they are
// preferred over frontend.ort. The tokenizer comes last, with a null path passed as an empty
// string. Any failure returns -1, and sessions opened before it stay held until replaced or
// destroyed.
int WexhollowStreamingModel::load(const char* model_dir, const char* tokenizer_path, int /*model_arch*/) {
    if (!model_dir) {
        WEXHOLLOW_LOG("Model directory is null");
        return 1;
    }
    const std::string config_path = join_path(model_dir, "streaming_config.json");
    const std::string split_model = join_path(model_dir, "frontend.model.ort");
    const std::string split_weights = join_path(model_dir, "frontend.weights.ort");
    const std::string frontend = join_path(model_dir, "frontend.ort");
    const std::string encoder = join_path(model_dir, "encoder.ort");
    const std::string adapter = join_path(model_dir, "adapter.ort");
    const std::string cross_kv = join_path(model_dir, "cross_kv.ort");
    const std::string decoder = join_path(model_dir, "decoder_kv.ort");
    if (const int code = load_config(config_path.c_str()); code != 0) {
        WEXHOLLOW_LOG("Error: %d", code);
        return -1;
    }
    if (is_regular_file(split_model) && is_regular_file(split_weights)) {
        if (!(frontend_session = make_model_session(handles(), split_model.c_str(), "frontend_session", __func__)))
            return -1;
        if (const int code = load_frontend_split_weights_from_path(split_weights.c_str()); code != 0) {
            WEXHOLLOW_LOG("Error: %d", code);
            return -1;
        }
    } else if (!(frontend_session = make_model_session(handles(), frontend.c_str(), "frontend_session", __func__))) {
        return -1;
    }
    if (!(encoder_session = make_model_session(handles(), encoder.c_str(), "encoder_session", __func__))) return -1;
    if (!(adapter_session = make_model_session(handles(), adapter.c_str(), "adapter_session", __func__))) return -1;
    if (!(cross_kv_session = make_model_session(handles(), cross_kv.c_str(), "cross_kv_session", __func__)))
        return -1;
    OrtSession* decoder_session = make_model_session(handles(), decoder.c_str(), "decoder_kv_session", __func__);
    if (!decoder_session || !install_decoder(decoder_session, __func__)) return -1;
    tokenizer = std::make_unique<BinTokenizer>(std::string(tokenizer_path ? tokenizer_path : ""), kStreamingWordMarker,
                                               TokenizerEncoding::BytePair);
    return 0;
}

// The given configuration is used as is, without the checks load_config_from_string applies. Split
// weights are loaded only for a non-null pointer with a nonzero size.
int WexhollowStreamingModel::load_from_memory(const void* frontend_data, size_t frontend_size,
                                              const void* encoder_data, size_t encoder_size,
                                              const void* adapter_data, size_t adapter_size,
                                              const void* cross_kv_data, size_t cross_kv_size,
                                              const void* decoder_data, size_t decoder_size,
                                              const void* tokenizer_data, size_t tokenizer_size,
                                              const StreamingConfig& given, int /*model_arch*/,
                                              const void* frontend_weights_data, size_t frontend_weights_size) {
    config = given;
    if (!(frontend_session =
              make_model_session(handles(), frontend_data, frontend_size, "frontend_session", __func__)))
        return -1;
    if (frontend_weights_data && frontend_weights_size != 0) {
        if (const int code = load_frontend_split_weights_from_memory(frontend_weights_data, frontend_weights_size);
            code != 0) {
            WEXHOLLOW_LOG("Error: %d", code);
            return -1;
        }
    }
    if (!(encoder_session = make_model_session(handles(), encoder_data, encoder_size, "encoder_session", __func__)))
        return -1;
    if (!(adapter_session = make_model_session(handles(), adapter_data, adapter_size, "adapter_session", __func__)))
        return -1;
    if (!(cross_kv_session =
              make_model_session(handles(), cross_kv_data, cross_kv_size, "cross_kv_session", __func__)))
        return -1;
    OrtSession* decoder_session =
        make_model_session(handles(), decoder_data, decoder_size, "decoder_kv_session", __func__);
    if (!decoder_session || !install_decoder(decoder_session, __func__)) return -1;
    tokenizer = std::make_unique<BinTokenizer>(tokenizer_data, tokenizer_size, kStreamingWordMarker,
                                               TokenizerEncoding::BytePair);
    return 0;
}

// Returns an empty list until a tokenizer is loaded.
std::vector<int32_t> WexhollowStreamingModel::tokenize(const std::string& text) const {
    if (!tokenizer) return {};
    return tokenizer->encode(text);
}

std::string WexhollowStreamingModel::detokenize(const std::vector<int64_t>& tokens) const {
    if (!tokenizer) return {};
    return tokenizer->decode(std::span<const int64_t>(tokens), true);
}

// With attention_blocks back at 0, the next decoder run records attention_heads and
// attention_frames afresh.
void WexhollowStreamingModel::clear_attention() {
    attention_weights.clear();
    attention_blocks = 0;
}

}  // namespace wexhollow
