#pragma once
// How the synthesizer builds its engine: one process-wide table of four
// builders, by default the engines' own constructors. A test puts stand-ins in
// place for its own duration with the scoped guard; nothing else changes it.
#include <functional>
#include <memory>
#include <string_view>

#include "wexhollow-tts/src/wexhollow-tts/engine_options.hpp"
#include "wexhollow-tts/src/wexhollow-tts/kokoro_tts_engine.hpp"

namespace wexhollow_tts {

struct TtsEngineBuilders {
    std::function<std::unique_ptr<KokoroTtsEngine>(std::string_view, WexhollowTTSOptions)> kokoro;
    std::function<std::unique_ptr<PiperTTS>(PiperTTSOptions)> piper;
    std::function<std::unique_ptr<ZipVoiceTTS>(ZipVoiceTTSOptions)> zipvoice;
    std::function<std::unique_ptr<KavrelTTS>(KavrelTTSOptions)> kavrel;
};

// The engines' own constructors.
TtsEngineBuilders default_tts_engine_builders();
// The table in force, read when a synthesizer builds its engine.
std::shared_ptr<const TtsEngineBuilders> current_tts_engine_builders();

class ScopedTtsEngineBuilders {
public:
    explicit ScopedTtsEngineBuilders(TtsEngineBuilders builders);
    ~ScopedTtsEngineBuilders();
    ScopedTtsEngineBuilders(const ScopedTtsEngineBuilders&) = delete;
    ScopedTtsEngineBuilders& operator=(const ScopedTtsEngineBuilders&) = delete;

private:
    std::shared_ptr<const TtsEngineBuilders> previous_;
};

}  // namespace wexhollow_tts
