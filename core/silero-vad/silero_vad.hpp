#pragma once
// The Silero voice activity network, compiled into the library and run through
// ONNX Runtime. One runner serves any number of audio streams: each stream
// keeps its recurrent state and audio context in its own SileroVadState.
//
// Nothing here throws on a model failure: the reason is printed on standard
// error and the caller's probability and state are left as they were.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include <onnxruntime_c_api.h>

namespace wexhollow {

// The network's recurrent state and the tail of its previous input.
struct SileroVadState {
    static constexpr size_t kStateLength = 256;   // [2, 1, 128]
    static constexpr size_t kContextLength = 64;  // samples before the window
    std::array<float, kStateLength> state{};
    std::array<float, kContextLength> context{};

    void reset() {
        state.fill(0.0f);
        context.fill(0.0f);
    }
};

class SileroVAD {
public:
    // The built-in network.
    SileroVAD(int32_t sample_rate, int32_t window_ms, float threshold);
    // Another ORT-format graph with the same interface; the bytes must outlive
    // the runner.
    SileroVAD(int32_t sample_rate, int32_t window_ms, float threshold, const void* model_data, size_t model_size);
    ~SileroVAD();
    SileroVAD(const SileroVAD&) = delete;
    SileroVAD& operator=(const SileroVAD&) = delete;

    // Scores one step of at most window_samples() samples (a shorter one is
    // padded with zeros) and advances the state. Not safe for concurrent use.
    // is_speech_out is 1 when the probability is at least the threshold.
    void predict(const float* chunk, size_t count, SileroVadState& state, float* probability_out,
                 int* is_speech_out);

    int32_t window_samples() const { return window_samples_; }
    int32_t input_samples() const { return input_samples_; }
    bool has_session() const { return session_ != nullptr; }

private:
    void init_onnx_env();
    void create_session(const void* model_data, size_t model_size);

    const OrtApi* api_ = nullptr;
    OrtEnv* env_ = nullptr;
    OrtSessionOptions* options_ = nullptr;
    OrtSession* session_ = nullptr;
    OrtAllocator* allocator_ = nullptr;
    OrtMemoryInfo* memory_info_ = nullptr;

    int32_t window_samples_ = 0;
    int32_t input_samples_ = 0;
    int32_t samples_per_ms_ = 0;
    int64_t sample_rate_ = 0;
    std::array<int64_t, 2> input_shape_{};
    std::array<int64_t, 3> state_shape_{2, 1, 128};
    float threshold_ = 0.5f;
    std::vector<float> input_;  // context, then the window
};

// The built-in network in ORT format (generated at build time).
extern const unsigned char silero_vad_model_data[];
extern const size_t silero_vad_model_size;

// The process's one runner (16 kHz, 32 ms, 0.5), made on first use from the
// built-in network, thread-safely, and never destroyed.
SileroVAD& shared_silero_vad();
// Held by every caller of the shared runner for the length of one predict.
std::mutex& shared_silero_vad_mutex();

// For tests: the graph the shared runner is made from, given before it is
// made. False (and nothing changes) once it exists. The bytes must live as
// long as the process.
bool set_shared_silero_vad_model(const void* model_data, size_t model_size);

}  // namespace wexhollow
