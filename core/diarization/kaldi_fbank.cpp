/*
 * Computes log-mel filter-bank features. The constructor turns milliseconds into sample counts and
 * builds the Hamming window and sparse triangular mel weights once. compute then cuts whole frames
 * and removes each frame's mean. It applies pre-emphasis and the window, takes the power spectrum
 * and sums it through each bin's weights before the log. compute_embedding_fbank runs compute and
 * then subtracts each bin's mean over all frames.
 */
#include "diarization/kaldi_fbank.hpp"

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace wexhollow {

namespace {

constexpr double kPreemphasis = 0.97;
constexpr double kLowFrequency = 20.0;

double mel_scale(double hz) { return 1127.0 * std::log(1.0 + hz / 700.0); }

}  // namespace

// Lengths are truncated, not rounded: 16 kHz with 25 ms and 10 ms gives 400 and 160 samples, and
// the FFT size becomes 512.
KaldiFbank::KaldiFbank(float sample_rate, int32_t num_bins, float frame_length_ms, float frame_shift_ms)
    : num_bins_(num_bins),
      frame_length_(static_cast<int32_t>(sample_rate * 0.001 * frame_length_ms)),
      frame_shift_(static_cast<int32_t>(sample_rate * 0.001 * frame_shift_ms)) {
    if (!(sample_rate > 0.0f) || num_bins < 1 || frame_length_ < 2 || frame_shift_ < 1)
        throw std::runtime_error("embedding fbank: bad filter-bank options");
    padded_ = 1;
    while (padded_ < frame_length_) padded_ *= 2;

    window_.resize(static_cast<size_t>(frame_length_));
    for (int32_t i = 0; i < frame_length_; ++i)
        window_[i] = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / (frame_length_ - 1));

    // Weights cover FFT bins 0 ... padded/2 - 1, so the Nyquist bin never contributes; the
    // triangles split the mel range into num_bins + 1 equal steps, each triangle spanning two.
    const int32_t fft_bins = padded_ / 2;
    const double bin_width = static_cast<double>(sample_rate) / padded_;
    const double mel_low = mel_scale(kLowFrequency);
    const double mel_high = mel_scale(0.5 * sample_rate);
    const double delta = (mel_high - mel_low) / (num_bins + 1);
    bank_first_.assign(static_cast<size_t>(num_bins), 0);
    bank_weights_.assign(static_cast<size_t>(num_bins), {});
    for (int32_t b = 0; b < num_bins; ++b) {
        const double left = mel_low + b * delta, centre = left + delta, right = centre + delta;
        int32_t first = -1;
        std::vector<float>& weights = bank_weights_[b];
        for (int32_t i = 0; i < fft_bins; ++i) {
            const double mel = mel_scale(bin_width * i);
            // Only bins strictly inside the triangle get a weight; since mel rises with frequency
            // those bins are contiguous, so weights are stored from the first one on.
            if (!(mel > left && mel < right)) continue;
            if (first < 0) first = i;
            weights.resize(static_cast<size_t>(i - first + 1), 0.0f);
            weights[i - first] =
                static_cast<float>(mel <= centre ? (mel - left) / (centre - left) : (right - mel) / (right - centre));
        }
        // A triangle narrower than one FFT bin keeps no weights, so its energy is 0 and is floored
        // before the log.
        bank_first_[b] = std::max(first, 0);
    }
}

int32_t KaldiFbank::frame_count(size_t count) const {
    if (count < static_cast<size_t>(frame_length_)) return 0;
    // 16000 samples with length 400 and shift 160 give 1 + 15600 / 160 = 98 frames; a trailing
    // partial frame is dropped.
    const size_t frames = 1 + (count - frame_length_) / frame_shift_;
    return static_cast<int32_t>(std::min<size_t>(frames, std::numeric_limits<int32_t>::max()));
}

void KaldiFbank::compute(const float* samples, size_t count, std::vector<float>& features) const {
    const int32_t frames = frame_count(count);
    features.assign(static_cast<size_t>(frames) * num_bins_, 0.0f);
    Eigen::FFT<float> fft;
    fft.SetFlag(Eigen::FFT<float>::HalfSpectrum);
    std::vector<float> frame(static_cast<size_t>(padded_), 0.0f);
    std::vector<std::complex<float>> spectrum;
    std::vector<float> power(static_cast<size_t>(padded_ / 2 + 1));
    const float floor = std::numeric_limits<float>::epsilon();
    for (int32_t f = 0; f < frames; ++f) {
        const float* in = samples + static_cast<size_t>(f) * frame_shift_;
        double mean = 0.0;
        for (int32_t i = 0; i < frame_length_; ++i) mean += static_cast<double>(in[i]) * 32768.0;
        mean /= frame_length_;
        // Pre-emphasis runs backwards over the DC-free samples, so each takes
        // its unchanged predecessor.
        for (int32_t i = frame_length_ - 1; i > 0; --i) {
            const double x = in[i] * 32768.0 - mean, previous = in[i - 1] * 32768.0 - mean;
            frame[i] = static_cast<float>((x - kPreemphasis * previous) * window_[i]);
        }
        // The first sample has no predecessor and uses itself, which leaves x * (1 - 0.97).
        frame[0] = static_cast<float>((in[0] * 32768.0 - mean) * (1.0 - kPreemphasis) * window_[0]);
        std::fill(frame.begin() + frame_length_, frame.end(), 0.0f);
        fft.fwd(spectrum, frame);
        // HalfSpectrum yields padded/2 + 1 complex bins; std::norm gives their squared magnitude.
        for (size_t k = 0; k < power.size(); ++k) power[k] = std::norm(spectrum[k]);
        float* out = features.data() + static_cast<size_t>(f) * num_bins_;
        for (int32_t b = 0; b < num_bins_; ++b) {
            const std::vector<float>& weights = bank_weights_[b];
            const float* p = power.data() + bank_first_[b];
            float energy = 0.0f;
            for (size_t k = 0; k < weights.size(); ++k) energy += weights[k] * p[k];
            // The floor keeps the log finite for silent frames and for empty bins.
            out[b] = std::log(std::max(energy, floor));
        }
    }
}

void compute_embedding_fbank(const KaldiFbank& fbank, const float* samples, size_t count,
                             std::vector<float>& features, int32_t& frames, int32_t& dim) {
    // Frames are counted before compute, so a too-short input returns early with nothing
    // allocated.
    frames = fbank.frame_count(count);
    dim = fbank.num_bins();
    if (frames < 1 || dim < 1) {
        features.clear();
        frames = 0;
        dim = 0;
        return;
    }
    fbank.compute(samples, count, features);
    // Each bin's mean over all frames is summed in double and subtracted, so every output column
    // averages to about 0.
    for (int32_t c = 0; c < dim; ++c) {
        double sum = 0.0;
        for (int32_t f = 0; f < frames; ++f) sum += features[static_cast<size_t>(f) * dim + c];
        const float mean = static_cast<float>(sum / std::max(frames, 1));
        for (int32_t f = 0; f < frames; ++f) features[static_cast<size_t>(f) * dim + c] -= mean;
    }
}

void compute_embedding_fbank(float sample_rate, int32_t num_bins, float frame_length_ms, float frame_shift_ms,
                             const float* samples, size_t count, std::vector<float>& features, int32_t& frames,
                             int32_t& dim) {
    // Builds the window and filter tables on every call and throws on the constructor's invalid
    // options.
    compute_embedding_fbank(KaldiFbank(sample_rate, num_bins, frame_length_ms, frame_shift_ms), samples, count,
                            features, frames, dim);
}

}  // namespace wexhollow
