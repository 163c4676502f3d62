// Greedy decoding of one buffer: the encoder once, then the merged decoder one
// token per run with its key/value cache.
#include <cstdlib>
#include <map>
#include <memory>

#include "ort-utils/ort_output_check.hpp"
#include "ort-utils/ort_session_names.hpp"
#include "ort-utils/ort_utils.hpp"
#include "ort-utils/wexhollow_tensor_view.hpp"
#include "wexhollow-model/wexhollow_model.hpp"
#include "wexhollow-utils/log_line.hpp"
#include "wexhollow-utils/string_utils.hpp"
#include "wexhollow-utils/wav_file.hpp"

namespace wexhollow {

namespace {

// Keys in the order they are made: layer, then decoder before encoder, then
// key before value.
std::vector<std::string> cache_keys(int32_t layers) {
    // Worked: for 1 layer the keys are 0.decoder.key, 0.decoder.value, 0.encoder.key and
    // 0.encoder.value. That is 4 per layer, which is the 4 x L in the decoder's expected input
    // count.
    std::vector<std::string> keys;
    for (int32_t l = 0; l < layers; ++l)
        for (const char* part : {"decoder", "encoder"})
            for (const char* kind : {"key", "value"})
                keys.push_back(std::to_string(l) + "." + part + "." + kind);
    return keys;
}

// Builds the debug label of a tensor view as name@file:line, so a failing tensor can be traced to
// the line that made it.
std::string at(const char* name, int line) { return std::string(name) + "@" + __FILE__ + ":" + std::to_string(line); }

}  // namespace

int WexhollowModel::transcribe(const float* samples, size_t count, const char** text) {
    // Cleared first so that every early return leaves the caller's text null.
    if (text) *text = nullptr;
    if (!samples || count == 0) {
        WEXHOLLOW_LOG("Audio data is nullptr or empty");
        return 1;
    }
    if (!encoder_session || !decoder_session || !tokenizer) {
        WEXHOLLOW_LOG("Model is not loaded");
        return 1;
    }

    // ---- encoder
    WexhollowTensorView hidden;  // the encoder's last hidden state
    WexhollowTensorView mask;
    {
        OrtSessionNames inputs(ort_api, allocator.get()), outputs(ort_api, allocator.get());
        if (!inputs.read(encoder_session, OrtSessionNames::Kind::Inputs) ||
            !outputs.read(encoder_session, OrtSessionNames::Kind::Outputs))
            return -1;
        // The encoder takes the audio and, optionally, an attention mask as its second input.
        if (inputs.size() == 0 || inputs.size() > 2 || outputs.size() == 0) {
            WEXHOLLOW_LOG("The encoder has %zu inputs and %zu outputs, expected 1 or 2 inputs and an output",
                          inputs.size(), outputs.size());
            return 1;
        }
        std::vector<int64_t> shape = ort_get_input_shape(ort_api, encoder_session, 0);
        const ONNXTensorElementDataType type = ort_get_input_type(ort_api, encoder_session, 0);
        if (shape.size() < 2 || type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
            WEXHOLLOW_LOG("Encoder input %s must be float32 with at least two dimensions (has %zu, type %d)",
                          inputs[0], shape.size(), static_cast<int>(type));
            return 1;
        }
        // The batch is fixed at 1 and the time axis at the sample count. Any other dynamic
        // dimension becomes 1.
        shape[0] = 1;
        shape[1] = static_cast<int64_t>(count);
        for (size_t i = 2; i < shape.size(); ++i)
            if (shape[i] < 0) shape[i] = 1;
        WexhollowTensorView audio(shape, TensorDType::Float32, nullptr, "encoder_input_tensor");
        // The element count must equal the sample count, so any fixed extra dimension above 1 is
        // rejected. For example, [-1, -1, 2] would need 2 x count.
        if (!audio.buffer || audio.element_count() != count) {
            WEXHOLLOW_LOG("Encoder input %s cannot hold %zu samples", inputs[0], count);
            return 1;
        }
        std::copy(samples, samples + count, audio.float_data());
        OrtValueList values(ort_api, inputs.size());
        values[0] = audio.create_ort_value(ort_api, memory_info);
        if (inputs.size() > 1) {
            // The mask is all ones, one per sample, because the whole buffer is real audio. It is
            // kept outside this block so the decoder can be fed the same mask.
            const std::vector<int64_t> ones(count, 1);
            mask = WexhollowTensorView({1, static_cast<int64_t>(count)}, TensorDType::Int64, ones.data(),
                                       "encoder_attention_mask");
            values[1] = mask.create_ort_value(ort_api, memory_info);
        }
        for (size_t i = 0; i < values.size(); ++i)
            if (!values[i]) return -1;
        OrtValueList out(ort_api, outputs.size());
        if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_run(ort_api, encoder_session, inputs.data(), values.cdata(),
                                                   values.size(), outputs.data(), outputs.size(), out.data(),
                                                   "encoder_session", log_ort_run)))
            return -1;
        values.release();
        hidden = WexhollowTensorView(ort_api, out[0], "last_hidden_state_tensor");
        if (hidden.dtype() != TensorDType::Float32 || hidden.shape.size() != 3) {
            WEXHOLLOW_LOG("Encoder output %s must be float32 [1, frames, width]", outputs[0]);
            return 1;
        }
    }
    // Encoder states are copied only when an alignment model is loaded, since
    // compute_word_timestamps later feeds them to that model.
    if (alignment_session) {
        encoder_frames = static_cast<int32_t>(hidden.shape[1]);
        encoder_hidden_size = static_cast<int32_t>(hidden.shape[2]);
        const float* data = hidden.float_data();
        encoder_hidden_states.assign(data, data + hidden.element_count());
    }

    // ---- decoder
    const size_t L = static_cast<size_t>(num_layers);
    OrtSessionNames in_names(ort_api, allocator.get()), out_names(ort_api, allocator.get());
    size_t input_count = 0;
    if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->SessionGetInputCount(decoder_session, &input_count))) return -1;
    // Beyond the 4 cache tensors per layer, the decoder takes input_ids, encoder_hidden_states and
    // use_cache_branch, plus an optional mask. For example, TINY expects 27 or 28 inputs.
    if (input_count != 4 * L + 3 && input_count != 4 * L + 4) {
        WEXHOLLOW_LOG("Expected decoder input count to be %zu or %zu, but got %zu. This often indicates you're "
                      "specifying the wrong model architecture (for example tiny instead of base).",
                      4 * L + 3, 4 * L + 4, input_count);
        return 1;
    }
    if (!in_names.read(decoder_session, OrtSessionNames::Kind::Inputs) ||
        !out_names.read(decoder_session, OrtSessionNames::Kind::Outputs))
        return -1;
    // These maps from name to position let inputs be placed and outputs read by name, whatever
    // order the model declares.
    const auto input_index = index_by_name(std::span<const char* const>(in_names.data(), in_names.size()));
    const auto output_index = index_by_name(std::span<const char* const>(out_names.data(), out_names.size()));
    for (const char* required : {"input_ids", "encoder_hidden_states", "use_cache_branch"}) {
        if (!input_index.count(required)) {
            WEXHOLLOW_LOG("Decoder input %s is missing", required);
            return 1;
        }
    }
    const std::vector<std::string> keys = cache_keys(num_layers);
    for (const std::string& key : keys) {
        if (!output_index.count("present." + key)) {
            WEXHOLLOW_LOG("Decoder output present.%s is missing", key.c_str());
            return 1;
        }
    }
    // The logits are read from out[0], so at least one output is needed.
    if (out_names.size() == 0) {
        WEXHOLLOW_LOG("The decoder has no outputs");
        return 1;
    }
    // The mask is fed only when the encoder took one and the decoder has an input for it.
    const bool feed_mask = mask.buffer && input_index.count("encoder_attention_mask");

    const int32_t max_tokens = token_cap(count, max_tokens_per_second);
    // On the first run these placeholders only fill the cache inputs, shaped [1, heads, 1,
    // head_dim] (for example [1, 8, 1, 36] for TINY). use_cache_branch is false then.
    std::map<std::string, WexhollowTensorView> cache;
    for (const std::string& key : keys)
        cache.emplace("past_key_values." + key,
                      WexhollowTensorView({1, num_heads, 1, head_dim}, TensorDType::Float32, nullptr,
                                          at(("past_key_values." + key).c_str(), __LINE__)));

    // The start token opens both the sequence and the first run. With the cache in place, each
    // later run feeds only the newest token.
    std::vector<int64_t> tokens = {kStartToken};
    int64_t next_input = kStartToken;
    std::vector<float> attention;
    int32_t attention_heads = 0, attention_frames = 0, attention_blocks = 0;
    size_t block_size = 0;
    // At most max_tokens runs. A cap of zero or below runs none and leaves only the start token.
    for (int32_t step = 0; step < max_tokens; ++step) {
        WexhollowTensorView ids({1, 1}, TensorDType::Int64, &next_input, at("input_ids", __LINE__));
        const bool use_cache = step > 0;
        WexhollowTensorView branch({1}, TensorDType::Bool, &use_cache, at("use_cache_branch", __LINE__));
        std::vector<const WexhollowTensorView*> slots(in_names.size(), nullptr);
        slots[input_index.at("input_ids")] = &ids;
        slots[input_index.at("encoder_hidden_states")] = &hidden;
        slots[input_index.at("use_cache_branch")] = &branch;
        if (feed_mask) slots[input_index.at("encoder_attention_mask")] = &mask;
        for (const auto& [name, view] : cache) {
            auto found = input_index.find(name);
            if (found == input_index.end()) {
                WEXHOLLOW_LOG("Error: decoder_input_name_to_index.find(key) != decoder_input_name_to_index.end() "
                              "is false");
                return -1;
            }
            // Two cache keys mapping to one input slot, or a cache key landing on a named input,
            // would overwrite a slot, so that case is rejected.
            if (slots[found->second]) {
                WEXHOLLOW_LOG("Decoder input data for key %s is not nullptr", name.c_str());
                return 1;
            }
            slots[found->second] = &view;
        }
        OrtValueList values(ort_api, slots.size());
        // Every declared input must have been filled by a required input, the mask or a cache key.
        for (size_t i = 0; i < slots.size(); ++i) {
            if (!slots[i]) {
                WEXHOLLOW_LOG("Decoder input %s is nullptr", in_names[i]);
                return 1;
            }
            if (!(values[i] = slots[i]->create_ort_value(ort_api, memory_info))) return -1;
        }
        OrtValueList out(ort_api, out_names.size());
        if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_run(ort_api, decoder_session, in_names.data(), values.cdata(),
                                                   values.size(), out_names.data(), out_names.size(), out.data(),
                                                   "decoder_session", log_ort_run)))
            return -1;
        values.release();
        // Greedy decoding takes the argmax of these logits as the next token.
        const WexhollowTensorView logits(ort_api, out[0], "logits_tensor");

        for (const std::string& key : keys) {
            // The encoder key/value entries are taken only from the first run and then kept.
            // Decoder entries are replaced on every run.
            if (step > 0 && key.find("decoder") == std::string::npos) continue;
            const std::string present = "present." + key;
            WexhollowTensorView renewed(ort_api, out[output_index.at(present)],
                                        at(present.c_str(), __LINE__));
            if (renewed.dtype() != TensorDType::Float32) {
                WEXHOLLOW_LOG("Decoder output %s is not float32", present.c_str());
                return 1;
            }
            cache["past_key_values." + key] = std::move(renewed);
        }
        // Cross-attention is gathered only when no alignment model is loaded. With one, word times
        // come from the alignment run instead.
        if (!alignment_session) {
            for (int32_t l = 0; l < num_layers; ++l) {
                const std::string name = "cross_attentions." + std::to_string(l);
                auto found = output_index.find(name);
                // A layer without this output is skipped, so the block count need not be a
                // multiple of the layer count. compute_word_timestamps checks for that.
                if (found == output_index.end()) continue;
                std::vector<int64_t> shape;
                int failure = 0;
                // The first block may have any size and fixes block_size. Every later block must
                // then have that many elements.
                const float* data = ort_float_output(ort_api, out[found->second], name.c_str(),
                                                     block_size ? block_size : kAnyElementCount, &shape, &failure);
                if (!data) return failure;
                if (!block_size) {
                    // One position per run: [1, heads, 1, frames].
                    if (shape.size() != 4 || shape[0] != 1 || shape[2] != 1 || shape[1] <= 0 || shape[3] <= 0) {
                        WEXHOLLOW_LOG("Decoder output %s must be [1, heads, 1, frames]", name.c_str());
                        return 1;
                    }
                    attention_heads = static_cast<int32_t>(shape[1]);
                    attention_frames = static_cast<int32_t>(shape[3]);
                    block_size = shape_element_count(shape);
                }
                // Blocks are appended run by run and, within a run, layer by layer. This is the
                // order that arrange_cross_attention expects.
                attention.insert(attention.end(), data, data + block_size);
                ++attention_blocks;
            }
        }
        out.release();
        const int64_t token = logits.argmax();
        tokens.push_back(token);
        // The end token is kept in tokens before the loop stops. A decode that hits the cap ends
        // without it.
        if (token == kEndToken) break;
        next_input = token;
    }

    // The tokens are saved only when word timing is possible, either from gathered attention or
    // from an alignment model.
    if (attention_blocks > 0 || alignment_session) last_tokens = tokens;
    // The attention of this transcription replaces any earlier set only when at least one block
    // was gathered.
    if (attention_blocks > 0) {
        cross_attention = std::move(attention);
        cross_attention_heads = attention_heads;
        cross_attention_frames = attention_frames;
        cross_attention_blocks = attention_blocks;
    }
    last_text = tokenizer->decode(std::span<const int64_t>(tokens), true);
    if (text) *text = last_text.c_str();
    return 0;
}

int WexhollowModel::transcribe_wav(const char* path, const char** text) {
    if (text) *text = nullptr;
    if (!path) {
        WEXHOLLOW_LOG("WAV path is nullptr");
        return 1;
    }
    float* samples = nullptr;
    size_t count = 0;
    int32_t rate = 0;
    if (!load_wav_file(path, &samples, &count, &rate)) {
        WEXHOLLOW_LOG("Failed to load WAV file '%s'", path);
        return 1;
    }
    // The sample buffer is freed when this returns. *text points into last_text, so it does not
    // depend on the buffer.
    std::unique_ptr<float, decltype(&std::free)> owned(samples, &std::free);
    return transcribe(samples, count, text);
}

}  // namespace wexhollow
