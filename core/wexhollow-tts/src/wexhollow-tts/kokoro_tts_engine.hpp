#pragma once
// The Kokoro engine as the synthesizer front drives it: whole texts and IPA,
// the three per-call settings, and the staged streaming road (a prosody pass
// kept in the engine, then decoder slices over it).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/tts_options.hpp"

namespace wexhollow_tts {

// What the prosody stage gives for one utterance.
struct KokoroProsody {
    std::vector<float> asr;  // [1, channels, frames]: channel c at frame t is at c * frames + t
    int64_t channels = 0;
    int32_t frames = 0;
    std::vector<float> f0;  // two values per frame
    std::vector<float> n;   // two values per frame
    std::vector<float> style;  // the style row the stage ran with
};

class KokoroTtsEngine {
public:
    // Loads the configuration, the model or its stages, the G2P front and the
    // voice for the language.
    KokoroTtsEngine(std::string_view language, WexhollowTTSOptions options);
    virtual ~KokoroTtsEngine();
    KokoroTtsEngine(const KokoroTtsEngine&) = delete;
    KokoroTtsEngine& operator=(const KokoroTtsEngine&) = delete;

    virtual std::vector<float> synthesize(std::string_view text);
    virtual std::vector<float> synthesize_from_ipa(std::string_view ipa);

    virtual double speed() const { return speed_; }
    // Refuses a value not above 0 or not finite, changing nothing.
    virtual void set_speed(double speed);
    virtual bool normalize_audio() const { return normalize_audio_; }
    virtual void set_normalize_audio(bool on) { normalize_audio_ = on; }
    virtual float output_volume() const { return output_volume_; }
    virtual void set_output_volume(float volume) { output_volume_ = volume; }

    // Whether the prosody and decoder stages are loaded (sliced streaming).
    virtual bool has_stages() const { return false; }
    virtual const std::string& voice_id() const { return voice_id_; }
    // Runs the prosody pass and keeps its result for the slices that follow.
    virtual const KokoroProsody& begin_streaming_prosody(std::string_view text);
    // The decoder over frames [first, end) of the kept prosody, unscaled.
    virtual std::vector<float> decode_streaming_slice(int32_t first, int32_t end);

protected:
    // Loads nothing: for engines made another way.
    KokoroTtsEngine() = default;

    double speed_ = 1.0;
    bool normalize_audio_ = true;
    float output_volume_ = 1.0f;
    std::string voice_id_;
    KokoroProsody stream_prosody_;
};

}  // namespace wexhollow_tts
