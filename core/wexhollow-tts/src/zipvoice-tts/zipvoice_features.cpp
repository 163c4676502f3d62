/*
 * Computes log mel spectrogram frames from mono samples. The constructor precomputes a periodic
 * Hann window and triangular mel filters once. compute then centres one FFT frame on every hop,
 * with reflected edges. For each frame it weights the bin magnitudes by each filter and takes a
 * log floored at 1e-7. The rows come out frame by frame, kBands values each.
 */
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_features.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>

namespace wexhollow_tts {

namespace {

// The common 2595 / 700 mel scale, with mel_to_hz as its inverse.
double hz_to_mel(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double mel_to_hz(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }

// In-place radix-2 transform of kFftSize points: bit-reversal, then butterflies.
void fft(std::vector<std::complex<double>>& a, const std::vector<std::complex<double>>& twiddles) {
    // The size must be a power of two, and twiddles must hold at least n / 2 entries.
    const size_t n = a.size();
    // Bit-reversal permutation: j tracks i with its bits mirrored, and each pair is swapped once,
    // when i < j.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        // With step = n / len, entry k * step is the angle -2 pi k / len needed at this stage.
        const size_t step = n / len;  // twiddles hold the angles -2 pi k / n
        for (size_t i = 0; i < n; i += len) {
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * twiddles[k * step];
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

}  // namespace

// The window divides by kFftSize rather than kFftSize - 1, which makes it periodic.
MelSpectrogramExtractor::MelSpectrogramExtractor() : window_(kFftSize), filters_(size_t{kBands} * kBins) {
    for (int32_t i = 0; i < kFftSize; ++i)
        window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFftSize));

    const double top = hz_to_mel(kSampleRate / 2.0);
    std::vector<double> edges(kBands + 2);
    // kBands + 2 edges spaced evenly in mel from 0 to the Nyquist frequency; filter j rises over
    // edges j..j+1 and falls over j+1..j+2.
    for (int32_t k = 0; k < kBands + 2; ++k) edges[k] = mel_to_hz(k * top / (kBands + 1));
    for (int32_t j = 0; j < kBands; ++j) {
        const double rise = edges[j + 1] - edges[j];
        const double fall = edges[j + 2] - edges[j + 1];
        for (int32_t i = 0; i < kBins; ++i) {
            const double f = i * (kSampleRate / 2.0) / (kBins - 1);
            // The weight is the lower of the rising and falling slopes, and negatives are clamped
            // to 0, which gives a triangle peaking at 1 on edges[j + 1].
            const double w = std::min((f - edges[j]) / rise, (edges[j + 2] - f) / fall);
            filters_[static_cast<size_t>(j) * kBins + i] = static_cast<float>(std::max(0.0, w));
        }
    }
}

// Frame count is n / kHop + 1. Empty input still yields one frame, left as zeros rather than the
// log floor.
std::vector<float> MelSpectrogramExtractor::compute(std::span<const float> samples, int32_t* frames) const {
    const size_t n = samples.size();
    const size_t count = n / kHop + 1;
    if (frames) *frames = static_cast<int32_t>(count);
    std::vector<float> out(count * kBands, 0.0f);
    if (n == 0) return out;

    // Positions outside [0, n) reflect at the ends without repeating the edge sample.
    const int64_t period = 2 * static_cast<int64_t>(n) - 2;
    // With n = 5 the period is 8, so position -1 reads sample 1 and position 5 reads sample 3.
    // With n = 1 the period is 0, so every position reads sample 0.
    const auto sample_at = [&](int64_t p) {
        if (p >= 0 && p < static_cast<int64_t>(n)) return samples[static_cast<size_t>(p)];
        if (period == 0) return samples[0];
        p %= period;
        if (p < 0) p += period;
        return samples[static_cast<size_t>(p < static_cast<int64_t>(n) ? p : period - p)];
    };

    std::vector<std::complex<double>> twiddles(kFftSize / 2);
    for (size_t k = 0; k < twiddles.size(); ++k)
        twiddles[k] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k) / kFftSize);
    std::vector<std::complex<double>> spectrum(kFftSize);
    std::vector<double> magnitude(kBins);
    for (size_t t = 0; t < count; ++t) {
        // Frames are centred: frame t covers kFftSize samples starting half a window before t *
        // kHop.
        const int64_t first = static_cast<int64_t>(t) * kHop - kFftSize / 2;
        for (int32_t k = 0; k < kFftSize; ++k)
            spectrum[k] = {static_cast<double>(window_[k]) * static_cast<double>(sample_at(first + k)), 0.0};
        fft(spectrum, twiddles);
        for (int32_t i = 0; i < kBins; ++i)
            magnitude[i] = std::sqrt(spectrum[i].real() * spectrum[i].real() + spectrum[i].imag() * spectrum[i].imag());
        float* row = out.data() + t * kBands;
        for (int32_t j = 0; j < kBands; ++j) {
            const float* weights = filters_.data() + static_cast<size_t>(j) * kBins;
            double sum = 0.0;
            for (int32_t i = 0; i < kBins; ++i) sum += static_cast<double>(weights[i]) * magnitude[i];
            // Filter outputs are sums of magnitudes rather than power, and the floor keeps silent
            // bands at log(1e-7) instead of minus infinity.
            row[j] = static_cast<float>(std::log(std::max(1e-7, sum)));
        }
    }
    return out;
}

}  // namespace wexhollow_tts
