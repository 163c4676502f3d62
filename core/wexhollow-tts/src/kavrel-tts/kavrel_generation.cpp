// One prompt's frames: the prompt embedding and prefill, the backbone and
// latent steps, Mimi decoding, and the frame loop with its worker step.
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <stdexcept>

#include "wexhollow-tts/src/kavrel-tts/kavrel_prompt_planner.hpp"
#include "wexhollow-tts/src/kavrel-tts/kavrel_tts_impl.hpp"
#include "wexhollow-tts/src/output_level.hpp"

namespace wexhollow_tts {
namespace {

// The tensor views the caller's buffer instead of copying it, so the data must stay alive for as
// long as the run uses the tensor.
Ort::Value float_tensor(const Ort::MemoryInfo& memory, const float* data, size_t count,
                        std::initializer_list<int64_t> shape) {
    return Ort::Value::tensor(memory, const_cast<float*>(data), count * sizeof(float), shape.begin(), shape.size(),
                              ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
}

// The tensor's memory belongs to the allocator, so it can outlive any local buffer; this is used
// for caches that are carried from step to step.
Ort::Value allocate_float_tensor(OrtAllocator* allocator, const std::vector<int64_t>& shape) {
    OrtValue* value = nullptr;
    Ort::throw_on_error(wexhollow::ort_api().CreateTensorAsOrtValue(allocator, shape.data(), shape.size(),
                                                                     ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value));
    return Ort::Value(value);
}

// Each cache starts with zero positions, so the first run sees no past. Callers pass twice their
// layer count.
std::vector<Ort::Value> empty_caches(OrtAllocator* allocator, int32_t count, int32_t heads, int32_t head_dim) {
    std::vector<Ort::Value> caches;
    caches.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) caches.push_back(allocate_float_tensor(allocator, {1, heads, 0, head_dim}));
    return caches;
}

std::string output_label(const KavrelGraph& graph, size_t index) {
    return graph.label + " output " + std::to_string(index);
}

// The frame cap is ceil((tokens / 3 + 2) * frame_rate); for example 30 tokens at 12.5 fps give (10
// + 2) * 12.5 = 150 frames.
int32_t frame_limit(size_t tokens, double frame_rate) {
    const double frames = std::ceil((static_cast<double>(tokens) / 3.0 + 2.0) * frame_rate);
    // An unbounded frame rate must not make the conversion undefined.
    if (!(frames >= static_cast<double>(std::numeric_limits<int32_t>::min())))
        return frames > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    // A result of NaN or one below the int32 range takes the branch above and gives int32 min,
    // which ends the prompt after its first frame. An infinite result is clamped here to int32
    // max.
    if (frames > static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(frames);
}

}  // namespace

// Type and size are checked before the raw pointer is handed out. The pointer is only valid while
// value lives.
const float* kavrel_float_output(const Ort::Value& value, size_t count, const KavrelGraph& graph, size_t index) {
    if (value.element_type() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        throw std::runtime_error("KavrelTTS: " + output_label(graph, index) + " is not float32");
    if (value.element_count() < count)
        throw std::runtime_error("KavrelTTS: " + output_label(graph, index) + " holds " +
                                 std::to_string(value.element_count()) + " values, fewer than the " +
                                 std::to_string(count) + " model.json asks for");
    return static_cast<const float*>(value.mutable_data());
}

// Copies the last count positions of every head into a new tensor. For example, with 300 positions
// and count 250, each head's copy starts 50 * width floats into that head. With fewer positions
// than count, everything is copied.
Ort::Value keep_last_positions(const Ort::Value& cache, int64_t count, OrtAllocator* allocator,
                               const std::string& what) {
    const std::vector<int64_t> shape = cache.shape();
    if (cache.element_type() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || shape.size() != 4 || shape[0] != 1)
        throw std::runtime_error("KavrelTTS: " + what + " is not a float32 cache [1, heads, positions, width]");
    const int64_t heads = shape[1];
    const int64_t positions = shape[2];
    const int64_t width = shape[3];
    const int64_t kept = std::min(positions, count);
    Ort::Value out = allocate_float_tensor(allocator, {1, heads, kept, width});
    const float* source = static_cast<const float*>(cache.mutable_data());
    float* target = static_cast<float*>(out.mutable_data());
    // block is zero when nothing is kept or width is 0, and the copy is then skipped.
    const size_t block = static_cast<size_t>(kept * width);
    for (int64_t h = 0; h < heads; ++h)
        if (block > 0)
            std::memcpy(target + h * kept * width, source + h * positions * width + (positions - kept) * width,
                        block * sizeof(float));
    return out;
}

// ---- the state and its steps

KavrelTTS::Generation::State::State(const Impl& engine, float delta, float temperature, uint32_t seed)
    : impl(&engine),
      duration_delta(delta),
      noise_scale(temperature > 0.0f ? std::sqrt(temperature) : 0.0f),
      rng(seed) {}

// The caches are moved into the inputs and cleared, so a run that throws leaves backbone_cache
// empty. Output 0 gives the first hidden_size values as the new hidden row, output 1 gives the
// end-of-speech logit, and every output from index 2 on becomes the next step's cache. The graph's
// extra outputs must therefore come in the same order as its cache inputs.
void KavrelTTS::Generation::State::backbone_step(std::span<const float> rows, int64_t positions) {
    const KavrelModelConfig& config = impl->config;
    const KavrelGraph& graph = impl->backbone;
    std::vector<Ort::Value> inputs;
    inputs.reserve(1 + backbone_cache.size());
    inputs.push_back(float_tensor(impl->memory_info, rows.data(), rows.size(), {1, positions, config.hidden_size}));
    for (Ort::Value& cache : backbone_cache) inputs.push_back(std::move(cache));
    backbone_cache.clear();
    std::vector<Ort::Value> outputs = graph.session.run(graph.input_ptrs, inputs, graph.output_ptrs);

    const size_t width = static_cast<size_t>(config.hidden_size);
    const float* h = kavrel_float_output(outputs[0], width, graph, 0);
    const float* eos = kavrel_float_output(outputs[1], 1, graph, 1);
    hidden.assign(h, h + width);
    eos_logit = eos[0];
    for (size_t i = 2; i < outputs.size(); ++i) backbone_cache.push_back(std::move(outputs[i]));
}

// The noise is a normal draw scaled by sqrt(temperature); for example, temperature 0.25 gives a
// scale of 0.5, and a temperature of zero gives zero noise. The flow head takes the noise, the
// hidden row and the scalars 0 and 1. The latent is the noise plus the flow head's output.
std::vector<float> KavrelTTS::Generation::State::sample_latent() {
    const KavrelModelConfig& config = impl->config;
    const size_t width = static_cast<size_t>(config.latent_dim);
    std::vector<float> noise(width, 0.0f);
    if (noise_scale > 0.0f)
        for (float& z : noise) z = normal.draw(rng) * noise_scale;
    const float zero = 0.0f;
    const float one = 1.0f;
    const Ort::Value inputs[] = {
        float_tensor(impl->memory_info, noise.data(), width, {1, config.latent_dim}),
        float_tensor(impl->memory_info, hidden.data(), hidden.size(), {1, config.hidden_size}),
        float_tensor(impl->memory_info, &zero, 1, {1}),
        float_tensor(impl->memory_info, &one, 1, {1}),
    };
    const Ort::Value output = impl->run_first_output(impl->flow_head, inputs);
    const float* flow = kavrel_float_output(output, width, impl->flow_head, 0);
    for (size_t i = 0; i < width; ++i) noise[i] += flow[i];
    return noise;
}

// Maps a latent back to a hidden_size row for the backbone, conditioned on duration_delta.
std::vector<float> KavrelTTS::Generation::State::embed_latent(const std::vector<float>& latent) {
    const KavrelModelConfig& config = impl->config;
    const Ort::Value inputs[] = {
        float_tensor(impl->memory_info, latent.data(), latent.size(), {1, config.latent_dim}),
        float_tensor(impl->memory_info, &duration_delta, 1, {1}),
    };
    const Ort::Value output = impl->run_first_output(impl->embed_latent, inputs);
    const size_t width = static_cast<size_t>(config.hidden_size);
    const float* row = kavrel_float_output(output, width, impl->embed_latent, 0);
    return std::vector<float>(row, row + width);
}

// Turns one latent into one frame of samples. The Mimi transformer gives channels * stride new
// columns and updates mimi_state, its caches and its position. SEANet then decodes those columns
// behind the context kept from the previous frame. Only the samples after the context are
// returned.
std::vector<float> KavrelTTS::Generation::State::decode_frame(const std::vector<float>& latent) {
    const KavrelModelConfig& config = impl->config;
    const KavrelGraph& transformer = impl->mimi_transformer;
    const int64_t channels = config.mimi_hidden_size;
    const int64_t stride = config.mimi_latent_stride;

    std::vector<Ort::Value> inputs;
    inputs.reserve(3 + mimi_cache.size());
    inputs.push_back(float_tensor(impl->memory_info, latent.data(), latent.size(), {1, 1, config.latent_dim}));
    inputs.push_back(float_tensor(impl->memory_info, mimi_state.data(), mimi_state.size(), {1, channels, 1}));
    static const int64_t kScalar = 0;  // the shape of a rank-0 tensor has no dimensions to read
    inputs.push_back(Ort::Value::tensor(impl->memory_info, &mimi_position, sizeof(int64_t), &kScalar, 0,
                                        ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64));
    for (Ort::Value& cache : mimi_cache) inputs.push_back(std::move(cache));
    mimi_cache.clear();
    std::vector<Ort::Value> outputs = transformer.session.run(transformer.input_ptrs, inputs, transformer.output_ptrs);

    const size_t new_count = static_cast<size_t>(channels * stride);
    const float* steps = kavrel_float_output(outputs[0], new_count, transformer, 0);
    const float* state = kavrel_float_output(outputs[1], static_cast<size_t>(channels), transformer, 1);
    mimi_state.assign(state, state + channels);
    // Caches hold at most sliding_window - 1 positions; the default of 251 keeps 250. Shorter ones
    // pass through untouched.
    const int64_t keep = config.mimi_sliding_window - 1;
    for (size_t i = 2; i < outputs.size(); ++i) {
        const std::vector<int64_t> shape = outputs[i].shape();
        if (shape.size() == 4 && shape[2] <= keep)
            mimi_cache.push_back(std::move(outputs[i]));
        else
            mimi_cache.push_back(keep_last_positions(outputs[i], keep, impl->allocator, output_label(transformer, i)));
    }
    // With the default stride of 16, the position advances 16 per frame.
    mimi_position += stride;

    const int64_t context = seanet_context_columns;
    const int64_t columns = context + stride;
    std::vector<float> seanet_input(static_cast<size_t>(channels * columns));
    for (int64_t c = 0; c < channels; ++c) {
        float* row = seanet_input.data() + c * columns;
        if (context > 0)  // an empty context has no buffer to copy from
            std::memcpy(row, seanet_context.data() + c * context, static_cast<size_t>(context) * sizeof(float));
        std::memcpy(row + context, steps + c * stride, static_cast<size_t>(stride) * sizeof(float));
    }
    const Ort::Value seanet_in =
        float_tensor(impl->memory_info, seanet_input.data(), seanet_input.size(), {1, channels, columns});
    const Ort::Value samples = impl->run_first_output(impl->mimi_seanet, std::span(&seanet_in, 1));
    if (samples.element_type() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        throw std::runtime_error("KavrelTTS: mimi_seanet output 0 is not float32");
    // With the defaults, each column is 1920 / 16 = 120 samples. After the second frame the
    // context is 32 columns, so the frame starts at sample 3840 of the output.
    const size_t per_column = static_cast<size_t>(config.frame_size / stride);
    const size_t first = static_cast<size_t>(context) * per_column;
    const size_t frame_size = static_cast<size_t>(config.frame_size);
    if (samples.element_count() < first + frame_size) throw std::runtime_error("KavrelTTS: Mimi returned too few samples");
    const float* wave = static_cast<const float*>(samples.mutable_data());
    std::vector<float> frame(wave + first, wave + first + frame_size);

    // The context grows up to stride * mimi_seanet_context_frames columns. With the defaults it
    // keeps 16 columns after the first frame and 32 after each later one.
    const int64_t kept = std::min<int64_t>(stride * config.mimi_seanet_context_frames, columns);
    std::vector<float> next_context(static_cast<size_t>(channels * kept));
    for (int64_t c = 0; c < channels && kept > 0; ++c)
        std::memcpy(next_context.data() + c * kept, seanet_input.data() + c * columns + (columns - kept),
                    static_cast<size_t>(kept) * sizeof(float));
    seanet_context = std::move(next_context);
    seanet_context_columns = static_cast<int32_t>(kept);
    return frame;
}

// Frames are pipelined: the latent for this frame was sampled by the previous call's worker, or is
// sampled here on the first call. After a logit above the threshold past min_frames_before_eos,
// eos_countdown is set to tail_frames, and the frame on which it reaches 0 is the last. With
// tail_frames 1 that is one frame after the triggering frame, with 3 it is three frames after, and
// with 0 the triggering frame is itself the last.
std::vector<float> KavrelTTS::Generation::State::raw_next_frame() {
    if (done) return {};
    if (!has_pending) pending_latent = sample_latent();
    std::vector<float> latent = std::move(pending_latent);
    has_pending = false;
    const int32_t k = ++frames_emitted;

    const KavrelModelConfig& config = impl->config;
    bool last = false;
    if (eos_countdown >= 0) {
        last = eos_countdown == 0;
    } else if (k > config.min_frames_before_eos && eos_logit > config.eos_threshold) {
        eos_countdown = tail_frames;
        last = eos_countdown == 0;
    }
    // max_frames is a hard cap that applies even if the logit never crosses the threshold.
    if (!last && k >= max_frames) last = true;
    if (!last && eos_countdown > 0) --eos_countdown;

    if (last) {
        // Nothing runs after the last frame: a failed decode leaves it done.
        done = true;
        return decode_frame(latent);
    }
    // While this thread decodes the current latent, the worker embeds a copy of it, advances the
    // backbone and samples the next latent. Decoding writes only the Mimi and SEANet members,
    // while the worker writes hidden, backbone_cache, eos_logit and the random state, so the two
    // write different members.
    std::future<std::vector<float>> step = std::async(std::launch::async, [this, copy = latent]() {
        const std::vector<float> row = embed_latent(copy);
        backbone_step(row, 1);
        return sample_latent();
    });
    std::vector<float> frame;
    try {
        frame = decode_frame(latent);
    } catch (...) {
        // The step shares this state: it must finish before the error leaves.
        done = true;
        step.wait();
        throw;
    }
    try {
        pending_latent = step.get();
    } catch (...) {
        // Its caches went into the failed run: this prompt cannot go on.
        done = true;
        throw;
    }
    // The next call uses the prefetched latent instead of sampling a new one.
    has_pending = true;
    return frame;
}

// ---- the generation

KavrelTTS::Generation::Generation(const KavrelTTS& engine, std::unique_ptr<State> state)
    : engine_(&engine), state_(std::move(state)) {}

KavrelTTS::Generation::~Generation() = default;

bool KavrelTTS::Generation::done() const { return state_->done; }

// A finished state returns an empty frame, which gets no output level applied.
std::vector<float> KavrelTTS::Generation::next_frame() {
    std::vector<float> frame = state_->raw_next_frame();
    if (!frame.empty()) apply_output_level(frame, false, engine_->output_volume());
    return frame;
}

// Text that normalizes to nothing, or encodes to no tokens, yields a generation that is already
// done. Otherwise the prompt tokens are embedded together with the voice latents, and every row
// goes through one backbone prefill, so the first latent can be sampled from the resulting hidden
// row and logit. Mimi starts with empty caches and a zero state.
std::unique_ptr<KavrelTTS::Generation> KavrelTTS::start_generation(std::string_view prompt) const {
    if (!impl_) throw std::runtime_error("KavrelTTS: this engine has no model");
    const Impl& impl = *impl_;
    const KavrelModelConfig& config = impl.config;
    auto state = std::make_unique<Generation::State>(impl, duration_delta_, temperature_, seed_);
    const KavrelPromptText text = kavrel_prompt_text(prompt);
    if (text.text.empty()) {
        state->done = true;
        return std::make_unique<Generation>(*this, std::move(state));
    }
    std::vector<int64_t> ids = impl.tokenizer->encode_int64(text.text);
    if (ids.empty()) {
        state->done = true;
        return std::make_unique<Generation>(*this, std::move(state));
    }
    // With the defaults, a prompt of 3 words (at most 4) waits 3 frames after end of speech, and
    // longer prompts wait 1.
    state->tail_frames =
        text.word_count <= config.short_text_max_words ? config.frames_after_eos_short_text : config.frames_after_eos;
    state->max_frames = frame_limit(ids.size(), config.frame_rate);

    // ids and the state's duration_delta back the input tensors without copies, so they must stay
    // alive until run_first_output returns.
    const int64_t ids_shape[] = {1, static_cast<int64_t>(ids.size())};
    const Ort::Value inputs[] = {
        Ort::Value::tensor(impl.memory_info, ids.data(), ids.size() * sizeof(int64_t), ids_shape, 2,
                           ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64),
        float_tensor(impl.memory_info, impl.voice_latents.data(), impl.voice_latents.size(),
                     {1, impl.voice_frames, config.audio_prompt_dim}),
        float_tensor(impl.memory_info, &state->duration_delta, 1, {1}),
    };
    const Ort::Value embedded = impl.run_first_output(impl.embed_prompt, inputs);
    const std::vector<int64_t> shape = embedded.shape();
    if (shape.size() < 2 || shape[1] < 1)
        throw std::runtime_error("KavrelTTS: embed_prompt output 0 has no rows");
    const int64_t rows = shape[1];
    const float* data = kavrel_float_output(embedded, static_cast<size_t>(rows * config.hidden_size), impl.embed_prompt, 0);
    const std::vector<float> embedding(data, data + rows * config.hidden_size);

    state->backbone_cache =
        empty_caches(impl.allocator, 2 * config.num_hidden_layers, config.num_attention_heads, config.head_dim);
    // This is the prefill: all prompt rows go in at once, and only the first hidden_size values of
    // the output are kept.
    state->backbone_step(embedding, rows);
    state->mimi_cache =
        empty_caches(impl.allocator, 2 * config.mimi_transformer_layers, config.mimi_heads, config.mimi_head_dim);
    state->mimi_state.assign(static_cast<size_t>(config.mimi_hidden_size), 0.0f);
    return std::make_unique<Generation>(*this, std::move(state));
}

}  // namespace wexhollow_tts
