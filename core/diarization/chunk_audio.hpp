#pragma once
// The audio side of the diarization's front: bringing a stream to the engine's
// rate and cutting fixed-length chunks out of its buffer.
#include <cstdint>
#include <span>
#include <vector>

namespace wexhollow {

// Linear interpolation with sample centres at half-sample positions, both ends
// clamped; no low-pass filter. Equal rates or no samples copy without a check;
// otherwise a rate that is not positive throws "resample: bad sample rate".
std::vector<float> resample(std::span<const float> samples, int32_t from_rate, int32_t to_rate);

// rows x length samples of buffer[offset ...], each row the same, zeros where
// the chunk runs past either end of the first `available` samples.
std::vector<float> crop_chunk(const float* buffer, int64_t available, int64_t offset, int32_t length,
                              int32_t rows);

}  // namespace wexhollow
