#pragma once
// Every setting of one synthesizer, read from the caller's (name, value)
// pairs: the voice and the engine it names, speed and output level, where each
// model asset is found, the settings of the four engines and the embedded
// grapheme-to-phoneme options.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "wexhollow-tts/src/g2p/g2p_options.hpp"
#include "wexhollow-utils/file_information.hpp"

namespace wexhollow_tts {

using TtsOptionPairs = G2pOptionPairs;

struct WexhollowTTSOptions {
    // Assets given as a list; each entry's path text is also its key, and the
    // synthesizer sorts them into `files` or the G2P map.
    std::vector<wexhollow::FileInformation> asset_files;
    std::string voice;
    double speed = 1.0;
    std::vector<std::string> ort_providers;
    std::string coreml_cache_dir;
    WexhollowG2POptions g2p_options;
    wexhollow::FileInformationMap files;
    std::string vocoder_engine = "auto";
    bool normalize_audio = true;
    float output_volume = 1.0f;
    std::optional<float> piper_noise_scale;
    std::optional<float> piper_noise_w;
    // First chunk, search radius, crossfade and growth of the streaming policy.
    std::array<float, 4> chunk_policy{0.6f, 0.2f, 0.025f, 2.0f};
    std::string clone_transcript;
    int32_t clone_sample_rate = 24000;
    bool zipvoice_distill = true;
    int32_t num_step = 0;
    float guidance_scale = -1.0f;
    float t_shift = 0.5f;
    float temperature = -1.0f;
    std::optional<float> duration_delta;
    int32_t seed = 0;
    bool normalize_text = true;
    std::filesystem::path output = "out.wav";
    bool log_profiling = false;

    // "kokoro/model.ort" and "kokoro/config.json" registered as relative paths.
    WexhollowTTSOptions();

    // Pairs apply in order; names are matched lower-cased with "-" read as
    // "_", and every name this record does not know goes, as passed, to the
    // G2P options (which refuse what they do not know). "lang"/"language"
    // needs `lang`. Ends with resolve_voice_engine_prefix().
    void parse_options(const TtsOptionPairs& options, std::string* lang = nullptr, bool* lang_set = nullptr);

    // "kokoro_", "piper_", "zipvoice_", "kavrel_" (any case) in front of the
    // voice choose that engine and are taken off; the bare voices "zipvoice"
    // and "kavrel" choose theirs with an empty voice.
    void resolve_voice_engine_prefix();

    // The registered path of the key (even an empty one), else the key itself.
    std::filesystem::path asset_path(const std::string& key) const;
};

// Whether parse_options reads the name (lower case, "_" for "-") itself
// rather than handing it to the G2P options.
bool is_synthesizer_option(const std::string& key);

// A number read as a float and truncated toward zero. Refused, with
// "<owner>: <field> must be a number within the 32-bit integer range (got
// '<text>')", when it is not finite or its truncation has no int32: the
// conversion would be undefined.
int32_t truncated_int32_option(const std::string& text, const std::string& owner, const std::string& field);

}  // namespace wexhollow_tts
