// Word times of the last transcription, from the decoder's cross-attention
// or from a run of the alignment model.
#include "ort-utils/ort_output_check.hpp"
#include "ort-utils/ort_session_names.hpp"
#include "ort-utils/ort_utils.hpp"
#include "wexhollow-model/wexhollow_model.hpp"
#include "wexhollow-utils/log_line.hpp"

namespace wexhollow {

// Source block (run s, layer l, head h) starts at ((s x L + l) x H + h) x F. It moves to ((l x H +
// h) x S + s) x F. Worked with L=2, H=2, S=3: s=1, l=0, h=1 reads from 5F and writes to 4F.
std::vector<float> arrange_cross_attention(const std::vector<float>& blocks, int32_t layers, int32_t heads,
                                           int32_t runs, int32_t frames) {
    const size_t F = static_cast<size_t>(frames), H = static_cast<size_t>(heads), L = static_cast<size_t>(layers),
                 S = static_cast<size_t>(runs);
    std::vector<float> arranged(L * H * S * F);
    for (size_t s = 0; s < S; ++s)
        for (size_t l = 0; l < L; ++l)
            for (size_t h = 0; h < H; ++h) {
                const float* from = blocks.data() + ((s * L + l) * H + h) * F;
                std::copy(from, from + F, arranged.data() + ((l * H + h) * S + s) * F);
            }
    return arranged;
}

int WexhollowModel::align(float duration, const float* weights, int32_t layers, int32_t heads, int32_t tokens,
                          int32_t frames, std::vector<TranscriberWord>& words) const {
    // The aligner drops the last id as the end token; a decode cut off by its
    // cap has none, and its last word would be lost.
    std::vector<int32_t> ids(last_tokens.begin(), last_tokens.end());
    // Needs a non-empty last_tokens, which compute_word_timestamps ensures by requiring at least
    // two.
    if (ids.back() != kEndToken) ids.push_back(static_cast<int32_t>(kEndToken));
    // Seconds per frame is duration / frames. For example, 10 s over 500 frames gives 0.02 s per
    // frame.
    words = word_timestamps_from_attention(weights, layers, heads, tokens, frames, ids,
                                           duration / static_cast<float>(frames), *tokenizer);
    return 0;
}

int WexhollowModel::compute_word_timestamps(float duration, std::vector<TranscriberWord>& words) {
    words.clear();
    // At least the start token plus one decoded token.
    if (last_tokens.size() < 2 || !tokenizer) return 1;
    // Gathered cross-attention comes before the alignment model. transcribe only gathers it when
    // no alignment model is loaded.
    if (!cross_attention.empty() && cross_attention_blocks > 0) {
        const int32_t L = num_layers, H = cross_attention_heads, F = cross_attention_frames;
        const size_t block = static_cast<size_t>(H) * static_cast<size_t>(F);
        // The blocks must split evenly into layers and exactly fill block x blocks floats. For
        // example, 6 layers and 18 blocks give S = 3 runs.
        if (L <= 0 || cross_attention_blocks % L != 0 ||
            cross_attention.size() != block * static_cast<size_t>(cross_attention_blocks)) {
            WEXHOLLOW_LOG("Cross-attention of %d blocks does not split into %d layers", cross_attention_blocks, L);
            // A malformed set is dropped so it is not tried again.
            cross_attention.clear();
            cross_attention_blocks = 0;
            return 1;
        }
        const int32_t S = cross_attention_blocks / L;
        const std::vector<float> arranged = arrange_cross_attention(cross_attention, L, H, S, F);
        const int result = align(duration, arranged.data(), L, H, S, F, words);
        // The attention is used once. It is cleared after one call whatever the result.
        cross_attention.clear();
        cross_attention_blocks = 0;
        return result;
    }
    // This path needs the encoder states that transcribe saved while the alignment model was
    // loaded.
    if (!alignment_session || encoder_hidden_states.empty()) return 1;

    const int64_t ids_shape[2] = {1, static_cast<int64_t>(last_tokens.size())};
    const int64_t hidden_shape[3] = {1, encoder_frames, encoder_hidden_size};
    const char* input_names[2] = {"input_ids", "encoder_hidden_states"};
    OrtValueList inputs(ort_api, 2);
    // These tensors wrap last_tokens and encoder_hidden_states in place, so neither buffer may
    // change before the run ends.
    if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->CreateTensorWithDataAsOrtValue(
                                           memory_info, last_tokens.data(), last_tokens.size() * sizeof(int64_t),
                                           ids_shape, 2, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &inputs[0])) ||
        !WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->CreateTensorWithDataAsOrtValue(
                                           memory_info, encoder_hidden_states.data(),
                                           encoder_hidden_states.size() * sizeof(float), hidden_shape, 3,
                                           ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &inputs[1])))
        return -1;
    OrtSessionNames names(ort_api, allocator.get());
    if (!names.read(alignment_session, OrtSessionNames::Kind::Outputs)) return -1;
    OrtValueList outputs(ort_api, names.size());
    OrtStatus* status = ort_run(ort_api, alignment_session, input_names, inputs.cdata(), 2, names.data(),
                                names.size(), outputs.data(), "alignment_session", log_ort_run);
    inputs.release();
    if (!WEXHOLLOW_ORT_LOGGED(ort_api, status)) return 1;
    // Output 0 is skipped. Each further output is one layer's attention, so at least two outputs
    // are needed.
    if (names.size() <= 1) return 1;

    std::vector<int64_t> shape;
    int failure = 0;
    const float* first = ort_float_output(ort_api, outputs[1], names[1], kAnyElementCount, &shape, &failure);
    if (!first) return failure;
    // The first layer's output fixes the shape that every later layer must match.
    if (shape.size() != 4 || shape[0] != 1 || shape[1] <= 0 || shape[2] <= 0 || shape[3] <= 0) {
        WEXHOLLOW_LOG("Alignment output %s must be [1, heads, tokens, frames]", names[1]);
        return 1;
    }
    const size_t per_layer = shape_element_count(shape);
    const size_t layers = names.size() - 1;
    std::vector<float> weights;
    weights.reserve(per_layer * layers);
    // Layers are laid end to end as layers x heads x tokens x frames, the same order that
    // arrange_cross_attention produces.
    weights.insert(weights.end(), first, first + per_layer);
    for (size_t i = 2; i < names.size(); ++i) {
        std::vector<int64_t> other;
        const float* data = ort_float_output(ort_api, outputs[i], names[i], per_layer, &other, &failure);
        if (!data) return failure;
        if (other != shape) {
            WEXHOLLOW_LOG("Alignment output %s has another shape than %s", names[i], names[1]);
            return 1;
        }
        weights.insert(weights.end(), data, data + per_layer);
    }
    outputs.release();
    // The layer count is the number of outputs minus one. Heads, tokens and frames come from the
    // first layer's shape.
    return align(duration, weights.data(), static_cast<int32_t>(layers), static_cast<int32_t>(shape[1]),
                 static_cast<int32_t>(shape[2]), static_cast<int32_t>(shape[3]), words);
}

}  // namespace wexhollow
