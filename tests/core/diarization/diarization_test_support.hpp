#pragma once
// The diarization fixtures (tools/fixtures/diarization_graphs.py) and the
// synthetic audio the tests feed them.
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "diarization/orvaldi_engine.hpp"
#include "ort-utils/model_asset.hpp"
#include "support/build_folders.h"

namespace wexhollow::test {

inline std::string diarization_fixture(const std::string& name) {
    return std::string(build_fixtures_dir()) + "/diarization/" + name;
}

inline ModelAsset fixture_asset(const std::string& name) { return ModelAsset{diarization_fixture(name), nullptr, 0}; }

inline std::unique_ptr<OrvaldiEngine> fixture_engine(const std::string& segmentation = "segmentation.ort",
                                                     const std::string& embedding = "embedding.ort") {
    return std::make_unique<OrvaldiEngine>(fixture_asset(segmentation), fixture_asset(embedding));
}

// Local speaker 0 of the segmentation fixture hears the low band, 1 the high band.
inline constexpr double kLowTone = 400.0;
inline constexpr double kHighTone = 7200.0;

// Adds a tone burst over [from, to) seconds.
inline void add_tone(std::vector<float>& audio, double from, double to, double hz, double amplitude = 0.3,
                     int rate = 16000) {
    const auto first = static_cast<size_t>(std::llround(from * rate));
    const auto last = std::min(audio.size(), static_cast<size_t>(std::llround(to * rate)));
    for (size_t i = first; i < last; ++i)
        audio[i] += static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate));
}

// A quiet room (-50 dBFS white noise), far below either band's threshold:
// against digital silence every tone's features would share one direction.
inline std::vector<float> quiet_room(double seconds, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.003f);
    std::vector<float> audio(static_cast<size_t>(seconds * 16000));
    for (float& v : audio) v = noise(rng);
    return audio;
}

// Two voices taking turns in a quiet room: low 1-4 s, high 5-8 s, low 9-12 s,
// high 13-16 s, quiet to 18 s.
inline std::vector<float> two_voice_recording() {
    std::vector<float> audio = quiet_room(18.0);
    add_tone(audio, 1.0, 4.0, kLowTone);
    add_tone(audio, 5.0, 8.0, kHighTone);
    add_tone(audio, 9.0, 12.0, kLowTone);
    add_tone(audio, 13.0, 16.0, kHighTone);
    return audio;
}

}  // namespace wexhollow::test
