/*
 * Sets up the speech model's runtime handles, loads its encoder, decoder and tokenizer from files
 * or from memory, and installs alignment or replacement decoder sessions. The constructor takes
 * the shared runtime handles. load or load_from_memory must then run before transcription: it sets
 * the layer and head sizes from the architecture, then makes the encoder and decoder sessions,
 * then the tokenizer. token_cap turns an audio length into the decoder's step limit.
 */
#include "wexhollow-model/wexhollow_model.hpp"

#include <cmath>
#include <cstdint>

#include "wexhollow-utils/log_line.hpp"

namespace wexhollow {

namespace {

constexpr const char* kWordMarker = "\xE2\x96\x81";

struct Architecture {
    int32_t layers, heads, head_dim;
};
// The row index is the architecture value: TINY (0) picks 6 layers, 8 heads and 36 per head; BASE
// (1) picks 8, 8 and 52.
constexpr Architecture kArchitectures[] = {{6, 8, 36}, {8, 8, 52}};

}  // namespace

WexhollowModel::WexhollowModel(bool log_run, float tokens_per_second, const std::vector<std::string>& ort_providers,
                               const std::string& coreml_cache_dir)
    : max_tokens_per_second(tokens_per_second), log_ort_run(log_run) {
    const SpeechModelHandles h = create_speech_model_handles("WexhollowModel", ort_providers, coreml_cache_dir);
    // handles() later rebuilds this same bundle for every session, so all sessions share one
    // environment and one option set.
    ort_api = h.ort_api, env = h.env, session_options = h.session_options, memory_info = h.memory_info;
    allocator = std::make_unique<WexhollowOrtAllocator>(memory_info);
}

WexhollowModel::~WexhollowModel() {
    // Sessions are released first, because they were made from the env and options that are
    // released last.
    if (encoder_session) ort_api->ReleaseSession(encoder_session);
    if (decoder_session) ort_api->ReleaseSession(decoder_session);
    if (alignment_session) ort_api->ReleaseSession(alignment_session);
    // The allocator was built over memory_info, so it goes before the handles are released.
    allocator.reset();
    tokenizer.reset();
    SpeechModelHandles h = handles();
    release_speech_model_handles(h);
}

int WexhollowModel::set_model_options_from_arch(int model_arch) {
    // This check runs before kArchitectures is indexed, because the table has only rows 0 and 1.
    if (model_arch != WEXHOLLOW_MODEL_ARCH_TINY && model_arch != WEXHOLLOW_MODEL_ARCH_BASE) {
        WEXHOLLOW_LOG("Invalid model architecture: %d, must be WEXHOLLOW_MODEL_ARCH_TINY (0) or "
                      "WEXHOLLOW_MODEL_ARCH_BASE (1)",
                      model_arch);
        return 1;
    }
    const Architecture& a = kArchitectures[model_arch];
    num_layers = a.layers;
    num_heads = a.heads;
    head_dim = a.head_dim;
    // Worked: TINY gives 8 x 36 = 288, and BASE gives 8 x 52 = 416.
    hidden_size = a.heads * a.head_dim;
    return 0;
}

int WexhollowModel::load_tokenizer(std::unique_ptr<BinTokenizer> made) {
    tokenizer = std::move(made);
    // The pointer is stored before the check, so a null leaves the model without a tokenizer, and
    // transcribe then reports that the model is not loaded.
    if (!tokenizer) {
        WEXHOLLOW_LOG("Error: tokenizer is nullptr");
        return -1;
    }
    return 0;
}

int WexhollowModel::load(const char* encoder_path, const char* decoder_path, const char* tokenizer_path,
                         int model_arch) {
    // The sizes come first because transcribe later checks the decoder's input count against
    // num_layers.
    if (const int code = set_model_options_from_arch(model_arch); code != 0) {
        WEXHOLLOW_LOG("Error: %d", code);
        return -1;
    }
    // A failed encoder returns before the decoder is tried. A failed decoder leaves the new
    // encoder set, and the destructor releases it.
    if (!(encoder_session = make_model_session(handles(), encoder_path, "encoder_session", __func__))) return -1;
    if (!(decoder_session = make_model_session(handles(), decoder_path, "decoder_session", __func__))) return -1;
    return load_tokenizer(std::make_unique<BinTokenizer>(std::string(tokenizer_path ? tokenizer_path : ""),
                                                         kWordMarker, TokenizerEncoding::LongestMatch));
}

int WexhollowModel::load_from_memory(const void* encoder_data, size_t encoder_size, const void* decoder_data,
                                     size_t decoder_size, const void* tokenizer_data, size_t tokenizer_size,
                                     int model_arch) {
    if (const int code = set_model_options_from_arch(model_arch); code != 0) {
        WEXHOLLOW_LOG("Error: %d", code);
        return -1;
    }
    if (!(encoder_session = make_model_session(handles(), encoder_data, encoder_size, "encoder_session", __func__)))
        return -1;
    if (!(decoder_session = make_model_session(handles(), decoder_data, decoder_size, "decoder_session", __func__)))
        return -1;
    return load_tokenizer(
        std::make_unique<BinTokenizer>(tokenizer_data, tokenizer_size, kWordMarker, TokenizerEncoding::LongestMatch));
}

int WexhollowModel::load_alignment_model(const char* path) {
    // The old session goes before the new one is made, so a failed load leaves none. Transcribe
    // then stops keeping encoder states and collects cross-attention instead.
    if (alignment_session) {
        ort_api->ReleaseSession(alignment_session);
        alignment_session = nullptr;
    }
    alignment_session = make_model_session(handles(), path, "alignment_session", __func__);
    return alignment_session ? 0 : -1;
}

int WexhollowModel::load_alignment_model_from_memory(const void* data, size_t size) {
    alignment_session = make_model_session(handles(), data, size, "alignment_session", __func__);
    return alignment_session ? 0 : -1;
}

int WexhollowModel::replace_decoder_from_path(const char* path) {
    // Made before the old one goes: a bad replacement must not leave a model
    // that loaded but can no longer decode.
    OrtSession* made = make_model_session(handles(), path, "decoder_session", __func__);
    if (!made) return -1;
    if (decoder_session) ort_api->ReleaseSession(decoder_session);
    decoder_session = made;
    return 0;
}

int WexhollowModel::replace_decoder_session(OrtSession* session) {
    if (!session) {
        WEXHOLLOW_LOG("Error: decoder_session is nullptr");
        return -1;
    }
    // The model now owns the session: it is released on the next replacement or in the destructor.
    if (decoder_session) ort_api->ReleaseSession(decoder_session);
    decoder_session = session;
    return 0;
}

int32_t token_cap(size_t sample_count, float per_second) {
    // Samples at 16 kHz become seconds, times the rate, rounded up. For example, 24000 samples at
    // 6.5 give 1.5 x 6.5 = 9.75, so the cap is 10.
    const float cap = std::ceil(static_cast<float>(sample_count) / 16000.0f * per_second);
    if (std::isnan(cap)) return 0;
    // 2147483647.0f rounds up to 2^31 as a float, so anything from there up is clamped instead of
    // being converted out of range.
    if (cap >= 2147483647.0f) return INT32_MAX;
    if (cap <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(cap);
}

}  // namespace wexhollow
