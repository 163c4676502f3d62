// Built with -ffp-contract=off: a fused multiply-add would change the bits.
#include "wexhollow-tts/src/polar_normal.hpp"

#include <algorithm>
#include <cmath>

namespace wexhollow_tts {
namespace {

// Keeps the top 24 bits of the 32-bit draw, which a float holds exactly, and scales them by 2^-24
// into [0, 1) before mapping them to [-1, 1); for example, bits 0x80000000 give 0.5 and then 0.0.
float uniform_pm1(uint32_t bits) {
    const float unit = static_cast<float>(bits >> 8) * 0x1p-24f;
    return unit * 2.0f - 1.0f;
}

}  // namespace

float PolarNormal::draw(std::mt19937& generator) {
    // The second value of a pair is returned without drawing from the generator.
    if (has_spare_) {
        has_spare_ = false;
        return spare_;
    }
    float p = 0.0f;
    float q = 0.0f;
    float s = 0.0f;
    do {
        p = uniform_pm1(static_cast<uint32_t>(generator()));
        q = uniform_pm1(static_cast<uint32_t>(generator()));
        s = p * p + q * q;
    } while (!(s < 1.0f && p != 0.0f && q != 0.0f));
    float factor = 0.0f;
    if (s > 1e-4f) {
        factor = std::sqrt(-2.0f * std::log(s) / s);
    } else {
        // Scaled up first so that the logarithm keeps its precision.
        const int k = std::ilogb(std::max(std::fabs(p), std::fabs(q)));
        p = std::scalbn(p, -k);
        q = std::scalbn(q, -k);
        const float scaled = p * p + q * q;
        // With s = scaled * 2^(2k), log s = log scaled + k * ln 4, and 1.3862944 is ln 4. For p =
        // 0.003, k is -9 and p becomes 1.536.
        factor = std::sqrt(-2.0f * (std::log(scaled) + static_cast<float>(k) * 1.3862944f) / scaled);
    }
    spare_ = q * factor;
    has_spare_ = true;
    return p * factor;
}

}  // namespace wexhollow_tts
