/*
 * Converts float samples from one rate to another. When the rate falls, each output sample is the
 * mean of the input samples its span covers; when it rises, each is a linear blend of the two
 * input samples around its position. Both rates are checked first, equal rates return a plain
 * copy, and the output length is bounded before anything is allocated.
 */
#include "vad/resample_linear.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace wexhollow {

namespace {

std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

void check_rate(const char* which, float rate) {
    // The negated comparison also refuses NaN, for which every comparison is false; infinity
    // passes rate > 0 and is caught by isfinite.
    if (!(rate > 0.0f) || !std::isfinite(rate))
        throw std::runtime_error(std::string("resample_linear: ") + which +
                                 " must be a positive finite number of samples per second (got " +
                                 number_text(rate) + ")");
}

// Far more than any recording, and well inside what a vector and the float
// positions below can address.
constexpr float kMaxOutputSamples = 4.0e9f;

}  // namespace

std::vector<float> resample_linear(std::span<const float> samples, float from_rate, float to_rate) {
    check_rate("from_rate", from_rate);
    check_rate("to_rate", to_rate);
    if (from_rate == to_rate) return std::vector<float>(samples.begin(), samples.end());

    const size_t length = samples.size();
    // Computed in float, so a huge count cannot overflow an integer: 48000 samples from 48000 to
    // 16000 Hz want 16000, and an infinite result fails the bound and is refused.
    const float wanted = (static_cast<float>(length) * to_rate) / from_rate;
    if (!(wanted < kMaxOutputSamples))
        throw std::runtime_error("resample_linear: " + std::to_string(length) + " samples from " +
                                 number_text(from_rate) + " to " + number_text(to_rate) +
                                 " Hz would give more output than can be held");
    // Truncates toward zero: 3 samples from 48000 to 16000 Hz give 1, and 2 samples give 0.67, so
    // 0 and the empty result below.
    const size_t n = static_cast<size_t>(wanted);
    const float r = from_rate / to_rate;
    std::vector<float> out(n);
    if (n == 0) return out;
    const float* in = samples.data();

    if (from_rate > to_rate) {
        for (size_t i = 0; i < n; ++i) {
            // The window is inclusive at both ends, so neighbours share a boundary sample: with r
            // = 3, output 1 averages in[3] to in[6].
            const size_t first = static_cast<size_t>(static_cast<float>(i) * r);
            const size_t last = std::min(static_cast<size_t>(static_cast<float>(i + 1) * r), length - 1);
            // Float rounding can put the window's start past the last input sample; such an output
            // is 0 and nothing is read.
            if (first > last) {
                out[i] = 0.0f;
                continue;
            }
            double sum = 0.0;
            for (size_t k = first; k <= last; ++k) sum += in[k];
            out[i] = static_cast<float>(sum / static_cast<double>(last - first + 1));
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            // From 16000 to 48000 Hz, r = 1/3; output 4 sits at 1.333, so k = 1 and it is in[1] +
            // 0.333 x (in[2] - in[1]). Positions with no right neighbour repeat the last sample.
            const float position = static_cast<float>(i) * r;
            const size_t k = static_cast<size_t>(position);
            out[i] = k + 1 < length ? in[k] + (position - static_cast<float>(k)) * (in[k + 1] - in[k])
                                    : in[length - 1];
        }
    }
    return out;
}

}  // namespace wexhollow
