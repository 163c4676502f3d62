#pragma once
// The transcription side's one sample-rate converter: lowering a rate averages
// windows of input samples, raising it interpolates between neighbours. Each
// call stands alone; nothing is carried from one call to the next.
#include <span>
#include <vector>

namespace wexhollow {

// Both rates must be positive and finite (else std::runtime_error naming the
// rate), and the output must fit in memory. Equal rates give a copy.
std::vector<float> resample_linear(std::span<const float> samples, float from_rate, float to_rate);

}  // namespace wexhollow
