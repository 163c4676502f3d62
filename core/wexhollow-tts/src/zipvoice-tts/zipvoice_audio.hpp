#pragma once
// Sample-domain helpers of the ZipVoice engine: trimming quiet ends, joining
// chunks with linear cross-fades and shortening long pauses. Mono float
// samples; no state.
#include <cstdint>
#include <span>
#include <vector>

namespace wexhollow_tts {

// A sample is quiet at or below this magnitude (-50 dBFS).
inline constexpr float kQuietLevel = 0.0031622776f;

// Cuts quiet samples off both ends, keeping 100 ms of margin on each side,
// then appends pad_ms of zeros. A clip that is quiet throughout keeps its
// last margin's worth of samples.
std::vector<float> trim_silence(std::span<const float> samples, int32_t rate, int32_t pad_ms);

// Joins the pieces in order, each join overlapping up to `seconds` of audio
// with a linear cross-fade (never more than either side holds).
std::vector<float> crossfade_join(const std::vector<std::vector<float>>& pieces, float seconds, int32_t rate);

// Cuts every quiet stretch longer than max_pause_ms down to its first keep_ms,
// with fade_ms linear fades around each cut; shorter pauses stay whole.
std::vector<float> shorten_pauses(std::span<const float> samples, int32_t rate, float max_pause_ms, float keep_ms,
                                  float fade_ms);

}  // namespace wexhollow_tts
