// Cross-attention keys and values, decoder runs and the greedy decoders.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ort-utils/ort_output_check.hpp"
#include "ort-utils/ort_session_names.hpp"
#include "ort-utils/ort_utils.hpp"
#include "wexhollow-streaming-model/wexhollow_streaming_model.hpp"
#include "wexhollow-utils/log_line.hpp"

namespace wexhollow {

namespace {

constexpr auto kFloat = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;

// Wraps the caller's vector as a float tensor over its own storage, so the vector must stay alive
// and unresized until the run that uses the tensor has returned. An empty vector gets a non-null
// address with a byte count of zero. On failure the error is logged and nullptr is returned.
OrtValue* wrap_floats(const OrtApi* api, const OrtMemoryInfo* memory, std::vector<float>& data,
                      const std::vector<int64_t>& shape) {
    // Gives an empty vector a valid address. No bytes are described, so this value is never read
    // as tensor data.
    static float empty = 0.0f;
    OrtValue* value = nullptr;
    if (!WEXHOLLOW_ORT_LOGGED(api, api->CreateTensorWithDataAsOrtValue(memory, data.empty() ? &empty : data.data(),
                                                                       data.size() * sizeof(float), shape.data(),
                                                                       shape.size(), kFloat, &value)))
        return nullptr;
    return value;
}

}  // namespace

// Writes a row that the greedy argmax turns into end of sequence: vocab_size zeros with 1 at
// eos_id. For example, vocab 4 and eos 2 give [0, 0, 1, 0]. If eos_id is out of range the row
// stays all zero, and greedy_choice then picks 0. The row must hold vocab_size floats.
void WexhollowStreamingModel::end_of_sequence_row(float* row) const {
    if (config.vocab_size <= 0) return;
    std::fill(row, row + config.vocab_size, 0.0f);
    if (config.eos_id >= 0 && config.eos_id < config.vocab_size) row[config.eos_id] = 1.0f;
}

// The matcher, when given, boosts the row in place before the argmax. Because the comparison is
// strict, ties go to the lowest index: for [2, 5, 5] the result is 1. A vocabulary smaller than 2
// yields 0 without reading the row.
int WexhollowStreamingModel::greedy_choice(float* row, KeytermTrie* matcher) const {
    if (matcher) matcher->boost_logits(row, config.vocab_size);
    if (config.vocab_size < 2) return 0;
    int best = 0;
    for (int i = 1; i < config.vocab_size; ++i)
        if (row[i] > row[best]) best = i;
    return best;
}

// Cross K/V is computed once per memory length and then reused. encode clears cross_kv_valid
// whenever memory grows, which forces a recompute here.
int WexhollowStreamingModel::prepare_cross_kv(State* state) {
    if (state->cross_kv_valid) return 0;
    const int result = compute_cross_kv(state);
    if (result != 0) WEXHOLLOW_LOG("Failed to compute cross K/V");
    return result;
}

// Drops only the self-attention cache, so the next decoder run starts at position 0. Cross K/V and
// the attention records are kept.
void WexhollowStreamingModel::reset_decoder(State* state) {
    if (!state) return;
    state->k_self.clear();
    state->v_self.clear();
    state->self_len = 0;
}

// Runs the cross-K/V session over every memory row at once, with the input shaped [1, memory_len,
// decoder_dim]. It caches both outputs in the State. Returns 1 for a missing state, a missing
// session, empty memory or a bad output, and -1 when the input tensor cannot be made.
int WexhollowStreamingModel::compute_cross_kv(State* state) {
    if (!state || !cross_kv_session || state->memory_len == 0) return 1;
    OrtValueList input(ort_api, 1);
    input[0] = wrap_floats(ort_api, memory_info, state->memory, {1, state->memory_len, config.decoder_dim});
    if (!input[0]) return -1;
    const char* in_name = "memory";
    const char* out_names[] = {"k_cross", "v_cross"};
    OrtValueList outputs(ort_api, 2);
    if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_run(ort_api, cross_kv_session, &in_name, input.cdata(), 1, out_names, 2,
                                               outputs.data(), "cross_kv_session", log_ort_run)))
        return 1;
    input.release();
    int failure = 0;
    std::vector<int64_t> shape;
    // The element count is not known yet, so any count is accepted here and the shape is captured
    // to derive it.
    const float* k = ort_float_output(ort_api, outputs[0], "k_cross", kAnyElementCount, &shape, &failure);
    if (!k) return failure;
    if (shape.size() != 5) {
        WEXHOLLOW_LOG("Expected 5D cross KV tensor");
        return 1;
    }
    // The layout is [depth, 1, nheads, length, head_dim], matching cross_shape in the decoder run.
    // For example, depth 4, nheads 8, head_dim 64 and length 50 give 102400 values.
    const int64_t cross_len = shape[3];
    const size_t size = static_cast<size_t>(config.depth) * static_cast<size_t>(config.nheads) *
                        static_cast<size_t>(config.head_dim) * static_cast<size_t>(std::max<int64_t>(cross_len, 0));
    // Comparing the full product catches any other dimension that disagrees with the
    // configuration, not just a wrong length.
    if (shape_element_count(shape) != size) {
        WEXHOLLOW_LOG("Output k_cross has %zu values, expected %zu (depth x nheads x head_dim x %lld)",
                      shape_element_count(shape), size, static_cast<long long>(cross_len));
        return 1;
    }
    // v_cross must hold exactly as many values as k_cross.
    const float* v = ort_float_output(ort_api, outputs[1], "v_cross", size, nullptr, &failure);
    if (!v) return failure;
    // Copied out of the output tensors because those belong to `outputs` and go out of scope with
    // it.
    state->k_cross.assign(k, k + size);
    state->v_cross.assign(v, v + size);
    state->cross_len = static_cast<int32_t>(cross_len);
    // The flag is set only after both copies, so a failed call leaves it false and the next decode
    // retries.
    state->cross_kv_valid = true;
    return 0;
}

// Feeds n tokens through the decoder together with the cached self K/V and the cross K/V. It
// yields n rows of vocab_size logits, a grown self cache and any per-layer cross-attention
// outputs. Every output is checked before logits, the cache or the attention records change, so a
// failure leaves them as they were. Requires compute_cross_kv to have succeeded.
int WexhollowStreamingModel::run_decoder_with_cross_kv(State* state, const std::vector<int64_t>& tokens,
                                                       std::vector<float>& logits) {
    if (!state || !decoder_kv_session) return 1;
    if (!state->cross_kv_valid || state->cross_len == 0) {
        WEXHOLLOW_LOG("Cross K/V not valid, call compute_cross_kv first");
        return 1;
    }
    const size_t n = tokens.size();
    if (n == 0) return 1;
    const size_t depth = static_cast<size_t>(config.depth), heads = static_cast<size_t>(config.nheads),
                 head_dim = static_cast<size_t>(config.head_dim), vocab = static_cast<size_t>(config.vocab_size);
    // Copied so the tensor can point at mutable storage that this call owns.
    std::vector<int64_t> token_buffer(tokens);
    // The cache is expected to hold self_len positions. After reset_decoder, self_len 0 gives size
    // 0, and the tensors are passed with a length of 0.
    const size_t self_size = depth * heads * head_dim * static_cast<size_t>(state->self_len);
    if (state->k_self.size() != self_size) {
        state->k_self.resize(self_size, 0.0f);
        state->v_self.resize(self_size, 0.0f);
    }
    const std::vector<int64_t> self_shape = {config.depth, 1, config.nheads, state->self_len, config.head_dim};
    const std::vector<int64_t> cross_shape = {config.depth, 1, config.nheads, state->cross_len, config.head_dim};
    const int64_t token_shape[2] = {1, static_cast<int64_t>(n)};
    OrtValueList inputs(ort_api, 5);
    if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->CreateTensorWithDataAsOrtValue(
                                           memory_info, token_buffer.data(), n * sizeof(int64_t), token_shape, 2,
                                           ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &inputs[0])))
        return -1;
    inputs[1] = wrap_floats(ort_api, memory_info, state->k_self, self_shape);
    inputs[2] = wrap_floats(ort_api, memory_info, state->v_self, self_shape);
    inputs[3] = wrap_floats(ort_api, memory_info, state->k_cross, cross_shape);
    inputs[4] = wrap_floats(ort_api, memory_info, state->v_cross, cross_shape);
    // Slot 0 was already checked when it was created.
    for (size_t i = 1; i < 5; ++i)
        if (!inputs[i]) return -1;
    const char* input_names[] = {"token", "k_self", "v_self", "out_k_cross", "out_v_cross"};
    std::vector<const char*> output_names;
    output_names.reserve(decoder_output_names_.size());
    // Every output the session declares is requested, in the order install_decoder recorded, so
    // outputs[i] belongs to decoder_output_names_[i].
    for (const std::string& name : decoder_output_names_) output_names.push_back(name.c_str());
    // Returns decoder_output_names_.size() for a missing name. install_decoder guarantees logits,
    // out_k_self and out_v_self exist, so only the cross_attentions lookups can miss.
    auto index_of = [&](const std::string& name) {
        return static_cast<size_t>(std::find(decoder_output_names_.begin(), decoder_output_names_.end(), name) -
                                   decoder_output_names_.begin());
    };
    OrtValueList outputs(ort_api, output_names.size());
    if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_run(ort_api, decoder_kv_session, input_names, inputs.cdata(), 5,
                                               output_names.data(), output_names.size(), outputs.data(),
                                               "decoder_kv_session", log_ort_run)))
        return 1;
    inputs.release();

    int failure = 0;
    // Row p holds the prediction after token p, so exactly n * vocab values are required.
    const float* row_data =
        ort_float_output(ort_api, outputs[index_of("logits")], "logits", n * vocab, nullptr, &failure);
    if (!row_data) return failure;
    std::vector<int64_t> k_shape;
    const float* k =
        ort_float_output(ort_api, outputs[index_of("out_k_self")], "out_k_self", kAnyElementCount, &k_shape, &failure);
    if (!k) return failure;
    // The new cache length is taken from dimension 3 of the output, not computed from self_len +
    // n. The element-count check then confirms the other dimensions.
    if (k_shape.size() != 5 || k_shape[3] < 0 ||
        shape_element_count(k_shape) != depth * heads * head_dim * static_cast<size_t>(k_shape[3])) {
        WEXHOLLOW_LOG("Output out_k_self must be [%d, 1, %d, length, %d]", config.depth, config.nheads,
                      config.head_dim);
        return 1;
    }
    const size_t new_len = static_cast<size_t>(k_shape[3]);
    const size_t new_size = depth * heads * head_dim * new_len;
    // out_v_self must match out_k_self value for value.
    const float* v = ort_float_output(ort_api, outputs[index_of("out_v_self")], "out_v_self", new_size, nullptr,
                                      &failure);
    if (!v) return failure;

    // The attention of every layer that reports it, checked before anything is kept.
    std::vector<const float*> layers;
    std::vector<int64_t> attention_shape;
    // Layers are read from 0 upward and stop at the first missing name, so layers after a gap are
    // never read. The first layer fixes the expected shape, and each later layer must repeat it
    // exactly.
    for (int32_t l = 0; l < config.depth; ++l) {
        const size_t at = index_of("cross_attentions." + std::to_string(l));
        if (at == decoder_output_names_.size()) break;
        const std::string name = "cross_attentions." + std::to_string(l);
        std::vector<int64_t> shape;
        const float* data = ort_float_output(ort_api, outputs[at], name.c_str(),
                                             layers.empty() ? kAnyElementCount : shape_element_count(attention_shape),
                                             &shape, &failure);
        if (!data) return failure;
        // Each layer is [1, heads, n, frames] with at least one head. Zero frames are allowed.
        if (shape.size() != 4 || shape[0] != 1 || shape[2] != static_cast<int64_t>(n) || shape[1] <= 0 ||
            shape[3] < 0 || (!layers.empty() && shape != attention_shape)) {
            WEXHOLLOW_LOG("Output %s must be [1, heads, %zu, frames] like the layers before it", name.c_str(), n);
            return 1;
        }
        attention_shape = shape;
        layers.push_back(data);
    }

    // Reached only after all outputs passed their checks. From here on nothing can fail.
    logits.assign(row_data, row_data + n * vocab);
    state->k_self.assign(k, k + new_size);
    state->v_self.assign(v, v + new_size);
    state->self_len = static_cast<int32_t>(new_len);
    if (!layers.empty()) {
        const size_t h = static_cast<size_t>(attention_shape[1]), frames = static_cast<size_t>(attention_shape[3]);
        // Heads and frames are recorded only for the first block since clear_attention, so later
        // runs are assumed to share them.
        if (attention_blocks == 0) {
            attention_heads = static_cast<int32_t>(h);
            attention_frames = static_cast<int32_t>(frames);
        }
        // Position by position: each position's layers, each layer's heads.
        attention_weights.reserve(attention_weights.size() + n * layers.size() * h * frames);
        for (size_t p = 0; p < n; ++p)
            for (const float* layer : layers)
                for (size_t head = 0; head < h; ++head) {
                    const float* row = layer + (head * n + p) * frames;
                    attention_weights.insert(attention_weights.end(), row, row + frames);
                }
        // One block is one position-layer pair of h * frames floats.
        attention_blocks += static_cast<int32_t>(n * layers.size());
    }
    return 0;
}

// Decodes one token into logits, which must hold vocab_size floats. With no memory yet it writes
// an end-of-sequence row without running any model. On failure logits are left untouched.
int WexhollowStreamingModel::decode_step(State* state, int32_t token, float* logits) {
    if (!state) {
        WEXHOLLOW_LOG("State is null");
        return 1;
    }
    if (!logits) {
        WEXHOLLOW_LOG("Logits output is null");
        return 1;
    }
    if (state->memory_len == 0) {
        end_of_sequence_row(logits);
        return 0;
    }
    // The mutex serializes the sessions and the shared attention buffers across calls.
    std::lock_guard<std::mutex> lock(mutex);
    if (const int result = prepare_cross_kv(state); result != 0) return result;
    std::vector<float> rows;
    const int result = run_decoder_with_cross_kv(state, {token}, rows);
    if (result == 0) std::copy(rows.begin(), rows.end(), logits);
    return result;
}

// Decodes count tokens in one run. logits must hold count * vocab_size floats, where row i is the
// prediction after token i. With no memory, every row is an end-of-sequence row.
int WexhollowStreamingModel::decode_tokens(State* state, const int32_t* tokens, int32_t count, float* logits) {
    if (!state) {
        WEXHOLLOW_LOG("State is null");
        return 1;
    }
    if (!tokens || count <= 0) {
        WEXHOLLOW_LOG("Tokens is null or empty");
        return 1;
    }
    if (!logits) {
        WEXHOLLOW_LOG("Logits output is null");
        return 1;
    }
    if (state->memory_len == 0) {
        for (int32_t i = 0; i < count; ++i)
            end_of_sequence_row(logits + static_cast<size_t>(i) * static_cast<size_t>(std::max(config.vocab_size, 0)));
        return 0;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (const int result = prepare_cross_kv(state); result != 0) return result;
    std::vector<float> rows;
    const int result = run_decoder_with_cross_kv(state, std::vector<int64_t>(tokens, tokens + count), rows);
    if (result == 0) std::copy(rows.begin(), rows.end(), logits);
    return result;
}

// Greedily decodes tokens for the current memory into a malloc'ed array, which must be released
// with free. It returns null and 0 when nothing is produced. When previous is given, its longest
// prefix that the model itself would predict is kept without re-decoding it. The self cache is not
// cleared at the start, so the first run continues from whatever the State holds. End of sequence
// is never included in the output.
int WexhollowStreamingModel::decode_full(State* state, const int32_t* previous, int32_t previous_count,
                                         int32_t** out_tokens, int32_t* out_count, KeytermTrie* matcher) {
    if (!state) {
        WEXHOLLOW_LOG("State is null");
        return 1;
    }
    if (!out_tokens || !out_count) {
        WEXHOLLOW_LOG("Output pointers are null");
        return 1;
    }
    if (state->memory_len == 0) {
        *out_tokens = nullptr;
        *out_count = 0;
        return 0;
    }
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<int32_t> result;
    // Each memory row is counted as 0.02 seconds, allowing 6.5 tokens per second, capped by
    // max_seq_len. For example, 150 rows give 3 seconds, which becomes ceil(19.5) = 20 tokens.
    const float seconds = static_cast<float>(state->memory_len) * 0.02f;
    const double budget = std::ceil(static_cast<double>(seconds) * 6.5);
    const size_t max_tokens = static_cast<size_t>(std::min<double>(config.max_seq_len, budget));
    // The matcher's progress must follow exactly the tokens placed in result.
    if (matcher) matcher->reset();
    if (const int code = prepare_cross_kv(state); code != 0) return code;
    const size_t vocab = static_cast<size_t>(config.vocab_size);
    std::vector<float> logits;
    int32_t t = 0;
    if (!previous || previous_count <= 0) {
        if (const int code = run_decoder_with_cross_kv(state, {config.bos_id}, logits); code != 0) return code;
        t = greedy_choice(logits.data(), matcher);
    } else {
        // One batch of bos followed by previous. Row j predicts the token after position j. The
        // matcher advances with previous[j] only after row j is chosen, so each row is boosted
        // with the same prefix that sequential decoding would have seen.
        const size_t P = static_cast<size_t>(previous_count);
        std::vector<int64_t> batch = {config.bos_id};
        batch.insert(batch.end(), previous, previous + P);
        const size_t record_size = attention_weights.size();
        const int32_t record_blocks = attention_blocks;
        if (const int code = run_decoder_with_cross_kv(state, batch, logits); code != 0) return code;
        std::vector<int32_t> predicted(P + 1);
        for (size_t j = 0; j <= P; ++j) {
            predicted[j] = greedy_choice(logits.data() + j * vocab, matcher);
            if (j < P && matcher) matcher->advance(previous[j]);
        }
        // For example, previous [5, 9, 7] and predicted [5, 9, 3, 8] give accepted 2 and result
        // [5, 9].
        size_t accepted = 0;
        while (accepted < P && previous[accepted] == predicted[accepted]) ++accepted;
        result.assign(previous, previous + accepted);
        // Full agreement means the cache already holds bos and all of previous, so decoding
        // continues from the last row.
        if (accepted == P) {
            t = predicted[P];
        } else {
            // The batch's rows past the agreeing prefix describe tokens that
            // are not kept; the rebuild records the prefix again.
            attention_weights.resize(record_size);
            attention_blocks = record_blocks;
            state->k_self.clear();
            state->v_self.clear();
            state->self_len = 0;
            // Rebuilds the cache from bos and the accepted prefix only. With accepted 2 the batch
            // is [bos, 5, 9], and the next token comes from row 2.
            batch.resize(accepted + 1);
            if (const int code = run_decoder_with_cross_kv(state, batch, logits); code != 0) return code;
            if (matcher) {
                matcher->reset();
                for (size_t j = 0; j < accepted; ++j) matcher->advance(previous[j]);
            }
            t = greedy_choice(logits.data() + accepted * vocab, matcher);
        }
    }
    // Each chosen token is fed back one at a time. A failed run ends decoding but still returns
    // the tokens gathered so far with status 0.
    while (t != config.eos_id && result.size() < max_tokens) {
        result.push_back(t);
        if (matcher) matcher->advance(t);
        if (run_decoder_with_cross_kv(state, {t}, logits) != 0) break;
        t = greedy_choice(logits.data(), matcher);
    }
    *out_count = static_cast<int32_t>(result.size());
    if (result.empty()) {
        *out_tokens = nullptr;
        return 0;
    }
    auto* array = static_cast<int32_t*>(std::malloc(result.size() * sizeof(int32_t)));
    *out_tokens = array;
    if (!array) return 1;
    std::memcpy(array, result.data(), result.size() * sizeof(int32_t));
    return 0;
}

}  // namespace wexhollow
