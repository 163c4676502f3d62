#pragma once
// zipvoice-tts/: the ZipVoice engine and its operators. Of wexhollow-tts/src/ it includes only this folder, g2p/,
// the helpers loose in src/, wexhollow-tts/chunk_source.hpp and tts_voice_listing.hpp, piper-tts/piper_voice_files.hpp.
// The ZipVoice engine as the synthesizer front drives it: whole texts and IPA
// with a built-in or cloned voice prompt, and the per-call settings.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/engine_settings.hpp"
#include "wexhollow-tts/src/g2p/g2p_options.hpp"
#include "wexhollow-utils/file_information.hpp"

namespace wexhollow_tts {

struct ZipVoiceTTSOptions {
    std::string language = "en_us";
    double speed = 1.0;
    WexhollowG2POptions g2p;
    std::vector<std::string> ort_providers;
    std::string coreml_cache_dir;
    bool normalize_audio = false;
    float output_volume = 1.0f;
    int32_t num_step = 0;  // below 1: the engine's default
    float guidance_scale = -1.0f;  // negative: the engine's default
    float t_shift = 0.5f;
    float feat_scale = 0.1f;
    float target_rms = 0.1f;
    bool distill = true;
    int32_t seed = 666;
    std::string voice;  // a built-in voice id
    std::vector<float> clone_pcm;
    int32_t clone_sample_rate = 24000;
    std::string clone_transcript;
    wexhollow::FileInformationMap files;
};

class ZipVoiceTTS : public EngineSettings {
public:
    explicit ZipVoiceTTS(ZipVoiceTTSOptions options);
    virtual ~ZipVoiceTTS();
    ZipVoiceTTS(const ZipVoiceTTS&) = delete;
    ZipVoiceTTS& operator=(const ZipVoiceTTS&) = delete;

    virtual std::vector<float> synthesize(std::string_view text);
    virtual std::vector<float> synthesize_phonemes(std::string_view ipa);
    // Token ids spoken in chunks that fit beside the prompt; empty for none.
    virtual std::vector<float> synthesize_tokens(const std::vector<int64_t>& tokens);

protected:
    // Loads nothing: for engines made another way.
    ZipVoiceTTS();

public:
    struct Impl;
    // The loaded engine; null in an engine made by the protected constructor.
    Impl* impl() const { return impl_.get(); }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace wexhollow_tts
