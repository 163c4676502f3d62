#pragma once
// The non-streaming speech-to-text model: an encoder over a whole buffer of
// 16 kHz audio and a merged decoder with its key/value cache, decoded
// greedily one token per run; optionally a decoder that also reports its
// cross-attention, or a separate alignment model, for word timestamps.
//
// No lock: its owner (the transcriber) calls it from one thread at a time and
// computes a transcription's word timestamps before the next transcription.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bin-tokenizer/bin_tokenizer.hpp"
#include "ort-utils/speech_model_setup.hpp"
#include "ort-utils/wexhollow_ort_allocator.hpp"
#include "word-timestamps/word_timestamps.hpp"

namespace wexhollow {

enum WexhollowModelArch : int32_t {
    WEXHOLLOW_MODEL_ARCH_TINY = 0,
    WEXHOLLOW_MODEL_ARCH_BASE = 1,
};

inline constexpr int64_t kStartToken = 1;
inline constexpr int64_t kEndToken = 2;

class WexhollowModel {
public:
    // Runtime errors are logged and the loads then fail; a runtime that cannot
    // be loaded at all throws OrtUnavailable.
    WexhollowModel(bool log_ort_run, float max_tokens_per_second, const std::vector<std::string>& ort_providers,
                   const std::string& coreml_cache_dir);
    ~WexhollowModel();
    WexhollowModel(const WexhollowModel&) = delete;
    WexhollowModel& operator=(const WexhollowModel&) = delete;

    // 0, or -1; the tokenizer's exceptions pass through.
    int load(const char* encoder_path, const char* decoder_path, const char* tokenizer_path, int model_arch);
    // The model bytes are used in place: they must outlive the model.
    int load_from_memory(const void* encoder_data, size_t encoder_size, const void* decoder_data,
                         size_t decoder_size, const void* tokenizer_data, size_t tokenizer_size, int model_arch);
    int load_alignment_model(const char* path);
    int load_alignment_model_from_memory(const void* data, size_t size);
    // The new decoder is made first; a failure keeps the old one.
    int replace_decoder_from_path(const char* path);
    // Installs a decoder session made elsewhere through this model's handles
    // (the transcriber's in-memory replacement); null keeps the old one.
    int replace_decoder_session(OrtSession* session);
    int set_model_options_from_arch(int model_arch);

    // *text points into last_text until the next call; null on failure.
    // 0, 1 (bad argument or model) or -1 (runtime failure).
    int transcribe(const float* samples, size_t count, const char** text);
    int transcribe_wav(const char* path, const char** text);
    // Times the words of the last transcription within `duration` seconds.
    // 0 filled, 1 nothing to align or the alignment failed, -1 a runtime error.
    int compute_word_timestamps(float duration, std::vector<TranscriberWord>& words);

    const OrtApi* ort_api = nullptr;
    OrtEnv* env = nullptr;
    OrtSessionOptions* session_options = nullptr;
    OrtMemoryInfo* memory_info = nullptr;
    std::unique_ptr<WexhollowOrtAllocator> allocator;
    OrtSession* encoder_session = nullptr;
    OrtSession* decoder_session = nullptr;
    OrtSession* alignment_session = nullptr;
    std::unique_ptr<BinTokenizer> tokenizer;
    int32_t num_layers = 0;
    int32_t num_heads = 0;
    int32_t head_dim = 0;
    int32_t hidden_size = 0;
    float max_tokens_per_second = 6.5f;
    bool log_ort_run = false;

    std::string last_text;
    std::vector<int64_t> last_tokens;
    std::vector<float> encoder_hidden_states;
    int32_t encoder_frames = 0;
    int32_t encoder_hidden_size = 0;
    std::vector<float> cross_attention;
    int32_t cross_attention_heads = 0;
    int32_t cross_attention_frames = 0;
    int32_t cross_attention_blocks = 0;

private:
    SpeechModelHandles handles() const { return {ort_api, env, session_options, memory_info}; }
    int load_tokenizer(std::unique_ptr<BinTokenizer> made);
    int align(float duration, const float* weights, int32_t layers, int32_t heads, int32_t tokens, int32_t frames,
              std::vector<TranscriberWord>& words) const;
};

// Blocks that lie run by run and, within a run, layer by layer (heads x
// frames each) in the layers x heads x runs x frames order of the aligner.
std::vector<float> arrange_cross_attention(const std::vector<float>& blocks, int32_t layers, int32_t heads,
                                           int32_t runs, int32_t frames);

// ceil(count / 16000 x per_second) as an int, saturating: NaN gives 0.
int32_t token_cap(size_t sample_count, float per_second);

}  // namespace wexhollow
