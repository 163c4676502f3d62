/*
 * Turns one text into a unit-length sentence embedding using an ORT session and a BinTokenizer.
 * The constructor creates the environment, CPU memory info and session options. load or
 * load_from_memory then adds the session and the tokenizer. get_embeddings wraps the text in BOS
 * and EOS and pairs the ids with an all-ones mask. run_inference, under the mutex, runs them as
 * [1, n] tensors, checks that the sentence_embedding output is float32, copies it out and scales
 * it with normalize_embedding; a failure after loading is logged and gives an empty vector.
 */
#include "gemma-embedding-model/gemma_embedding_model.hpp"

#include <cmath>
#include <exception>
#include <filesystem>

#include "catalog/model_catalog.hpp"
#include "ort-utils/ort_output_check.hpp"
#include "ort-utils/ort_runtime.hpp"
#include "ort-utils/ort_utils.hpp"
#include "ort-utils/speech_model_setup.hpp"
#include "wexhollow-utils/log_line.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {

// Word marker passed to both BinTokenizer constructors with longest-match encoding, so file loads
// and memory loads tokenize alike.
constexpr const char* kGemmaWordMarker = "\xE2\x96\x81";
// Order must match the inputs array in run_inference: ids first, mask second.
constexpr const char* kInputNames[] = {"input_ids", "attention_mask"};
constexpr const char* kOutputName = "sentence_embedding";

}  // namespace

GemmaEmbeddingModel::GemmaEmbeddingModel() {
    ort_api_ = &ort_api();
    // A failing call is logged and leaves its handle null, which the destructor's null checks
    // allow for.
    WEXHOLLOW_ORT_LOGGED(ort_api_, ort_create_env(ort_api_, ORT_LOGGING_LEVEL_WARNING, "GemmaEmbeddingModel", &env_));
    WEXHOLLOW_ORT_LOGGED(ort_api_, ort_api_->CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &memory_info_));
    // Options are tuned only when they were created; one intra-op thread keeps each run on a
    // single CPU thread.
    if (WEXHOLLOW_ORT_LOGGED(ort_api_, ort_api_->CreateSessionOptions(&session_options_))) {
        WEXHOLLOW_ORT_LOGGED(ort_api_, ort_api_->SetSessionGraphOptimizationLevel(session_options_, ORT_ENABLE_ALL));
        WEXHOLLOW_ORT_LOGGED(ort_api_, ort_api_->SetIntraOpNumThreads(session_options_, 1));
    }
}

GemmaEmbeddingModel::~GemmaEmbeddingModel() {
    // Released in reverse order of creation: the session goes before the options, memory info and
    // environment it was built with.
    if (session_) ort_api_->ReleaseSession(session_);
    if (session_options_) ort_api_->ReleaseSessionOptions(session_options_);
    if (memory_info_) ort_api_->ReleaseMemoryInfo(memory_info_);
    if (env_) ort_api_->ReleaseEnv(env_);
    tokenizer_.reset();
}

int GemmaEmbeddingModel::load(const char* model_dir, const char* variant_text) {
    if (!model_dir) {
        WEXHOLLOW_LOG("Model directory is null");
        return 1;
    }
    // For example, "q8" and "quantized" both pick the stem model_quantized and "q4" picks
    // model_q4; any other variant returns 1.
    const std::string variant = variant_text ? variant_text : "q4";
    // A non-empty message marks a removed variant; it is refused with 1 before any file is looked
    // at.
    const std::string removed = removed_embedding_variant_message(variant);
    if (!removed.empty()) {
        WEXHOLLOW_LOG("%s", removed.c_str());
        return 1;
    }
    std::string stem;
    if (variant == "q8" || variant == "quantized") stem = "model_quantized";
    else if (variant == "q4") stem = "model_q4";
    else {
        WEXHOLLOW_LOG("Unknown model variant: %s", variant.c_str());
        return 1;
    }
    // A missing .ort beside an existing .onnx is refused with 1. With neither file present the
    // session is still attempted, and its failure returns -1.
    const std::string model_path = join_path(model_dir, stem + ".ort");
    if (!std::filesystem::exists(model_path)) {
        const std::string onnx_path = join_path(model_dir, stem + ".onnx");
        if (std::filesystem::exists(onnx_path)) {
            WEXHOLLOW_LOG("Found %s but Wexhollow loads ORT-format models only. Re-download this model directory "
                          "to get %s.",
                          onnx_path.c_str(), (stem + ".ort").c_str());
            return 1;
        }
    }
    const std::string tokenizer_path = join_path(model_dir, "tokenizer.bin");
    const SpeechModelHandles handles{ort_api_, env_, session_options_, memory_info_};
    // The session is stored before the tokenizer loads, so a tokenizer failure returns -1 with the
    // session already held.
    if (!(session_ = make_model_session(handles, model_path.c_str(), "session_", __func__))) return -1;
    if (const int result = load_tokenizer(tokenizer_path); result != 0) {
        WEXHOLLOW_LOG("Error: %d", result);
        return -1;
    }
    return 0;
}

int GemmaEmbeddingModel::load_from_memory(const void* model_data, size_t model_size, const void* tokenizer_data,
                                          size_t tokenizer_size) {
    // Tokenizer bytes are checked inside load_tokenizer_from_memory, so null tokenizer data fails
    // there and gives -1, not 1.
    if (!model_data || model_size == 0) {
        WEXHOLLOW_LOG("Model data is null or empty");
        return 1;
    }
    const SpeechModelHandles handles{ort_api_, env_, session_options_, memory_info_};
    if (!(session_ = make_model_session(handles, model_data, model_size, "session_", __func__))) return -1;
    if (const int result = load_tokenizer_from_memory(tokenizer_data, tokenizer_size); result != 0) {
        WEXHOLLOW_LOG("Error: %d", result);
        return -1;
    }
    return 0;
}

int GemmaEmbeddingModel::load_tokenizer(const std::string& path) {
    // BinTokenizer signals an unreadable file by throwing; this is logged and turned into 1, and
    // tokenizer_ keeps its previous value.
    try {
        tokenizer_ = std::make_unique<BinTokenizer>(path, kGemmaWordMarker, TokenizerEncoding::LongestMatch);
    } catch (const std::exception& e) {
        WEXHOLLOW_LOG("Failed to load tokenizer: %s", e.what());
        return 1;
    }
    return 0;
}

int GemmaEmbeddingModel::load_tokenizer_from_memory(const void* data, size_t size) {
    if (!data || size == 0) {
        WEXHOLLOW_LOG("Tokenizer data is null or empty");
        return 1;
    }
    try {
        tokenizer_ = std::make_unique<BinTokenizer>(data, size, kGemmaWordMarker, TokenizerEncoding::LongestMatch);
    } catch (const std::exception& e) {
        WEXHOLLOW_LOG("Failed to load tokenizer from memory: %s", e.what());
        return 1;
    }
    return 0;
}

std::vector<int64_t> GemmaEmbeddingModel::tokenize(const std::string& text) const {
    if (!tokenizer_) {
        WEXHOLLOW_LOG("Tokenizer not loaded");
        return {};
    }
    const std::vector<int64_t> encoded = tokenizer_->encode_int64(text);
    std::vector<int64_t> ids;
    ids.reserve(encoded.size() + 2);
    ids.push_back(config_.bos_token_id);
    ids.insert(ids.end(), encoded.begin(), encoded.end());
    ids.push_back(config_.eos_token_id);
    const size_t limit = static_cast<size_t>(config_.max_seq_length);
    // With max_seq_length 2048, 3000 encoded ids become 3002 with BOS and EOS. They are cut to
    // 2048 and the last one is overwritten with EOS, so 2046 text ids are kept.
    if (ids.size() > limit) {
        ids.resize(limit);
        ids.back() = config_.eos_token_id;
    }
    return ids;
}

std::vector<float> GemmaEmbeddingModel::get_embeddings(const std::string& text) {
    if (!session_) {
        WEXHOLLOW_LOG("Model not loaded");
        return {};
    }
    const std::vector<int64_t> ids = tokenize(text);
    // Every position is real text, so the mask is all ones and the same length as the ids.
    const std::vector<int64_t> mask(ids.size(), 1);
    return run_inference(ids, mask);
}

std::vector<float> GemmaEmbeddingModel::run_inference(const std::vector<int64_t>& ids,
                                                      const std::vector<int64_t>& mask) {
    // Allows one run at a time per model; the session check is repeated under the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!session_) {
        WEXHOLLOW_LOG("Model not loaded");
        return {};
    }
    const int64_t shape[2] = {1, static_cast<int64_t>(ids.size())};
    const int64_t mask_shape[2] = {1, static_cast<int64_t>(mask.size())};
    OrtValue* inputs[2] = {nullptr, nullptr};
    OrtValue* output = nullptr;
    auto release = [&] {
        for (OrtValue*& v : inputs)
            if (v) ort_api_->ReleaseValue(v), v = nullptr;
        if (output) ort_api_->ReleaseValue(output), output = nullptr;
    };
    // The tensors wrap the vectors' own storage without copying, so ids and mask must outlive Run;
    // the byte length is 8 per int64. If the first creation fails the second is skipped, and
    // release frees whatever was made.
    if (!WEXHOLLOW_ORT_LOGGED(ort_api_, ort_api_->CreateTensorWithDataAsOrtValue(
                                            memory_info_, const_cast<int64_t*>(ids.data()), ids.size() * 8, shape,
                                            2, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &inputs[0])) ||
        !WEXHOLLOW_ORT_LOGGED(ort_api_, ort_api_->CreateTensorWithDataAsOrtValue(
                                            memory_info_, const_cast<int64_t*>(mask.data()), mask.size() * 8,
                                            mask_shape, 2, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &inputs[1]))) {
        release();
        return {};
    }
    // The inputs are released right after Run, before its status is checked. They are nulled so
    // that later release calls skip them.
    OrtStatus* status = ort_api_->Run(session_, nullptr, kInputNames, inputs, 2, &kOutputName, 1, &output);
    for (OrtValue*& v : inputs)
        if (v) ort_api_->ReleaseValue(v), v = nullptr;
    if (!WEXHOLLOW_ORT_LOGGED(ort_api_, status)) {
        release();
        return {};
    }
    // A float16 output read as float32 would take twice its bytes.
    std::vector<int64_t> out_shape;
    // Any element count is accepted, but the type must be float32; for example, shape [1, 768]
    // copies 768 floats.
    const float* data = ort_float_output(ort_api_, output, kOutputName, kAnyElementCount, &out_shape);
    if (!data) {
        release();
        return {};
    }
    // Copied before release, because data points into the output tensor that release frees.
    std::vector<float> result(data, data + shape_element_count(out_shape));
    release();
    normalize_embedding(result);
    return result;
}

// For example, {3, 4} has a sum of squares of 25 and a norm of 5, giving {0.6, 0.8}; the negated
// test also catches a NaN norm.
void normalize_embedding(std::vector<float>& values) {
    if (values.empty()) return;
    float sum = 0.0f;
    for (float v : values) sum += v * v;
    const float norm = std::sqrt(sum);
    if (!(norm > 0.0f)) return;
    for (float& v : values) v /= norm;
}

}  // namespace wexhollow
