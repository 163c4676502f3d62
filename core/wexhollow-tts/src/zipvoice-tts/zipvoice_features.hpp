#pragma once
// Log-mel frames of 24000 Hz audio as the ZipVoice decoder takes its speech
// prompt: 100 bands every 256 samples, centred 1024-point frames, magnitude
// spectrum, natural logarithm floored at 1e-7.
#include <cstdint>
#include <span>
#include <vector>

namespace wexhollow_tts {

class MelSpectrogramExtractor {
public:
    static constexpr int32_t kSampleRate = 24000;
    static constexpr int32_t kFftSize = 1024;
    static constexpr int32_t kHop = 256;
    static constexpr int32_t kBins = kFftSize / 2 + 1;
    static constexpr int32_t kBands = 100;

    // Builds the Hann window and the filter bank.
    MelSpectrogramExtractor();

    // Frame-major features (frame t, band j at t * kBands + j) of
    // samples.size() / kHop + 1 frames; that count goes to *frames when given.
    // Empty input gives one frame of zeros.
    std::vector<float> compute(std::span<const float> samples, int32_t* frames = nullptr) const;

private:
    std::vector<float> window_;   // kFftSize
    std::vector<float> filters_;  // kBands x kBins, band-major
};

}  // namespace wexhollow_tts
