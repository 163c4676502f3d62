// Tokens to speech: chunks that fit beside the prompt, each through the text
// encoder, the Euler steps of the decoder and the vocoder, then joined.
#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "wexhollow-tts/src/output_level.hpp"
#include "wexhollow-tts/src/polar_normal.hpp"
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_audio.hpp"
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_tts_impl.hpp"

namespace wexhollow_tts {
namespace {

// One frame covers 256 of the 24000 samples per second, which is 93.75 frames a second.
constexpr int32_t kSynthesisRate = 24000;
constexpr int32_t kSamplesPerFrame = 256;
// The window the model was trained for, reference included.
constexpr double kWindowSeconds = 25.0;

template <typename T>
Ort::Value tensor_on(const Ort::MemoryInfo& memory, T* data, size_t count, const std::vector<int64_t>& shape,
                       ONNXTensorElementDataType type) {
    // count is in elements; the byte size passed on is count * sizeof(T).
    return Ort::Value::tensor(memory, data, count * sizeof(T), shape.data(), shape.size(), type);
}

constexpr auto kFloat = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
constexpr auto kInt64 = ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;

struct Names {
    std::vector<const char*> inputs;
    const char* output;
};

// Takes the first count input names and the first output name. The pointers refer into the given
// strings, so those vectors must outlive the Names.
Names names_of(const std::vector<std::string>& inputs, size_t count, const std::vector<std::string>& outputs) {
    Names names;
    for (size_t i = 0; i < count; ++i) names.inputs.push_back(inputs[i].c_str());
    names.output = outputs.front().c_str();
    return names;
}

// The graphs must give T x feat_dim floats; reading more would overread.
void check_frame_block(const Ort::Value& value, int64_t frames, int32_t feat_dim, const char* what) {
    // The check is for an exact match of element count, not just for enough elements.
    if (value.element_type() != kFloat ||
        value.element_count() != static_cast<size_t>(frames) * static_cast<size_t>(feat_dim))
        throw std::runtime_error(std::string("ZipVoiceTTS: ") + what + " does not hold T x feat_dim floats");
}

}  // namespace

std::vector<std::vector<int64_t>> ZipVoiceTTS::Impl::split_tokens(const std::vector<int64_t>& tokens,
                                                                  double speed) const {
    const size_t n = tokens.size();
    // Used when there is no prompt.
    int64_t max_tokens = 400;
    if (!prompt_tokens.empty() && prompt_frames > 0) {
        const double prompt_seconds = static_cast<double>(prompt_frames) * kSamplesPerFrame / kSynthesisRate;
        // Seconds of prompt per prompt token, stretched by 1 / speed. Example: 282 frames is 3.008
        // s; with 30 tokens at speed 1, each token takes about 0.1003 s.
        const double per_token = prompt_seconds / (static_cast<double>(prompt_tokens.size()) * speed);
        // A near-zero rate is ignored, so the division below cannot blow up.
        if (per_token > 1e-6) {
            // Continuing the example: trunc((25 - 3.008) / 0.1003) = 219 tokens per chunk. The
            // value is clamped to [1, INT32_MAX].
            const double fit = std::trunc((kWindowSeconds - prompt_seconds) / per_token);
            max_tokens = fit < 1.0 ? 1 : fit > 2147483647.0 ? 2147483647 : static_cast<int64_t>(fit);
        }
    }
    // Text that fits is returned as a single unchanged chunk.
    if (n <= static_cast<size_t>(max_tokens)) return {tokens};
    const int64_t gap = word_gap();
    std::vector<std::vector<int64_t>> chunks;
    size_t i = 0;
    while (i < n) {
        const size_t end = std::min(i + static_cast<size_t>(max_tokens), n);
        size_t cut = end;
        // When the text must be cut and a word-gap id exists, the search walks back from end to
        // the nearest gap. Failing that, the cut falls hard at end.
        if (end < n && gap >= 0) {
            // p stays above i, so each chunk holds at least one token and the loop always
            // advances.
            for (size_t p = end; p > i; --p) {
                if (tokens[p] == gap) {
                    cut = p;
                    break;
                }
            }
        }
        chunks.emplace_back(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                            tokens.begin() + static_cast<std::ptrdiff_t>(cut));
        // Gap tokens at the start of the next chunk are skipped. With max 3 and tokens a b _ c d
        // e, the chunks are [a b] and [c d e].
        i = cut;
        while (gap >= 0 && i < n && tokens[i] == gap) ++i;
    }
    return chunks;
}

std::vector<float> ZipVoiceTTS::Impl::encode_text(const std::vector<int64_t>& chunk, double speed,
                                                  int32_t& frames) const {
    // The word-gap id, or 0 when there is none, stands in for an empty chunk or prompt, so both
    // tensors keep at least one token.
    const int64_t placeholder = std::max<int64_t>(word_gap(), 0);
    std::vector<int64_t> ids = chunk.empty() ? std::vector<int64_t>{placeholder} : chunk;
    std::vector<int64_t> prompt = prompt_tokens.empty() ? std::vector<int64_t>{placeholder} : prompt_tokens;
    // Copied into locals because tensor_on takes non-const pointers.
    int64_t prompt_count = prompt_frames;
    float rate = static_cast<float>(speed);
    std::vector<Ort::Value> values;
    values.push_back(tensor_on(memory_info, ids.data(), ids.size(), {1, static_cast<int64_t>(ids.size())}, kInt64));
    values.push_back(
        tensor_on(memory_info, prompt.data(), prompt.size(), {1, static_cast<int64_t>(prompt.size())}, kInt64));
    values.push_back(tensor_on(memory_info, &prompt_count, 1, {}, kInt64));
    values.push_back(tensor_on(memory_info, &rate, 1, {}, kFloat));
    const Names names = names_of(text_encoder_inputs, 4, text_encoder_outputs);
    std::vector<Ort::Value> outputs = text_encoder.run(names.inputs, values, std::span(&names.output, 1));
    const std::vector<int64_t> shape = outputs.front().shape();
    if (shape.size() != 3) throw std::runtime_error("ZipVoiceTTS: text_condition rank != 3");
    // T includes the prompt frames; sample_features removes them later.
    frames = static_cast<int32_t>(shape[1]);
    // With no frames, the result is empty and the block check is skipped.
    if (frames <= 0) return {};
    check_frame_block(outputs.front(), shape[1], feat_dim, "text_condition");
    const float* data = static_cast<const float*>(outputs.front().mutable_data());
    return std::vector<float>(data, data + outputs.front().element_count());
}

ZipVoiceFrames ZipVoiceTTS::Impl::sample_features(const std::vector<int64_t>& chunk, double speed) const {
    int32_t total = 0;
    std::vector<float> condition = encode_text(chunk, speed, total);
    if (total <= 0) return {};
    const size_t frame_size = static_cast<size_t>(feat_dim);
    const size_t count = static_cast<size_t>(total) * frame_size;
    // The same noise for every chunk, so that the same input sounds the same.
    std::mt19937 generator(static_cast<uint32_t>(seed));
    PolarNormal normal;
    std::vector<float> x(count);
    // count normal draws from the freshly seeded generator form the starting noise.
    for (float& value : x) value = normal.draw(generator);
    std::vector<float> speech(count, 0.0f);
    // The first min(T, prompt_frames) frames carry the prompt features and the rest stay zero. The
    // copy is also capped by the stored prompt features.
    const size_t prompt_copy = static_cast<size_t>(std::min(total, prompt_frames)) * frame_size;
    std::copy_n(prompt_features.begin(), std::min(prompt_copy, prompt_features.size()), speech.begin());
    // The last step reads times[num_step], so the schedule must hold num_step + 1 values.
    const std::vector<float> times = zipvoice_time_steps(num_step, t_shift);
    const Names names = names_of(fm_decoder_inputs, 5, fm_decoder_outputs);
    // x, the condition and the speech prompt all share this [1, T, feat_dim] shape.
    const std::vector<int64_t> block = {1, total, feat_dim};
    float guidance = guidance_scale;
    for (int32_t step = 0; step < num_step; ++step) {
        float t = times[static_cast<size_t>(step)];
        std::vector<Ort::Value> values;
        values.push_back(tensor_on(memory_info, &t, 1, {}, kFloat));
        values.push_back(tensor_on(memory_info, x.data(), count, block, kFloat));
        values.push_back(tensor_on(memory_info, condition.data(), count, block, kFloat));
        values.push_back(tensor_on(memory_info, speech.data(), count, block, kFloat));
        values.push_back(tensor_on(memory_info, &guidance, 1, {}, kFloat));
        std::vector<Ort::Value> outputs = fm_decoder.run(names.inputs, values, std::span(&names.output, 1));
        check_frame_block(outputs.front(), total, feat_dim, "velocity");
        const float* velocity = static_cast<const float*>(outputs.front().mutable_data());
        const float dt = times[static_cast<size_t>(step) + 1] - t;
        // Euler step: x += dt * v. With times 0, 0.5 and 1, each of the two steps moves half the
        // velocity.
        for (size_t k = 0; k < count; ++k) x[k] = x[k] + dt * velocity[k];
    }
    ZipVoiceFrames frames;
    // The prompt's frames are cut off: T = 500 with 282 prompt frames leaves 218. A count of 0 or
    // less leaves values empty.
    frames.count = total - prompt_frames;
    if (frames.count > 0)
        frames.values.assign(x.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(prompt_frames) * frame_size),
                             x.end());
    return frames;
}

std::vector<float> ZipVoiceTTS::Impl::vocode(const std::vector<float>& frames, int32_t count) const {
    const size_t bins = static_cast<size_t>(feat_dim);
    const size_t n = static_cast<size_t>(count);
    std::vector<float> input(bins * n);
    for (size_t j = 0; j < n; ++j)
        for (size_t k = 0; k < bins; ++k) input[k * n + j] = frames[j * bins + k] / feat_scale;
    std::vector<Ort::Value> values;
    values.push_back(tensor_on(memory_info, input.data(), input.size(), {1, feat_dim, count}, kFloat));
    const Names names = names_of(vocoder_inputs, 1, vocoder_outputs);
    std::vector<Ort::Value> outputs = vocoder.run(names.inputs, values, std::span(&names.output, 1));
    const float* data = static_cast<const float*>(outputs.front().mutable_data());
    std::vector<float> samples(data, data + outputs.front().element_count());
    // Clamps to [-1, 1]. The negated test also sends NaN to 1.
    for (float& s : samples) s = !(s < 1.0f) ? 1.0f : (s <= -1.0f ? -1.0f : s);
    return samples;
}

std::vector<float> ZipVoiceTTS::Impl::synthesize_tokens(const std::vector<int64_t>& tokens, double speed,
                                                        bool normalize, float volume) const {
    if (tokens.empty()) return {};
    std::vector<std::vector<float>> pieces;
    for (const std::vector<int64_t>& chunk : split_tokens(tokens, speed)) {
        const ZipVoiceFrames frames = sample_features(chunk, speed);
        // A chunk with no frames beyond the prompt adds no audio.
        if (frames.count <= 0 || frames.values.empty()) continue;
        std::vector<float> audio = vocode(frames.values, frames.count);
        // Back to the reference's own loudness after it was raised.
        if (prompt_rms > 0.0f && prompt_rms < target_rms) {
            const float gain = prompt_rms / target_rms;
            for (float& s : audio) s *= gain;
        }
        pieces.push_back(std::move(audio));
    }
    // Joining, pause shortening and trimming come before the output level, so the level applies to
    // the finished audio.
    const std::vector<float> joined = crossfade_join(pieces, 0.1f, kSynthesisRate);
    const std::vector<float> shortened = shorten_pauses(joined, kSynthesisRate, 350.0f, 180.0f, 12.0f);
    std::vector<float> trimmed = trim_silence(shortened, kSynthesisRate, 0);
    apply_output_level(trimmed, normalize, volume);
    return trimmed;
}

}  // namespace wexhollow_tts
