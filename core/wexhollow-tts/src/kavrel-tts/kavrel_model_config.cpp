/*
 * Parses the bytes of model.json into a KavrelModelConfig. A key overwrites its default only when
 * it is present and not null. Integers are range-checked into int32 and floats into the float
 * range. After all keys are read, the result is checked for the supported framing and for
 * non-negative sizes. Because keys are read first, a wrong type in any key is reported before a
 * framing or size error.
 */
#include "wexhollow-tts/src/kavrel-tts/kavrel_model_config.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace wexhollow_tts {
namespace {

using nlohmann::json;

// Uses the JSON library's own type_error (code 302), so a wrong type here looks like any other
// type error from the library.
[[noreturn]] void not_a_number(const json& value) {
    throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(), &value);
}

[[noreturn]] void does_not_fit(const char* key) {
    throw std::runtime_error(std::string("KavrelTTS: model.json value of ") + key + " does not fit its field");
}

// A null value counts as missing. A root that is not an object makes every key missing, so every
// field keeps its default.
const json* member(const json& root, const char* key) {
    if (!root.is_object()) return nullptr;
    auto it = root.find(key);
    if (it == root.end() || it->is_null()) return nullptr;
    return &*it;
}

void read_int(const json& root, const char* key, int32_t& field) {
    const json* value = member(root, key);
    if (!value) return;
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    // Booleans read as 1 or 0.
    if (value->is_boolean()) {
        field = value->get<bool>() ? 1 : 0;
    } else if (value->is_number_unsigned()) {
        uint64_t v = value->get<uint64_t>();
        if (v > static_cast<uint64_t>(hi)) does_not_fit(key);
        field = static_cast<int32_t>(v);
    } else if (value->is_number_integer()) {
        int64_t v = value->get<int64_t>();
        if (v < lo || v > hi) does_not_fit(key);
        field = static_cast<int32_t>(v);
    } else if (value->is_number_float()) {
        // Fractions truncate toward zero, so 3.9 becomes 3 and -2.7 becomes -2. NaN fails the
        // negated range test and is rejected.
        double v = std::trunc(value->get<double>());
        if (!(v >= static_cast<double>(lo) && v <= static_cast<double>(hi))) does_not_fit(key);
        field = static_cast<int32_t>(v);
    } else {
        not_a_number(*value);
    }
}

void read_float(const json& root, const char* key, float& field) {
    const json* value = member(root, key);
    if (!value) return;
    if (value->is_boolean()) {
        field = value->get<bool>() ? 1.0f : 0.0f;
    } else if (value->is_number_float()) {
        double v = value->get<double>();
        // A magnitude beyond the float range, such as 1e39, is rejected instead of becoming
        // infinity.
        if (std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) does_not_fit(key);
        field = static_cast<float>(v);
    } else if (value->is_number()) {
        // Integers convert to float and may round; for example, 16777217 becomes 16777216.
        field = value->get<float>();
    } else {
        not_a_number(*value);
    }
}

void read_double(const json& root, const char* key, double& field) {
    const json* value = member(root, key);
    if (!value) return;
    // Any number is accepted, with no range check.
    if (!value->is_number()) not_a_number(*value);
    field = value->get<double>();
}

void require_not_negative(int32_t value, const char* key) {
    if (value < 0) throw std::runtime_error(std::string("KavrelTTS: model.json ") + key + " must not be negative");
}

}  // namespace

KavrelModelConfig parse_kavrel_model_config(const uint8_t* data, size_t size) {
    // Invalid JSON throws, and comments are not accepted.
    const json root = json::parse(data, data + size, nullptr, true, false);
    KavrelModelConfig c;
    read_int(root, "hidden_size", c.hidden_size);
    read_int(root, "num_hidden_layers", c.num_hidden_layers);
    read_int(root, "num_attention_heads", c.num_attention_heads);
    read_int(root, "head_dim", c.head_dim);
    read_int(root, "latent_dim", c.latent_dim);
    read_int(root, "audio_prompt_dim", c.audio_prompt_dim);
    read_double(root, "frame_rate", c.frame_rate);
    read_int(root, "sample_rate", c.sample_rate);
    read_int(root, "frame_size", c.frame_size);
    read_int(root, "mimi_hidden_size", c.mimi_hidden_size);
    read_int(root, "mimi_heads", c.mimi_heads);
    read_int(root, "mimi_head_dim", c.mimi_head_dim);
    read_int(root, "mimi_sliding_window", c.mimi_sliding_window);
    read_int(root, "mimi_transformer_layers", c.mimi_transformer_layers);
    read_int(root, "mimi_latent_stride", c.mimi_latent_stride);
    read_int(root, "mimi_seanet_context_frames", c.mimi_seanet_context_frames);
    read_float(root, "temperature", c.temperature);
    read_float(root, "eos_threshold", c.eos_threshold);
    read_int(root, "min_frames_before_eos", c.min_frames_before_eos);
    read_int(root, "frames_after_eos", c.frames_after_eos);
    read_int(root, "frames_after_eos_short_text", c.frames_after_eos_short_text);
    read_int(root, "short_text_max_words", c.short_text_max_words);

    // Only 24000 Hz with 1920-sample (80 ms) frames is accepted, matching the constants that the
    // chunk source uses.
    if (c.sample_rate != 24000 || c.frame_size != 1920)
        throw std::runtime_error("KavrelTTS: model.json describes a sample rate or frame size this build does not support");
    // decode_frame divides frame_size by the stride, so a stride of zero or one that does not
    // divide the frame size is rejected; with the defaults, 1920 / 16 = 120 samples per column.
    if (c.mimi_latent_stride <= 0 || c.frame_size % c.mimi_latent_stride != 0)
        throw std::runtime_error("KavrelTTS: frame_size must be a multiple of mimi_latent_stride");
    // Sizes become lengths of copies and allocations; a negative one would
    // reach memory. The end-of-speech counts only change when a prompt ends.
    const std::pair<int32_t, const char*> sizes[] = {
        {c.hidden_size, "hidden_size"},
        {c.num_hidden_layers, "num_hidden_layers"},
        {c.num_attention_heads, "num_attention_heads"},
        {c.head_dim, "head_dim"},
        {c.latent_dim, "latent_dim"},
        {c.audio_prompt_dim, "audio_prompt_dim"},
        {c.mimi_hidden_size, "mimi_hidden_size"},
        {c.mimi_heads, "mimi_heads"},
        {c.mimi_head_dim, "mimi_head_dim"},
        {c.mimi_transformer_layers, "mimi_transformer_layers"},
        {c.mimi_seanet_context_frames, "mimi_seanet_context_frames"},
    };
    // The stride and mimi_sliding_window are not in this list; both are checked against their own
    // bounds.
    for (const auto& [value, key] : sizes) require_not_negative(value, key);
    // A window of at least 1 keeps sliding_window - 1, the number of positions decode_frame keeps,
    // from going negative.
    if (c.mimi_sliding_window < 1) throw std::runtime_error("KavrelTTS: model.json mimi_sliding_window must be at least 1");
    return c;
}

}  // namespace wexhollow_tts
