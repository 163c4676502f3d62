// The State, the frontend step (samples to feature frames) and the encoder
// step (stable feature frames to memory rows through the adapter).
#include <algorithm>
#include <cstring>

#include "ort-utils/ort_output_check.hpp"
#include "ort-utils/ort_session_names.hpp"
#include "ort-utils/ort_utils.hpp"
#include "wexhollow-streaming-model/wexhollow_streaming_model.hpp"
#include "wexhollow-utils/log_line.hpp"

namespace wexhollow {

namespace {

// A tensor over the caller's storage, not copied. An empty buffer still gets a
// valid address.
OrtValue* wrap(const OrtApi* api, const OrtMemoryInfo* memory, void* data, size_t bytes,
               std::initializer_list<int64_t> shape, ONNXTensorElementDataType type) {
    // Points the tensor at the caller's storage. A null pointer is replaced by a static float so
    // the runtime always gets an address.
    static float empty = 0.0f;
    OrtValue* value = nullptr;
    const std::vector<int64_t> dims(shape);
    if (!WEXHOLLOW_ORT_LOGGED(api, api->CreateTensorWithDataAsOrtValue(memory, data ? data : &empty, bytes,
                                                                       dims.data(), dims.size(), type, &value)))
        return nullptr;
    return value;
}

constexpr auto kFloatTensor = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
constexpr auto kInt64 = ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;

}  // namespace

// Gives the State zero-filled carried samples and convolution contexts sized from c, and zeroes
// every counter. It empties the features, the memory and both caches and marks cross K/V invalid.
// process_audio_chunk rejects a State whose buffer sizes do not match the configuration it runs
// with.
void WexhollowStreamingModel::State::reset(const StreamingConfig& c) {
    sample_buffer.assign(kCarriedSamples, 0.0f);
    conv1_buffer.assign(static_cast<size_t>(std::max(c.d_model_frontend, 0)) * kConvContext, 0.0f);
    conv2_buffer.assign(static_cast<size_t>(std::max(c.c1, 0)) * kConvContext, 0.0f);
    sample_len = frame_count = pos_offset = 0;
    total_features = encoder_frames_emitted = memory_len = self_len = cross_len = 0;
    features.clear();
    memory.clear();
    k_self.clear();
    v_self.clear();
    k_cross.clear();
    v_cross.clear();
    cross_kv_valid = false;
}

// The State is sized from the configuration current at this call, so it should be created after
// the configuration is loaded.
std::unique_ptr<WexhollowStreamingModel::State> WexhollowStreamingModel::create_state() const {
    auto state = std::make_unique<State>();
    state->reset(config);
    return state;
}

// Runs the frontend on one chunk together with the carried samples, the convolution contexts and
// the two counters. New feature frames are appended to state->features, and the carried values are
// replaced by the frontend's outputs. An empty chunk reports 0 frames without running anything.
// out_frames may be null.
int WexhollowStreamingModel::process_audio_chunk(State* state, const float* audio, uint64_t chunk_len,
                                                 int32_t* out_frames) {
    if (!state) {
        WEXHOLLOW_LOG("State is null");
        return 1;
    }
    if (chunk_len == 0) {
        if (out_frames) *out_frames = 0;
        return 0;
    }
    if (!audio) {
        WEXHOLLOW_LOG("Audio chunk is null but chunk_len > 0");
        return 1;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (!frontend_session) {
        WEXHOLLOW_LOG("The frontend is not loaded");
        return 1;
    }
    const size_t conv1_size = static_cast<size_t>(config.d_model_frontend) * kConvContext;
    const size_t conv2_size = static_cast<size_t>(config.c1) * kConvContext;
    if (state->sample_buffer.size() != kCarriedSamples || state->conv1_buffer.size() != conv1_size ||
        state->conv2_buffer.size() != conv2_size) {
        WEXHOLLOW_LOG("State was not reset with this model's configuration");
        return 1;
    }
    // Copied so the input tensor can point at mutable storage owned by this call.
    std::vector<float> samples(audio, audio + chunk_len);
    // Split weights follow the six fixed inputs. Their names are pushed in the same order, so
    // names[i] labels inputs[i].
    const size_t extra = frontend_split_weights.size();
    std::vector<const char*> names = {"audio_chunk", "sample_buffer", "sample_len", "conv1_buffer", "conv2_buffer",
                                      "frame_count"};
    OrtValueList inputs(ort_api, 6 + extra);
    inputs[0] = wrap(ort_api, memory_info, samples.data(), samples.size() * sizeof(float),
                     {1, static_cast<int64_t>(chunk_len)}, kFloatTensor);
    inputs[1] = wrap(ort_api, memory_info, state->sample_buffer.data(), kCarriedSamples * sizeof(float),
                     {1, static_cast<int64_t>(kCarriedSamples)}, kFloatTensor);
    // sample_len and frame_count are wrapped in place as single int64 values. The run reads them
    // directly from the State.
    inputs[2] = wrap(ort_api, memory_info, &state->sample_len, sizeof(int64_t), {1}, kInt64);
    inputs[3] = wrap(ort_api, memory_info, state->conv1_buffer.data(), conv1_size * sizeof(float),
                     {1, config.d_model_frontend, static_cast<int64_t>(kConvContext)}, kFloatTensor);
    inputs[4] = wrap(ort_api, memory_info, state->conv2_buffer.data(), conv2_size * sizeof(float),
                     {1, config.c1, static_cast<int64_t>(kConvContext)}, kFloatTensor);
    inputs[5] = wrap(ort_api, memory_info, &state->frame_count, sizeof(int64_t), {1}, kInt64);
    for (size_t i = 0; i < extra; ++i) {
        FrontendSplitWeight& w = frontend_split_weights[i];
        OrtValue* value = nullptr;
        static float empty = 0.0f;
        if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->CreateTensorWithDataAsOrtValue(
                                               memory_info, w.data.empty() ? &empty : w.data.data(),
                                               w.data.size() * sizeof(float), w.shape.data(), w.shape.size(),
                                               kFloatTensor, &value)))
            return -1;
        inputs[6 + i] = value;
        names.push_back(w.name.c_str());
    }
    // Only the fixed inputs need checking here, because a failed extra input already returned -1
    // inside the loop.
    for (size_t i = 0; i < 6; ++i)
        if (!inputs[i]) return -1;
    const char* output_names[] = {"features",         "sample_buffer_out", "sample_len_out",
                                  "conv1_buffer_out", "conv2_buffer_out",  "frame_count_out"};
    OrtValueList outputs(ort_api, 6);
    if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_run(ort_api, frontend_session, names.data(), inputs.cdata(),
                                               inputs.size(), output_names, 6, outputs.data(), "frontend_session",
                                               log_ort_run)))
        return 1;
    inputs.release();

    // Every output is checked before any is copied, so a bad one leaves the State whole.
    int failure = 0;
    std::vector<int64_t> shape;
    const float* features = ort_float_output(ort_api, outputs[0], "features", kAnyElementCount, &shape, &failure);
    if (!features) return failure;
    // n may be 0 when the chunk completes no frame.
    if (shape.size() != 3 || shape[0] != 1 || shape[2] != config.encoder_dim) {
        WEXHOLLOW_LOG("Output features must be [1, n, %d], got %zu dimensions", config.encoder_dim, shape.size());
        return 1;
    }
    const int64_t n = shape[1];
    const float* samples_out = ort_float_output(ort_api, outputs[1], "sample_buffer_out", kCarriedSamples, nullptr,
                                                &failure);
    if (!samples_out) return failure;
    const auto* sample_len = static_cast<const int64_t*>(
        ort_checked_output(ort_api, outputs[2], "sample_len_out", kInt64, 1, nullptr, &failure));
    if (!sample_len) return failure;
    const float* conv1 = ort_float_output(ort_api, outputs[3], "conv1_buffer_out", conv1_size, nullptr, &failure);
    if (!conv1) return failure;
    const float* conv2 = ort_float_output(ort_api, outputs[4], "conv2_buffer_out", conv2_size, nullptr, &failure);
    if (!conv2) return failure;
    const auto* frame_count = static_cast<const int64_t*>(
        ort_checked_output(ort_api, outputs[5], "frame_count_out", kInt64, 1, nullptr, &failure));
    if (!frame_count) return failure;

    // For example, encoder_dim 80 and n 3 append 240 floats and add 3 to total_features.
    if (n > 0) {
        state->features.insert(state->features.end(), features,
                               features + static_cast<size_t>(n) * static_cast<size_t>(config.encoder_dim));
        state->total_features += static_cast<int32_t>(n);
    }
    // The carried state is replaced only now, after every output has passed its checks.
    std::copy(samples_out, samples_out + kCarriedSamples, state->sample_buffer.begin());
    state->sample_len = *sample_len;
    std::copy(conv1, conv1 + conv1_size, state->conv1_buffer.begin());
    std::copy(conv2, conv2 + conv2_size, state->conv2_buffer.begin());
    state->frame_count = *frame_count;
    if (out_frames) *out_frames = static_cast<int32_t>(n);
    return 0;
}

// Moves feature frames that are no longer within the lookahead into memory: encoder, then adapter,
// then append. For example, total 100, lookahead 12 and emitted 80 give stable 88 and 8 new
// frames. With depth 4 the window starts at 80 - 64 = 16 and covers frames 16 to 99. Encoder rows
// 64 to 71 are kept, which is start_idx 64 with 8 new frames. is_final takes every frame as
// stable.
int WexhollowStreamingModel::encode(State* state, bool is_final, int32_t* out_new_frames) {
    if (!state) {
        WEXHOLLOW_LOG("State is null");
        return 1;
    }
    if (log_ort_run)
        WEXHOLLOW_LOG("streaming encode: total_features=%d, encoder_frames_emitted=%d, memory_len=%d, is_final=%d",
                      state->total_features, state->encoder_frames_emitted, state->memory_len, is_final ? 1 : 0);
    if (state->total_features == 0) {
        if (out_new_frames) *out_new_frames = 0;
        return 0;
    }
    const int32_t stable_count =
        is_final ? state->total_features : std::max(0, state->total_features - config.total_lookahead);
    const int32_t new_frames = stable_count - state->encoder_frames_emitted;
    if (log_ort_run) WEXHOLLOW_LOG("streaming encode: stable_count=%d, new_frames=%d", stable_count, new_frames);
    if (new_frames <= 0) {
        if (out_new_frames) *out_new_frames = 0;
        return 0;
    }
    // The window runs to total_features, including the unstable lookahead frames, so the newest
    // stable frames see right context. It also reaches back up to 16 * depth frames for left
    // context.
    const int32_t window_start = std::max(0, state->encoder_frames_emitted - 16 * config.depth);
    const int32_t window_size = state->total_features - window_start;
    if (log_ort_run) WEXHOLLOW_LOG("streaming encode: window_start=%d, window_size=%d", window_start, window_size);

    // Locked only after the counts are computed, so the early returns above never take the mutex.
    std::lock_guard<std::mutex> lock(mutex);
    if (!encoder_session || !adapter_session) {
        WEXHOLLOW_LOG("The encoder is not loaded");
        return 1;
    }
    const size_t width = static_cast<size_t>(config.encoder_dim);
    std::vector<float> rows;
    {
        OrtValueList input(ort_api, 1);
        input[0] = wrap(ort_api, memory_info, state->features.data() + static_cast<size_t>(window_start) * width,
                        static_cast<size_t>(window_size) * width * sizeof(float), {1, window_size, config.encoder_dim},
                        kFloatTensor);
        if (!input[0]) return -1;
        const char* in_name = "features";
        const char* out_name = "encoded";
        OrtValueList output(ort_api, 1);
        if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_run(ort_api, encoder_session, &in_name, input.cdata(), 1, &out_name,
                                                   1, output.data(), "encoder_session", log_ort_run)))
            return 1;
        input.release();
        int failure = 0;
        std::vector<int64_t> shape;
        const float* encoded = ort_float_output(ort_api, output[0], "encoded", kAnyElementCount, &shape, &failure);
        if (!encoded) return failure;
        if (shape.size() != 3 || shape[0] != 1 || shape[2] != config.encoder_dim) {
            WEXHOLLOW_LOG("Output encoded must be [1, frames, %d], got %zu dimensions", config.encoder_dim,
                          shape.size());
            return 1;
        }
        const int64_t frames = shape[1];
        const int32_t start_idx = state->encoder_frames_emitted - window_start;
        // The encoder must return one row per window frame, at least through the last new frame.
        // Otherwise nothing is kept and the State is unchanged.
        if (start_idx < 0 || start_idx + new_frames > frames) {
            WEXHOLLOW_LOG("Encoder window misaligned: start_idx=%d, new_frames=%d, total=%d", start_idx, new_frames,
                          static_cast<int>(frames));
            return 1;
        }
        // Copied because the encoder output is freed when this block ends.
        rows.assign(encoded + static_cast<size_t>(start_idx) * width,
                    encoded + static_cast<size_t>(start_idx + new_frames) * width);
    }
    const char* adapter_inputs[] = {"encoded", "pos_offset"};
    OrtValueList inputs(ort_api, 2);
    inputs[0] = wrap(ort_api, memory_info, rows.data(), rows.size() * sizeof(float),
                     {1, new_frames, config.encoder_dim}, kFloatTensor);
    // pos_offset starts at 0 in reset and grows by new_frames alongside memory_len, so it gives
    // the absolute position of the first new row.
    inputs[1] = wrap(ort_api, memory_info, &state->pos_offset, sizeof(int64_t), {1}, kInt64);
    if (!inputs[0] || !inputs[1]) return -1;
    const char* out_name = "memory";
    OrtValueList output(ort_api, 1);
    if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_run(ort_api, adapter_session, adapter_inputs, inputs.cdata(), 2, &out_name,
                                               1, output.data(), "adapter_session", log_ort_run)))
        return 1;
    inputs.release();
    // The adapter must produce exactly decoder_dim values per new frame.
    const size_t memory_values = static_cast<size_t>(new_frames) * static_cast<size_t>(config.decoder_dim);
    int failure = 0;
    const float* memory = ort_float_output(ort_api, output[0], "memory", memory_values, nullptr, &failure);
    if (!memory) return failure;
    state->memory.insert(state->memory.end(), memory, memory + memory_values);
    state->memory_len += new_frames;
    if (log_ort_run) WEXHOLLOW_LOG("streaming encode: memory_len_after=%d", state->memory_len);
    // Memory has grown, so the cached cross K/V no longer covers it. The next decode recomputes
    // it. The self cache is kept.
    state->cross_kv_valid = false;
    state->encoder_frames_emitted = stable_count;
    state->pos_offset += new_frames;
    if (out_new_frames) *out_new_frames = new_frames;
    return 0;
}

}  // namespace wexhollow
