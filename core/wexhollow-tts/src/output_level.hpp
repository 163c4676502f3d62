#pragma once
// The last step of every engine's synthesis: the finished samples brought to
// a common level.
#include <span>

namespace wexhollow_tts {

// Peak-normalised to full scale when `normalize` is set (a peak below 1e-8
// silences), then scaled by `volume` unless it is exactly 1, then clipped to
// [-1, 1]; a sample that is not a number ends as 1.
void apply_output_level(std::span<float> samples, bool normalize, float volume);

}  // namespace wexhollow_tts
