#pragma once
// Kaldi-compatible log-mel filter-bank features for the speaker-embedding
// model, written from Kaldi's published definition: no dither, DC removal,
// pre-emphasis 0.97, Hamming window, FFT of the frame rounded up to a power of
// two, power spectrum, triangular mel bins from 20 Hz to the Nyquist frequency,
// natural log floored at float epsilon, whole frames only.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wexhollow {

class KaldiFbank {
public:
    KaldiFbank(float sample_rate, int32_t num_bins, float frame_length_ms, float frame_shift_ms);

    int32_t frame_length() const { return frame_length_; }
    int32_t frame_shift() const { return frame_shift_; }
    int32_t num_bins() const { return num_bins_; }
    // Whole frames in count samples.
    int32_t frame_count(size_t count) const;
    // frames x num_bins log energies, frame after frame; samples are scaled by
    // 32768 first. `features` is resized.
    void compute(const float* samples, size_t count, std::vector<float>& features) const;

private:
    int32_t num_bins_;
    int32_t frame_length_;
    int32_t frame_shift_;
    int32_t padded_;
    std::vector<double> window_;
    // Per mel bin: the first FFT bin it weighs and its weights from there.
    std::vector<int32_t> bank_first_;
    std::vector<std::vector<float>> bank_weights_;
};

// The features with each column's mean over the frames subtracted; frames and
// dim are 0 (and the features empty) when the samples hold no whole frame.
void compute_embedding_fbank(float sample_rate, int32_t num_bins, float frame_length_ms, float frame_shift_ms,
                             const float* samples, size_t count, std::vector<float>& features, int32_t& frames,
                             int32_t& dim);
// The same with tables made once.
void compute_embedding_fbank(const KaldiFbank& fbank, const float* samples, size_t count,
                             std::vector<float>& features, int32_t& frames, int32_t& dim);

}  // namespace wexhollow
