#pragma once
// kavrel-tts/: the Kavrel engine, its generation and chunk source. Of wexhollow-tts/src/ it includes only
// this folder, g2p/, the helpers loose in src/ and, of wexhollow-tts/, chunk_source.hpp and tts_voice_listing.hpp.
// The Kavrel engine as the synthesizer front drives it: whole texts, the
// per-call settings with the duration delta derived from the speed, and its
// own chunk source for streaming.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/engine_settings.hpp"
#include "wexhollow-tts/src/g2p/g2p_options.hpp"
#include "wexhollow-tts/src/wexhollow-tts/chunk_source.hpp"
#include "wexhollow-utils/file_information.hpp"

namespace wexhollow_tts {

struct KavrelTTSOptions {
    std::string language = "en_us";
    double speed = 1.0;
    float duration_delta = -1000.0f;  // exactly this: derive it from speed
    WexhollowG2POptions g2p;
    std::vector<std::string> ort_providers;
    std::string coreml_cache_dir;
    bool normalize_audio = false;
    float output_volume = 1.0f;
    float temperature = -1.0f;  // negative: the value of model.json
    int32_t seed = 0;
    bool normalize_text = true;
    std::string voice;
    std::vector<float> voice_latents;  // frame-major
    int32_t voice_frames = 0;
    wexhollow::FileInformationMap files;
};

class KavrelTTS : public EngineSettings {
public:
    struct Impl;
    class Generation;

    // Reads model.json, tokenizer.bin, the six graphs and the voice; throws
    // std::runtime_error (or the runtime's error) and keeps nothing on failure.
    explicit KavrelTTS(KavrelTTSOptions options);
    virtual ~KavrelTTS();
    KavrelTTS(const KavrelTTS&) = delete;
    KavrelTTS& operator=(const KavrelTTS&) = delete;

    virtual std::vector<float> synthesize(std::string_view text);

    // Refuses a value not above 0 or not finite, changing nothing; else also
    // sets the duration delta to ((1 / speed) - 1) / 0.4 within [-1.5, 1.5].
    void set_speed(double speed) override;
    virtual float duration_delta() const { return duration_delta_; }
    // Refuses a value that is not finite.
    virtual void set_duration_delta(float delta);
    float temperature() const { return temperature_; }
    // Refuses a value below 0 or not finite.
    void set_temperature(float temperature);
    uint32_t seed() const { return seed_; }
    void set_seed(uint32_t seed) { seed_ = seed; }

    // The utterance's prompts in speaking order (normalised first when the
    // engine's normalize_text is on).
    std::vector<std::string> plan_prompts(std::string_view text) const;
    // One prompt's generation; it must not outlive this engine.
    std::unique_ptr<Generation> start_generation(std::string_view prompt) const;

    // The engine's own chunk source over this engine, with a copy of the policy.
    virtual std::unique_ptr<ChunkSource> open_chunk_source(const ChunkPolicyOptions& policy);

protected:
    // Loads nothing: for engines made another way.
    KavrelTTS();

    float duration_delta_ = 0.0f;
    float temperature_ = 0.3f;
    uint32_t seed_ = 0;

private:
    std::unique_ptr<Impl> impl_;
};

// A prompt spoken frame by frame: 1920 samples per frame, each frame decoded
// while the next latent is drawn on a worker thread.
class KavrelTTS::Generation {
public:
    struct State;

    Generation(const KavrelTTS& engine, std::unique_ptr<State> state);
    ~Generation();
    Generation(const Generation&) = delete;
    Generation& operator=(const Generation&) = delete;

    bool done() const;
    // The raw frame with the engine's output volume and clamping; empty once done.
    std::vector<float> next_frame();
    State& state() { return *state_; }

private:
    const KavrelTTS* engine_;
    std::unique_ptr<State> state_;
};

}  // namespace wexhollow_tts
