#pragma once
// model.json of the Kavrel engine: the sizes of its six graphs, the audio
// framing and the defaults of sampling and end-of-speech detection.
#include <cstddef>
#include <cstdint>

namespace wexhollow_tts {

struct KavrelModelConfig {
    int32_t hidden_size = 512;
    int32_t num_hidden_layers = 6;
    int32_t num_attention_heads = 8;
    int32_t head_dim = 64;
    int32_t latent_dim = 32;
    int32_t audio_prompt_dim = 512;
    double frame_rate = 12.5;
    int32_t sample_rate = 24000;
    int32_t frame_size = 1920;
    int32_t mimi_hidden_size = 512;
    int32_t mimi_heads = 8;
    int32_t mimi_head_dim = 64;
    int32_t mimi_sliding_window = 251;
    int32_t mimi_transformer_layers = 2;
    int32_t mimi_latent_stride = 16;
    int32_t mimi_seanet_context_frames = 2;
    float temperature = 0.3f;
    float eos_threshold = 4.0f;
    int32_t min_frames_before_eos = 0;
    int32_t frames_after_eos = 1;
    int32_t frames_after_eos_short_text = 3;
    int32_t short_text_max_words = 4;
};

// Missing keys (and every key of a root that is not an object) take their
// defaults. Throws the JSON library's parse or type error, or
// std::runtime_error for an unsupported framing, a number that does not fit
// its field, or a negative size.
KavrelModelConfig parse_kavrel_model_config(const uint8_t* data, size_t size);

}  // namespace wexhollow_tts
