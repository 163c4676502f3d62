#pragma once
// Test stand-ins of the four engines, built by the synthesizer in place of the
// real ones for as long as a StandIns object lives. Their samples show what
// was asked: one sample per input byte, holding speed times volume. Every call
// records the settings in force, and a text can be made to fail.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/wexhollow-tts/tts_engine_builders.hpp"

namespace wexhollow_tts::stand_ins {

struct Settings {
    double speed = 0;
    bool normalize_audio = false;
    float output_volume = 0;
    float duration_delta = 0;  // Kavrel only
};

struct Script {
    std::vector<std::string> calls;  // "text:...", "ipa:...", "prosody:...", "slice:a-b", "frames:...", "begin:..."
    std::vector<Settings> seen;      // the settings at each whole synthesis
    std::string fail_text = "FAIL";  // a call on this text throws "stand-in failure"
    // Called with each text synthesized whole, outside the script's lock, so
    // a test can hold a call inside the engine.
    std::function<void(std::string_view)> on_synthesis;
    // Kokoro
    bool kokoro_stages = false;
    int32_t frames = 30;
    std::vector<float> f0, n;  // default: flat curves
    std::string voice_id = "af_heart";
    // Piper
    bool piper_split = false;
    int32_t piper_fps = 40;
    // Kavrel: the chunks each utterance yields
    std::vector<std::vector<float>> kavrel_chunks{{0.25f, 0.25f}, {0.5f}};
    // What the builders were given.
    std::string kokoro_language;
    std::optional<WexhollowTTSOptions> kokoro_options;
    std::optional<PiperTTSOptions> piper_options;
    std::optional<ZipVoiceTTSOptions> zipvoice_options;
    std::optional<KavrelTTSOptions> kavrel_options;
};

// Synthesizers on several threads share one script.
inline std::mutex& script_mutex() {
    static std::mutex mutex;
    return mutex;
}

inline void record(Script& script, std::string call) {
    std::lock_guard lock(script_mutex());
    script.calls.push_back(std::move(call));
}

inline std::vector<float> audio_of(Script& script, std::string_view kind, std::string_view text, const Settings& now) {
    {
        std::lock_guard lock(script_mutex());
        script.calls.push_back(std::string(kind) + ":" + std::string(text));
        script.seen.push_back(now);
    }
    if (script.on_synthesis) script.on_synthesis(text);
    if (text == script.fail_text) throw std::runtime_error("stand-in failure");
    return std::vector<float>(text.size(), static_cast<float>(now.speed) * now.output_volume);
}

class KokoroStandIn : public KokoroTtsEngine {
public:
    explicit KokoroStandIn(Script& script) : script_(script) {
        voice_id_ = script.voice_id;
    }
    std::vector<float> synthesize(std::string_view text) override { return audio_of(script_, "text", text, now()); }
    std::vector<float> synthesize_from_ipa(std::string_view ipa) override {
        return audio_of(script_, "ipa", ipa, now());
    }
    bool has_stages() const override { return script_.kokoro_stages; }
    const KokoroProsody& begin_streaming_prosody(std::string_view text) override {
        record(script_, "prosody:" + std::string(text));
        if (text == script_.fail_text) throw std::runtime_error("stand-in failure");
        prosody = KokoroProsody{};
        prosody.frames = script_.frames;
        prosody.f0 = script_.f0.empty() ? std::vector<float>(2 * script_.frames, 100.0f) : script_.f0;
        prosody.n = script_.n.empty() ? std::vector<float>(2 * script_.frames, 1.0f) : script_.n;
        return prosody;
    }
    // 600 samples per frame, each 0.001 times (frame index + 1).
    std::vector<float> decode_streaming_slice(int32_t first, int32_t end) override {
        record(script_, "slice:" + std::to_string(first) + "-" + std::to_string(end));
        std::vector<float> samples;
        for (int32_t f = first; f < end; ++f) samples.insert(samples.end(), 600, 0.001f * static_cast<float>(f + 1));
        return samples;
    }

private:
    Settings now() const { return {speed_, normalize_audio_, output_volume_, 0}; }
    Script& script_;
};

class PiperStandIn : public PiperTTS {
public:
    explicit PiperStandIn(Script& script) : script_(script) {}
    std::vector<float> synthesize(std::string_view text) override { return audio_of(script_, "text", text, now()); }
    std::vector<float> synthesize_phonemes(std::string_view ipa) override {
        return audio_of(script_, "ipa", ipa, now());
    }
    bool has_split_stages() const override { return script_.piper_split; }
    int32_t frames_per_second() const override { return script_.piper_fps; }
    int32_t frame_count(std::string_view text) override {
        record(script_, "frames:" + std::string(text));
        return script_.frames;
    }
    // One sample per frame, holding the frame's index.
    std::vector<float> synthesize_slice(int32_t first, int32_t last) override {
        record(script_, "slice:" + std::to_string(first) + "-" + std::to_string(last));
        std::vector<float> samples;
        for (int32_t f = first; f < last; ++f) samples.push_back(static_cast<float>(f));
        return samples;
    }

private:
    Settings now() const { return {speed_, normalize_audio_, output_volume_, 0}; }
    Script& script_;
};

class ZipVoiceStandIn : public ZipVoiceTTS {
public:
    explicit ZipVoiceStandIn(Script& script) : script_(script) {}
    std::vector<float> synthesize(std::string_view text) override { return audio_of(script_, "text", text, now()); }
    std::vector<float> synthesize_phonemes(std::string_view ipa) override {
        return audio_of(script_, "ipa", ipa, now());
    }

private:
    Settings now() const { return {speed_, normalize_audio_, output_volume_, 0}; }
    Script& script_;
};

// Hands out the script's chunks for each utterance.
class ScriptedChunkSource : public ChunkSource {
public:
    explicit ScriptedChunkSource(Script& script) : script_(script) {}
    void begin(std::string_view text) override {
        record(script_, "begin:" + std::string(text));
        next_ = 0;
        planned_ = text.empty() ? 0 : script_.kavrel_chunks.size();
    }
    std::vector<float> next_chunk() override {
        if (next_ >= planned_) return {};
        return script_.kavrel_chunks[next_++];
    }
    bool has_more() const override { return next_ < planned_; }
    int32_t sample_rate() const override { return 24000; }

private:
    Script& script_;
    size_t next_ = 0;
    size_t planned_ = 0;
};

class KavrelStandIn : public KavrelTTS {
public:
    explicit KavrelStandIn(Script& script) : script_(script) {}
    std::vector<float> synthesize(std::string_view text) override { return audio_of(script_, "text", text, now()); }
    std::unique_ptr<ChunkSource> open_chunk_source(const ChunkPolicyOptions&) override {
        return std::make_unique<ScriptedChunkSource>(script_);
    }

private:
    Settings now() const { return {speed_, normalize_audio_, output_volume_, duration_delta_}; }
    Script& script_;
};

// Options read from pairs, as the C interface reads them.
inline WexhollowTTSOptions options_from(const TtsOptionPairs& pairs) {
    WexhollowTTSOptions options;
    std::string lang;
    bool lang_set = false;
    options.parse_options(pairs, &lang, &lang_set);
    return options;
}

// The stand-ins in place of the engines while this lives. The engines start
// with the speed and level of their options, as the real ones do.
class StandIns {
public:
    StandIns() : guard_(builders()) {}
    Script script;

private:
    TtsEngineBuilders builders() {
        TtsEngineBuilders b;
        b.kokoro = [this](std::string_view language, WexhollowTTSOptions options) {
            script.kokoro_language = std::string(language);
            script.kokoro_options = options;
            auto engine = std::make_unique<KokoroStandIn>(script);
            engine->set_speed(options.speed);
            engine->set_normalize_audio(options.normalize_audio);
            engine->set_output_volume(options.output_volume);
            return std::unique_ptr<KokoroTtsEngine>(std::move(engine));
        };
        b.piper = [this](PiperTTSOptions options) {
            script.piper_options = options;
            auto engine = std::make_unique<PiperStandIn>(script);
            engine->set_speed(options.speed);
            engine->set_normalize_audio(options.normalize_audio);
            engine->set_output_volume(options.output_volume);
            return std::unique_ptr<PiperTTS>(std::move(engine));
        };
        b.zipvoice = [this](ZipVoiceTTSOptions options) {
            script.zipvoice_options = options;
            auto engine = std::make_unique<ZipVoiceStandIn>(script);
            engine->set_speed(options.speed);
            engine->set_normalize_audio(options.normalize_audio);
            engine->set_output_volume(options.output_volume);
            return std::unique_ptr<ZipVoiceTTS>(std::move(engine));
        };
        b.kavrel = [this](KavrelTTSOptions options) {
            script.kavrel_options = options;
            auto engine = std::make_unique<KavrelStandIn>(script);
            engine->set_speed(options.speed);
            if (options.duration_delta != -1000.0f) engine->set_duration_delta(options.duration_delta);
            engine->set_normalize_audio(options.normalize_audio);
            engine->set_output_volume(options.output_volume);
            return std::unique_ptr<KavrelTTS>(std::move(engine));
        };
        return b;
    }
    ScopedTtsEngineBuilders guard_;
};

}  // namespace wexhollow_tts::stand_ins
