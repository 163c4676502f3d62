#pragma once
// The streaming speech-to-text model: five sessions (frontend, encoder,
// adapter, cross K/V, decoder with K/V cache) over one utterance's State.
// 16 kHz audio fed in blocks becomes feature frames, stable frames become
// memory rows, and the memory is decoded greedily into tokens, optionally
// checking a previous hypothesis in one run and biased by key terms.
//
// The model mutex serialises every session run; a State belongs to one caller
// and is used by one step at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bin-tokenizer/bin_tokenizer.hpp"
#include "keyterm-trie/keyterm_trie.hpp"
#include "ort-utils/speech_model_setup.hpp"
#include "ort-utils/split_weights.hpp"
#include "ort-utils/wexhollow_ort_allocator.hpp"

namespace wexhollow {

// One output of a split frontend's weights graph, fed to every frontend run.
using FrontendSplitWeight = SplitWeightTensor;

struct StreamingConfig {
    int32_t encoder_dim = 0;
    int32_t decoder_dim = 0;
    int32_t depth = 0;
    int32_t nheads = 0;
    int32_t head_dim = 0;
    int32_t vocab_size = 0;
    int32_t bos_id = 0;
    int32_t eos_id = 0;
    int32_t frame_len = 0;  // kept, not used
    int32_t total_lookahead = 0;
    int32_t d_model_frontend = 0;
    int32_t c1 = 0;
    int32_t c2 = 0;  // kept, not used
    int32_t max_seq_len = 0;
};

inline constexpr int32_t kDefaultMaxSeqLen = 448;
inline constexpr size_t kCarriedSamples = 79;
inline constexpr size_t kConvContext = 4;

// The integer after "<key>": in the text (no JSON parsing): blanks and tabs
// skipped, an optional minus, the digits in wrapping 32-bit arithmetic; 0 when
// the key or the digits are missing.
int32_t read_streaming_config_value(const std::string& text, const char* key);

class WexhollowStreamingModel {
public:
    struct State {
        std::vector<float> sample_buffer;
        int64_t sample_len = 0;
        std::vector<float> conv1_buffer;
        std::vector<float> conv2_buffer;
        int64_t frame_count = 0;
        std::vector<float> features;  // total_features x encoder_dim
        int32_t total_features = 0;
        int32_t encoder_frames_emitted = 0;
        int64_t pos_offset = 0;
        std::vector<float> memory;  // memory_len x decoder_dim
        int32_t memory_len = 0;
        std::vector<float> k_self;  // depth x 1 x nheads x self_len x head_dim
        std::vector<float> v_self;
        int32_t self_len = 0;
        std::vector<float> k_cross;  // depth x 1 x nheads x cross_len x head_dim
        std::vector<float> v_cross;
        int32_t cross_len = 0;
        bool cross_kv_valid = false;

        // The start of an utterance: zeroed carried buffers, everything empty.
        void reset(const StreamingConfig& config);
    };

    // Runtime errors are logged and the loads then fail; a runtime that cannot
    // be loaded at all throws OrtUnavailable.
    WexhollowStreamingModel(bool log_ort_run, const std::vector<std::string>& ort_providers,
                            const std::string& coreml_cache_dir);
    ~WexhollowStreamingModel();
    WexhollowStreamingModel(const WexhollowStreamingModel&) = delete;
    WexhollowStreamingModel& operator=(const WexhollowStreamingModel&) = delete;

    // 0 loaded, 1 null folder, -1 anything else; the tokenizer's exceptions
    // pass through. model_arch is not read.
    int load(const char* model_dir, const char* tokenizer_path, int model_arch);
    // The model bytes are used in place and must outlive the model; the
    // weights and tokenizer bytes are read during the call only.
    int load_from_memory(const void* frontend_data, size_t frontend_size, const void* encoder_data,
                         size_t encoder_size, const void* adapter_data, size_t adapter_size,
                         const void* cross_kv_data, size_t cross_kv_size, const void* decoder_data,
                         size_t decoder_size, const void* tokenizer_data, size_t tokenizer_size,
                         const StreamingConfig& config, int model_arch, const void* frontend_weights_data,
                         size_t frontend_weights_size);
    int load_config(const char* path);
    int load_config_from_string(const std::string& text);
    int collect_frontend_split_weights(OrtSession* weights_session);
    int load_frontend_split_weights_from_path(const char* path);
    int load_frontend_split_weights_from_memory(const void* data, size_t size);
    // The new decoder is made and checked first; a failure keeps the old one.
    int replace_decoder_kv_from_path(const char* path);
    // Installs a decoder session made elsewhere (through this model's
    // handles), after checking its outputs; on failure it is released and the
    // old one kept.
    int replace_decoder_kv_session(OrtSession* session);
    std::vector<int32_t> tokenize(const std::string& text) const;

    std::unique_ptr<State> create_state() const;
    // 0, 1 (bad argument, failed run, output of the wrong size) or -1.
    int process_audio_chunk(State* state, const float* audio, uint64_t chunk_len, int32_t* out_frames);
    int encode(State* state, bool is_final, int32_t* out_new_frames);

    int compute_cross_kv(State* state);
    int run_decoder_with_cross_kv(State* state, const std::vector<int64_t>& tokens, std::vector<float>& logits);
    int decode_step(State* state, int32_t token, float* logits);
    int decode_tokens(State* state, const int32_t* tokens, int32_t count, float* logits);
    // *out_tokens is malloc'ed (free it with free()), null when no token came.
    int decode_full(State* state, const int32_t* previous, int32_t previous_count, int32_t** out_tokens,
                    int32_t* out_count, KeytermTrie* matcher);
    void reset_decoder(State* state);
    std::string detokenize(const std::vector<int64_t>& tokens) const;

    // Empties the attention record (the reader's step).
    void clear_attention();

    const OrtApi* ort_api = nullptr;
    OrtEnv* env = nullptr;
    OrtSessionOptions* session_options = nullptr;
    OrtMemoryInfo* memory_info = nullptr;
    std::unique_ptr<WexhollowOrtAllocator> allocator;
    OrtSession* frontend_session = nullptr;
    OrtSession* encoder_session = nullptr;
    OrtSession* adapter_session = nullptr;
    OrtSession* cross_kv_session = nullptr;
    OrtSession* decoder_kv_session = nullptr;
    std::unique_ptr<BinTokenizer> tokenizer;
    std::mutex mutex;
    StreamingConfig config;
    bool log_ort_run = false;
    // Per position fed to the decoder, in order: layers x heads rows of
    // attention_frames weights; attention_blocks counts layers per position.
    std::vector<float> attention_weights;
    int32_t attention_heads = 0;
    int32_t attention_frames = 0;
    int32_t attention_blocks = 0;
    std::vector<FrontendSplitWeight> frontend_split_weights;

private:
    SpeechModelHandles handles() const { return {ort_api, env, session_options, memory_info}; }
    bool install_decoder(OrtSession* session, const char* function);
    int greedy_choice(float* row, KeytermTrie* matcher) const;
    // Computes the cross keys and values when the memory changed since.
    int prepare_cross_kv(State* state);
    void end_of_sequence_row(float* row) const;

    std::vector<std::string> decoder_output_names_;
};

}  // namespace wexhollow
