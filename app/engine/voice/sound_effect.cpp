/*
 * Writes mono 16-bit PCM as a WAV through a part file, and builds the footsteps effect from
 * arithmetic. Each step is two decaying hits made from a seeded noise generator, at a jittered
 * pace; four echo taps follow, then a lowpass whose cutoff sweeps upward and a tanh limiter. The
 * same arguments give the same samples on every call, since the generator starts from a fixed
 * seed.
 */
#include "engine/voice/sound_effect.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "wexhollow-utils/part_file.hpp"
#include "wexhollow-utils/wav_file.hpp"

namespace wexhollow {

void write_wav(const std::filesystem::path& path, const std::vector<int16_t>& samples, int32_t rate) {
    if (rate < 1 || samples.empty()) throw std::runtime_error("voice: nothing to write");
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    // This check runs before any bytes are built, so a line too large for the header's size fields
    // throws without writing a file.
    if (!wav_mono_pcm16_fits(samples.size())) throw std::runtime_error("cannot write " + path.string());
    std::vector<uint8_t> bytes = wav_mono_pcm16_header(samples.size(), rate);
    bytes.reserve(44 + 2 * samples.size());
    // Each sample's two's-complement bits are split low byte first, the order WAV uses for PCM.
    for (int16_t s : samples) {
        const auto v = static_cast<uint16_t>(s);
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    if (!write_part_file(path, bytes.data(), bytes.size()).ok()) throw std::runtime_error("cannot write " + path.string());
}

std::vector<int16_t> synth_sound_effect(std::string_view name, double seconds, int32_t rate,
                                        std::vector<uint64_t>* heel_starts) {
    if (name != "cellar_footsteps" || rate <= 0) return {};
    const double R = rate;
    double D = seconds > 0 ? seconds : 12.0;
    D = std::clamp(D, 1.0, 30.0);
    auto to_samples = [](double v) { return static_cast<uint64_t>(v); };
    const uint64_t N = to_samples(D * R);
    std::vector<float> dry(N, 0.0f);
    uint32_t x = 335783367u;
    // This is a 32-bit xorshift step; its low 16 bits are mapped to roughly −1 to 1.
    auto noise = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<float>(x & 0xFFFF) / 32767.5f - 1.0f;
    };
    const uint64_t L1 = to_samples(R * 0.095), O = to_samples(R * 0.082), L2 = to_samples(R * 0.07);
    const float Rf = static_cast<float>(R);
    double T = 0.25;
    for (uint64_t k = 0; T < D - 0.35; ++k) {
        double p = std::clamp(T / D, 0.0, 1.0);
        // Gain grows with progress through the clip, from 0.26 at the start to 0.96 at the end. H,
        // the noise filter's coefficient, rises from 0.1 to 0.26.
        const float G = static_cast<float>(std::pow(p, 1.35) * 0.7 + 0.26);
        const float H = static_cast<float>(p * 0.16 + 0.1);
        // The pitch alternates from one step to the next.
        const float F = k % 2 == 0 ? 82.0f : 92.0f;
        const uint64_t S = to_samples(T * R);
        if (heel_starts) heel_starts->push_back(S);
        float h = 0.0f;
        for (uint64_t i = 0; i < L1 && S + i < N; ++i) {
            float t = static_cast<float>(i) / Rf;
            float n = noise();
            h += (n - h) * H;
            float tone = std::sin((std::exp(-45.0f * t) * 0.75f + 1.0f) * F * 6.2831855f * t);
            float tone_env = std::exp(-34.0f * t) * std::min(t / 0.004f, 1.0f);
            float noise_env = std::exp(-48.0f * t) * std::min(t / 0.003f, 1.0f);
            dry[S + i] += (tone * tone_env * 0.85f + noise_env * h * 0.55f) * G;
        }
        float h2 = 0.0f;
        // A second, shorter hit starts O samples after the heel. Both loops stop at N, so a step
        // near the end is cut short rather than written past the buffer.
        for (uint64_t i = 0; i < L2 && S + O + i < N; ++i) {
            float t = static_cast<float>(i) / Rf;
            float e = std::exp(-46.0f * t) * std::min(t / 0.005f, 1.0f);
            float n = noise();
            h2 += (n - h2) * (H * 1.15f);
            float tone = std::sin(t * F * 1.35f * 6.2831855f);
            dry[S + O + i] += (tone * e * 0.36f + e * h2 * 0.28f) * G;
        }
        // Steps come 0.67 s apart, plus or minus up to 0.0225 s taken from the generator's low
        // byte. In the last 15% of the clip each gap grows by another 0.06 s.
        T += (static_cast<double>(x & 0xFF) / 255.0 - 0.5) * 0.045 + 0.67;
        if (p > 0.85) T += 0.06;
    }
    std::vector<float> wet = dry;
    const std::pair<double, float> taps[] = {{39, 0.3f}, {83, 0.2f}, {131, 0.12f}, {193, 0.07f}};
    // Echoes read from dry, not wet, so each tap adds a delayed copy without feeding back into
    // later taps.
    for (const auto& [ms, gain] : taps) {
        const uint64_t d = to_samples(ms * 0.001 * R);
        for (uint64_t i = d; i < N; ++i) wet[i] += gain * dry[i - d];
    }
    std::vector<int16_t> out(N);
    float y = 0.0f;
    for (uint64_t i = 0; i < N; ++i) {
        float fc = static_cast<float>(static_cast<double>(i) / static_cast<double>(N) * 1150.0 + 520.0);
        double w = static_cast<double>(fc) * 6.2831853;
        // The one-pole coefficient is w / (R + w) for cutoff fc, which sweeps from 520 Hz to 1670
        // Hz over the clip. At 48000 Hz and 520 Hz it is about 0.064.
        float a = std::clamp(static_cast<float>(w / (R + w)), 0.02f, 0.75f);
        y += (wet[i] - y) * a;
        // tanh keeps every output sample within ±24000, which is inside the int16 range.
        float s = std::tanh(y * 1.15f) * 24000.0f;
        out[i] = static_cast<int16_t>(s);
    }
    return out;
}

}  // namespace wexhollow
