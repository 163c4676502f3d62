/*
 * Scales a finished buffer in place: optional peak normalisation, then volume, then a hard clip.
 */
#include "wexhollow-tts/src/output_level.hpp"

#include <cmath>

namespace wexhollow_tts {

void apply_output_level(std::span<float> samples, bool normalize, float volume) {
    if (normalize) {
        float peak = 0.0f;
        for (float s : samples) {
            const float magnitude = std::fabs(s);
            if (magnitude > peak) peak = magnitude;  // false for NaN, which is passed over
        }
        if (peak < 1e-8f) {
            for (float& s : samples) s = 0.0f;
        } else {
            const float factor = 1.0f / peak;
            for (float& s : samples) s *= factor;
        }
    }
    // Written as a negation so a NaN volume still scales. The clip below then sets every such
    // sample to 1.
    if (!(volume == 1.0f)) {
        for (float& s : samples) s *= volume;
    }
    for (float& s : samples) {
        if (!(s < 1.0f)) s = 1.0f;
        if (!(s > -1.0f)) s = -1.0f;
    }
}

}  // namespace wexhollow_tts
