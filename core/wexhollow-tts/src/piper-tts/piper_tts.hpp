#pragma once
// piper-tts/: the Piper engine, its voice files and configuration. Of wexhollow-tts/src/ it includes only
// this folder, g2p/, the helpers loose in src/ and, of wexhollow-tts/, chunk_source.hpp and tts_voice_listing.hpp.
// The Piper engine as the synthesizer front drives it: whole texts and IPA,
// the per-call settings, and exact frame slices of a voice loaded as split
// stages.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/engine_settings.hpp"
#include "wexhollow-tts/src/g2p/g2p_options.hpp"
#include "wexhollow-utils/file_information.hpp"

namespace wexhollow_tts {

struct PiperTTSOptions {
    std::filesystem::path onnx_path;
    std::filesystem::path onnx_json_path;
    std::filesystem::path voices_dir;  // only when onnx_path is empty
    std::filesystem::path voices_json_dir;
    std::string language = "en_us";
    std::string voice;
    double speed = 1.0;
    WexhollowG2POptions g2p;
    std::vector<std::string> ort_providers;
    std::string coreml_cache_dir;
    bool normalize_audio = true;
    float output_volume = 1.0f;
    std::optional<float> noise_scale;
    std::optional<float> noise_w;
    wexhollow::FileInformationMap files;
};

class PiperTTS : public EngineSettings {
public:
    explicit PiperTTS(PiperTTSOptions options);
    virtual ~PiperTTS();
    PiperTTS(const PiperTTS&) = delete;
    PiperTTS& operator=(const PiperTTS&) = delete;

    virtual std::vector<float> synthesize(std::string_view text);
    virtual std::vector<float> synthesize_phonemes(std::string_view ipa);

    // Whether the voice is an upstream and generator pair (exact slices).
    virtual bool has_split_stages() const;
    virtual int32_t frames_per_second() const;
    // Prepares the utterance for the slices that follow; its frame count.
    virtual int32_t frame_count(std::string_view text);
    // Frames [first, last) of the prepared utterance at 24000 Hz, levelled.
    virtual std::vector<float> synthesize_slice(int32_t first, int32_t last);

protected:
    // Loads nothing: for engines made another way.
    PiperTTS();

public:
    struct Impl;
    // The loaded voice; null in an engine made by the protected constructor.
    Impl* impl() const { return impl_.get(); }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace wexhollow_tts
