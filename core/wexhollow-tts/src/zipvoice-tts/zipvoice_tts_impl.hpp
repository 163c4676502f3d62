#pragma once
// The ZipVoice engine's loaded state (not part of the interface; its tests
// reach the token table, the prompt, the chunking and the graph runs through
// it), and the helpers its construction uses.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ort-utils/ort_wrappers.hpp"
#include "wexhollow-tts/src/g2p/wexhollow_g2p.hpp"
#include "wexhollow-tts/src/wexhollow-tts/tts_voice_listing.hpp"
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_files.hpp"
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_tts.hpp"

namespace wexhollow_tts {

// The built-in row with exactly this id, or null.
const BuiltinVoicePrompt* find_builtin_voice(std::string_view id);
std::vector<float> builtin_voice_samples(const BuiltinVoicePrompt& row);
// N + 1 times from 0 to 1; empty for N below 1.
std::vector<float> zipvoice_time_steps(int32_t steps, float shift);

// The new frames of one chunk, frame-major.
struct ZipVoiceFrames {
    std::vector<float> values;
    int32_t count = 0;
};

struct ZipVoiceTTS::Impl {
    explicit Impl(ZipVoiceTTSOptions& options);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    std::vector<uint8_t> read_asset(const std::string& key);
    Ort::Session open_session(const std::string& key, bool with_custom_ops);
    void prepare_reference(const ZipVoiceTTSOptions& options);

    std::vector<int64_t> text_tokens(std::string_view text) const;
    std::vector<int64_t> ipa_tokens(std::string_view ipa) const;
    // The word-gap token's id, or -1 when the table has none.
    int64_t word_gap() const;

    std::vector<std::vector<int64_t>> split_tokens(const std::vector<int64_t>& tokens, double speed) const;
    // text_condition (T x feat_dim, frame-major); T through `frames`.
    std::vector<float> encode_text(const std::vector<int64_t>& chunk, double speed, int32_t& frames) const;
    ZipVoiceFrames sample_features(const std::vector<int64_t>& chunk, double speed) const;
    std::vector<float> vocode(const std::vector<float>& frames, int32_t count) const;
    std::vector<float> synthesize_tokens(const std::vector<int64_t>& tokens, double speed, bool normalize,
                                         float volume) const;

    int32_t num_step = 8;
    float guidance_scale = 3.0f;
    float t_shift = 0.5f;
    float feat_scale = 0.1f;
    float target_rms = 0.1f;
    int32_t seed = 666;
    int32_t feat_dim = 100;
    WexhollowG2POptions g2p_options;
    std::unique_ptr<WexhollowG2P> g2p;
    std::string ipa_language = "en_us";
    ZipVoiceTokenMap token_ids;
    std::unordered_set<std::string> phoneme_set;
    wexhollow::FileInformationMap files;
    std::vector<std::string> ort_providers;
    std::string coreml_cache_dir;
    Ort::Env env;
    Ort::MemoryInfo memory_info;
    Ort::Session text_encoder;
    Ort::Session fm_decoder;
    Ort::Session vocoder;
    std::vector<std::string> text_encoder_inputs, text_encoder_outputs;
    std::vector<std::string> fm_decoder_inputs, fm_decoder_outputs;
    std::vector<std::string> vocoder_inputs, vocoder_outputs;
    std::vector<float> prompt_features;
    int32_t prompt_frames = 0;
    float prompt_rms = 0.0f;
    std::vector<int64_t> prompt_tokens;
};

}  // namespace wexhollow_tts
