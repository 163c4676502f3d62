#pragma once
// Where a streamed utterance is cut: targets at growing distances, each moved
// to a quiet, low frame nearby; the decoder frames and utterance samples of
// each chunk; and the equal-power join of neighbouring chunks.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace wexhollow_tts {

struct ChunkPolicyOptions {
    float first_chunk_seconds = 0.6f;
    float search_radius_seconds = 0.2f;  // half-width of the range a cut may move in
    float crossfade_seconds = 0.025f;    // overlap of neighbouring chunks
    float growth = 2.0f;                 // below 1 (or NaN) acts as 1
    int32_t context_frames = 8;          // decoded on each side of a slice, then cut away
};

struct DecodeSlice {
    int32_t frame_begin = 0;
    int32_t frame_end = 0;
    uint64_t sample_begin = 0;  // of the whole utterance
    uint64_t sample_end = 0;
};

// Curves at twice the frame rate are averaged in pairs; a shorter curve is
// copied one to one and padded with zeros.
std::vector<float> fold_to_frames(std::span<const float> curve, int32_t frames);
// Zero mean, unit population deviation; all zeros when the deviation is below 1e-9.
std::vector<float> standardize(std::span<const float> values);
// The cost of cutting at each frame: low where the voice is quiet and low.
std::vector<float> boundary_scores(std::span<const float> f0, std::span<const float> n, int32_t frames);
// Cut frames from 0 to frames, ascending; scores snap the cuts only when they
// hold exactly one value per frame.
std::vector<int32_t> plan_chunk_boundaries(std::span<const float> scores, int32_t frames, int32_t frames_per_second,
                                           const ChunkPolicyOptions& policy);
std::vector<DecodeSlice> slices_from_boundaries(std::span<const int32_t> cuts, int32_t frames, int32_t hop,
                                                int32_t sample_rate, const ChunkPolicyOptions& policy);
// Appends source, fading the last `overlap` samples of destination out while
// the first ones of source fade in (bounded by both lengths).
void append_with_crossfade(std::vector<float>& destination, std::span<const float> source, size_t overlap);

// x rounded to the nearest integer, halves away from zero.
int64_t nearest(double x);

}  // namespace wexhollow_tts
