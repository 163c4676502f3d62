/*
 * Computes speaker embeddings with an ONNX Runtime model from Kaldi filter-bank features.
 * run_embedding_model binds a features tensor and a frame-weight tensor in the order the model's
 * inputs expect, and copies out the first embedding_dim floats. embedding_runner_setup
 * binary-searches the shortest test signal that gives a finite embedding. run_embedding_ort_single
 * runs the model once for each active local speaker of one chunk, weighting the frames towards
 * that speaker. The fbank and model times go to the engine's timing totals.
 */
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "diarization/chunk_audio.hpp"
#include "diarization/orvaldi_engine.hpp"

namespace wexhollow {

namespace {

double elapsed_seconds(std::chrono::steady_clock::time_point began) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

}  // namespace

void run_embedding_model(const Ort::Session& session, const Ort::MemoryInfo& memory, bool fbank_input_first,
                         const float* features, int32_t frames, int32_t dim, const float* mask,
                         int32_t mask_length, float* destination, int32_t embedding_dim) {
    const std::vector<std::string> inputs = session.input_names();
    const std::vector<std::string> outputs = session.output_names();
    if (inputs.size() < 2 || outputs.empty())
        throw std::runtime_error("run_embedding_model: the embedding model needs two inputs and an output");
    // Both tensors have a batch of 1: features are frames × dim, and the weights are mask_length
    // long.
    const int64_t feature_shape[3] = {1, frames, dim};
    const int64_t mask_shape[2] = {1, mask_length};
    Ort::Value values[2];
    values[0] = Ort::Value::tensor(memory, const_cast<float*>(features),
                                   static_cast<size_t>(frames) * dim * sizeof(float), feature_shape, 3,
                                   ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    values[1] = Ort::Value::tensor(memory, const_cast<float*>(mask), static_cast<size_t>(mask_length) * sizeof(float),
                                   mask_shape, 2, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    // The session's input names come in the model's own order, so the values are swapped when that
    // order puts the weights first.
    if (!fbank_input_first) std::swap(values[0], values[1]);
    const char* input_names[] = {inputs[0].c_str(), inputs[1].c_str()};
    const char* output_names[] = {outputs[0].c_str()};
    std::vector<Ort::Value> result = session.run(input_names, values, output_names);
    const Ort::Value& output = result.at(0);
    // Fewer values or another element type would be read past the runtime's buffer.
    const ONNXTensorElementDataType type = output.element_type();
    const size_t count = output.element_count();
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || count < static_cast<size_t>(embedding_dim))
        throw std::runtime_error("run_embedding_model: the embedding model \"" + outputs[0] + "\" gave " +
                                 std::to_string(count) + " " + tensor_type_name(type) + " values, need at least " +
                                 std::to_string(embedding_dim) + " float32 values");
    const auto* embedding = static_cast<const float*>(output.mutable_data());
    std::copy(embedding, embedding + embedding_dim, destination);
}

int32_t embedding_runner_setup(const Ort::Session& session, const Ort::MemoryInfo& memory, bool fbank_input_first,
                               int32_t sample_rate, int32_t num_mel_bins, float frame_length_ms,
                               float frame_shift_ms, int32_t embedding_dim) {
    // lo is a length treated as failing and hi a length treated as succeeding, and the loop stops
    // when they are adjacent. hi starts at half the sample rate and is returned untested if no
    // shorter length succeeds; 16000 Hz gives 8000.
    int32_t lo = 2;
    int32_t hi = std::max(sample_rate / 2, 3);
    // A sample rate below 8 gives hi 3 and runs no model.
    if (lo + 1 >= hi) return hi;
    const KaldiFbank fbank(static_cast<float>(sample_rate), num_mel_bins, frame_length_ms, frame_shift_ms);
    std::vector<float> signal, features, weights, embedding(static_cast<size_t>(std::max(embedding_dim, 0)));
    while (lo + 1 < hi) {
        const int32_t mid = (lo + hi) / 2;
        signal.resize(static_cast<size_t>(mid));
        // A fixed test signal with values in steps of 0.01 from -0.06 to 0.06, so every run tests
        // the same input.
        for (int32_t i = 0; i < mid; ++i) signal[i] = static_cast<float>((static_cast<int64_t>(i) * 7919 % 13 - 6) * 0.01);
        int32_t frames = 0, dim = 0;
        compute_embedding_fbank(fbank, signal.data(), signal.size(), features, frames, dim);
        // A signal too short to yield one fbank frame counts as a failure, and the search moves
        // up.
        if (frames < 1 || dim < 1) {
            lo = mid;
            continue;
        }
        weights.assign(static_cast<size_t>(frames), 1.0f);
        run_embedding_model(session, memory, fbank_input_first, features.data(), frames, dim, weights.data(), frames,
                            embedding.data(), embedding_dim);
        bool finite = true;
        for (float v : embedding) finite = finite && std::isfinite(v);
        (finite ? hi : lo) = mid;
    }
    return hi;
}

std::vector<float> OrvaldiEngine::run_embedding_ort_single(const float* audio, const float* segmentation) {
    if (seg_num_frames < 1 || seg_num_speakers < 1)
        throw std::runtime_error("run_embedding_ort_single: call run_segmentation_ort_single first");
    const int32_t F = seg_num_frames, S = seg_num_speakers;
    // Rows of inactive speakers stay NaN, so they can be told apart from computed embeddings.
    std::vector<float> result(static_cast<size_t>(S) * embedding_dim, std::numeric_limits<float>::quiet_NaN());
    std::vector<bool> active(static_cast<size_t>(S), false);
    bool any = false;
    // A local speaker is active when any frame's activity is above 0.5. If none is, no features
    // are computed and no model is run.
    for (int32_t f = 0; f < F; ++f)
        for (int32_t k = 0; k < S; ++k)
            if (segmentation[static_cast<size_t>(f) * S + k] > 0.5f) active[k] = true;
    for (bool a : active) any = any || a;
    if (!any) return result;

    const auto began = std::chrono::steady_clock::now();
    std::vector<float> resampled;
    // Reads exactly chunk_num_samples samples from audio.
    std::span<const float> samples(audio, static_cast<size_t>(chunk_num_samples));
    if (sample_rate != embedding_sample_rate) {
        resampled = resample(samples, sample_rate, embedding_sample_rate);
        samples = resampled;
    }
    const size_t n_samples = samples.size();
    int32_t min_frames = -1;
    // The minimum duration converted into segmentation frames. Example: 8000 of 160000 samples
    // over 589 frames gives ceil(29.45) = 30.
    if (embedding_exclude_overlap)
        min_frames = static_cast<int32_t>(
            std::ceil(static_cast<double>(min_num_samples) * F / static_cast<double>(std::max<size_t>(n_samples, 1))));
    std::vector<float> features;
    int32_t frames = 0, dim = 0;
    compute_embedding_fbank(*fbank_, samples.data(), n_samples, features, frames, dim);
    timings_.fbank_seconds += elapsed_seconds(began);
    if (frames < 1 || dim != num_mel_bins)
        throw std::runtime_error("embedding fbank: unexpected frames or mel dimension");

    const auto models_began = std::chrono::steady_clock::now();
    std::vector<float> raw(static_cast<size_t>(F)), clean(static_cast<size_t>(F));
    for (int32_t k = 0; k < S; ++k) {
        if (!active[k]) continue;
        int32_t clean_frames = 0;
        for (int32_t f = 0; f < F; ++f) {
            const float* row = segmentation + static_cast<size_t>(f) * S;
            float sum = 0.0f;
            for (int32_t j = 0; j < S; ++j) sum += row[j];
            raw[f] = row[k];
            // A frame where the activities add up to about 2 or more is treated as overlapped
            // speech and zeroed; 1.99999 allows for rounding.
            clean[f] = raw[f] * (sum < 1.99999f ? 1.0f : 0.0f);
            if (clean[f] > 0.5f) ++clean_frames;
        }
        // When overlap exclusion leaves too few clean active frames, the raw activity is used
        // instead, so a speaker heard mostly in overlap still gets an embedding.
        const bool use_clean =
            min_frames < 0 || static_cast<float>(clean_frames) > static_cast<float>(min_frames);
        run_embedding_model(embedding_session_, memory_, fbank_input_first, features.data(), frames, dim,
                            use_clean ? clean.data() : raw.data(), F,
                            result.data() + static_cast<size_t>(k) * embedding_dim, embedding_dim);
    }
    timings_.embedding_seconds += elapsed_seconds(models_began);
    return result;
}

}  // namespace wexhollow
