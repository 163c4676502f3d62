/*
 * Resamples a mono stream by linear interpolation and copies fixed-length, zero-padded chunks out
 * of a sample buffer, with the same samples repeated in each row.
 */
#include "diarization/chunk_audio.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace wexhollow {

std::vector<float> resample(std::span<const float> samples, int32_t from_rate, int32_t to_rate) {
    if (from_rate == to_rate || samples.empty()) return std::vector<float>(samples.begin(), samples.end());
    if (from_rate <= 0 || to_rate <= 0) throw std::runtime_error("resample: bad sample rate");
    const size_t n_in = samples.size();
    const double ratio = static_cast<double>(to_rate) / static_cast<double>(from_rate);
    // The output length is rounded and is never below 1. Example: 48000 samples from 48 kHz to 16
    // kHz give 16000.
    const size_t n_out = static_cast<size_t>(std::max<long long>(std::llround(static_cast<double>(n_in) * ratio), 1));
    std::vector<float> out(n_out);
    const double last = static_cast<double>(n_in - 1);
    for (size_t i = 0; i < n_out; ++i) {
        // Maps the centre of output sample i to input position (i + 0.5) × n_in / n_out - 0.5.
        // Example: at 3:1, i = 0 lands on 1.0, which is exactly input sample 1.
        double x = (static_cast<double>(i) + 0.5) / static_cast<double>(n_out) * static_cast<double>(n_in) - 0.5;
        x = std::max(std::min(x, last), 0.0);
        const size_t r = static_cast<size_t>(std::floor(x));
        const double f = x - static_cast<double>(r);
        // At the last input sample, next stays on it, so the read never goes past the end.
        const size_t next = std::min(r + 1, n_in - 1);
        out[i] = static_cast<float>(samples[r] * (1.0 - f) + samples[next] * f);
    }
    return out;
}

std::vector<float> crop_chunk(const float* buffer, int64_t available, int64_t offset, int32_t length,
                              int32_t rows) {
    const int64_t len = std::max<int32_t>(length, 0);
    const int64_t n_rows = std::max<int32_t>(rows, 0);
    std::vector<float> chunk(static_cast<size_t>(len * n_rows), 0.0f);
    // Example: offset -3, length 10 and available 5 give first 3 and end 8. Chunk positions 3 to 7
    // then hold buffer[0] to buffer[4], and the rest stay zero.
    const int64_t first = std::clamp<int64_t>(-offset, 0, len);
    const int64_t end = std::clamp<int64_t>(available - offset, 0, len);
    for (int64_t row = 0; row < n_rows; ++row)
        for (int64_t j = first; j < end; ++j) chunk[static_cast<size_t>(row * len + j)] = buffer[offset + j];
    return chunk;
}

}  // namespace wexhollow
