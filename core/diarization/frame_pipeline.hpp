#pragma once
// From chunk-level model outputs to speaker spans: overlap-add onto one frame
// grid, speakers per frame, per-speaker activity from the clustering, and the
// cut into spans. Arrays are contiguous: chunk after chunk, frame after frame;
// NaN means "no value" and is left out of every sum.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace wexhollow {

using Span = std::pair<double, double>;  // start, end in seconds

struct SpeakerSegment {
    int32_t speaker;
    double start;
    double end;
};

// Every chunk frame weighs 1. num_out_frames is written before any failure.
std::vector<float> aggregate(const std::vector<float>& scores, int32_t num_chunks, int32_t frames, int32_t classes,
                             double chunk_start, double chunk_duration, double chunk_step, double frame_duration,
                             double frame_step, bool skip_average, float epsilon, float missing,
                             int32_t& num_out_frames);

// Drops warm-up frames at both ends of every chunk and moves the chunk grid.
void trim(std::vector<float>& scores, int32_t num_chunks, int32_t& frames, int32_t classes, double warm_up_left,
          double warm_up_right, double& chunk_start, double& chunk_duration);

// Rounded sum of the local speakers' activities per recording frame, 0 ... 255.
std::vector<uint8_t> frame_speaker_count(std::vector<float> segmentations, int32_t num_chunks, int32_t frames,
                                         int32_t speakers, double& chunk_start, double chunk_step,
                                         double& chunk_duration, double frame_duration, double frame_step);

// Per recording frame, the count's most active clusters set to 1.0.
std::vector<float> reconstruct(const std::vector<float>& segmentations, int32_t num_chunks, int32_t frames,
                               int32_t speakers, double chunk_start, double chunk_duration, double chunk_step,
                               const std::vector<int8_t>& hard_clusters, const std::vector<uint8_t>& count,
                               double count_start, double frame_duration, double frame_step, int32_t& columns);

// Column indices, most active first; ties keep the lower index first.
std::vector<int32_t> sort_speakers_by_activation(const float* activations, int32_t length);

std::vector<Span> binarize(const float* values, int32_t frames, double start, double frame_duration,
                           double frame_step, double onset, double offset, double pad_onset, double pad_offset);

// Keeps spans of at least min_duration - 1e-12 s when min_duration > 0.
void drop_short_segments(std::vector<Span>& spans, double min_duration);

// Merges each speaker's spans closer than the collar, then those that touch.
std::vector<SpeakerSegment> segment_gap(const std::map<int32_t, std::vector<Span>>& spans, double collar);

}  // namespace wexhollow
