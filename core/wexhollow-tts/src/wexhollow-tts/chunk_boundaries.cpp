/*
 * Plans where a streamed utterance is cut and how the pieces meet. boundary_scores folds the
 * prosody curves to one value per frame, standardizes them, and adds loudness to half the capped
 * pitch. plan_chunk_boundaries lays targets at growing distances and moves each to the lowest
 * score within the search radius. slices_from_boundaries turns the cuts into sample ranges that
 * overlap by the crossfade and frame ranges widened by decoder context, and append_with_crossfade
 * joins the decoded pieces.
 */
#include "wexhollow-tts/src/wexhollow-tts/chunk_boundaries.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace wexhollow_tts {

int64_t nearest(double x) { return static_cast<int64_t>(std::round(x)); }

// Example with frames 5: a curve of 10 values is averaged in pairs, one of 7 keeps its first 5,
// and one of 3 is copied and padded with two zeros.
std::vector<float> fold_to_frames(std::span<const float> curve, int32_t frames) {
    if (frames <= 0) return {};
    const auto count = static_cast<size_t>(frames);
    std::vector<float> folded(count, 0.0f);
    if (curve.size() >= 2 * count) {
        for (size_t i = 0; i < count; ++i) folded[i] = (curve[2 * i] + curve[2 * i + 1]) * 0.5f;
    } else {
        std::copy_n(curve.begin(), std::min(curve.size(), count), folded.begin());
    }
    return folded;
}

std::vector<float> standardize(std::span<const float> values) {
    std::vector<float> out(values.size(), 0.0f);
    if (values.empty()) return out;
    double mean = 0.0;
    for (float v : values) mean += v;
    mean /= static_cast<double>(values.size());
    double squares = 0.0;
    for (float v : values) squares += (v - mean) * (v - mean);
    const double deviation = std::sqrt(squares / static_cast<double>(values.size()));
    // A flat curve standardizes to zeros and so adds nothing to the scores.
    if (deviation < 1e-9) return out;
    for (size_t i = 0; i < values.size(); ++i) out[i] = static_cast<float>((values[i] - mean) / deviation);
    return out;
}

std::vector<float> boundary_scores(std::span<const float> f0, std::span<const float> n, int32_t frames) {
    if (frames <= 0) return {};
    std::vector<float> loudness = fold_to_frames(n, frames);
    for (float& v : loudness) v = std::fabs(v);
    std::vector<float> pitch = fold_to_frames(f0, frames);
    // Pitch is capped at 200 before standardizing, so pitch above the cap adds no further cost.
    for (float& v : pitch) v = std::min(v, 200.0f);
    const std::vector<float> loud = standardize(loudness);
    const std::vector<float> high = standardize(pitch);
    std::vector<float> scores(loud.size());
    // Lower is a better cut; loudness weighs twice as much as pitch.
    for (size_t i = 0; i < scores.size(); ++i) scores[i] = loud[i] + 0.5f * high[i];
    return scores;
}

// Example: 50 frames per second, first chunk 0.6 s, growth 2, 200 frames, no snapping. Length 30
// gives cut 30, length 60 gives 90, and length 120 gives 210, past the end, so the cuts are 0, 30,
// 90, 200.
std::vector<int32_t> plan_chunk_boundaries(std::span<const float> scores, int32_t frames, int32_t frames_per_second,
                                           const ChunkPolicyOptions& policy) {
    // Without frames or a rate there is one chunk: {0, frames}, or {0, 0} for no frames.
    if (frames <= 0 || frames_per_second <= 0) return {0, std::max(frames, 0)};
    const float fps = static_cast<float>(frames_per_second);
    const int64_t radius = std::max<int64_t>(0, nearest(fps * policy.search_radius_seconds));
    const double grow = (policy.growth >= 1.0f) ? policy.growth : 1.0;  // NaN fails the test too
    double length = static_cast<double>(std::max<int64_t>(1, nearest(fps * policy.first_chunk_seconds)));
    // ExactSliceChunkSource passes no scores, so its cuts stay on the targets.
    const bool snap = scores.size() == static_cast<size_t>(frames);
    std::vector<int32_t> cuts{0};
    int64_t previous = 0;
    int64_t target = std::max<int64_t>(1, nearest(length));
    while (target < frames) {
        if (snap) {
            // Example: target 30, radius 10, previous 0: the cut is the lowest score over frames
            // 20 to 40, the earliest on ties. A snapped cut lies at least two frames past the
            // previous one and at most at frames - 3; when the range is empty the target stays.
            const int64_t low = std::max(previous + 2, target - radius);
            const int64_t high = std::min<int64_t>(target + radius + 1, frames - 2);
            if (low < high) {
                int64_t best = low;
                for (int64_t f = low + 1; f < high; ++f)
                    if (scores[static_cast<size_t>(f)] < scores[static_cast<size_t>(best)]) best = f;
                target = best;
            }
        }
        if (target <= previous) break;
        cuts.push_back(static_cast<int32_t>(target));
        previous = target;
        length *= grow;
        // The next target counts from the snapped cut, so a cut moved early pulls the later ones
        // early too.
        target = previous + std::max<int64_t>(1, nearest(length));
        if (target >= frames) break;
    }
    cuts.push_back(frames);
    return cuts;
}

// Example: hop 480, 24000 Hz, crossfade 0.025 s (600 samples, half 300), context 8, cuts 0, 30,
// 90, 200. The first slice ends at sample 14700 and the second covers samples 14100 to 43500 and
// frames 21 to 99, so neighbours overlap by 600 samples.
std::vector<DecodeSlice> slices_from_boundaries(std::span<const int32_t> cuts, int32_t frames, int32_t hop,
                                                int32_t sample_rate, const ChunkPolicyOptions& policy) {
    std::vector<DecodeSlice> slices;
    if (cuts.size() < 2 || frames <= 0 || hop <= 0) return slices;
    const int64_t crossfade =
        std::max<int64_t>(0, nearest(static_cast<float>(sample_rate) * policy.crossfade_seconds));
    const int64_t half = crossfade / 2;
    const int64_t context = std::max<int32_t>(0, policy.context_frames);
    const int64_t step = hop;
    const int64_t total = static_cast<int64_t>(frames) * step;
    slices.reserve(cuts.size() - 1);
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const int64_t a = static_cast<int64_t>(cuts[i]) * step;
        const int64_t b = static_cast<int64_t>(cuts[i + 1]) * step;
        DecodeSlice slice;
        const int64_t begin = a > half ? a - half : 0;
        const int64_t end = std::min(b + half, total);
        slice.sample_begin = static_cast<uint64_t>(begin);
        slice.sample_end = static_cast<uint64_t>(end);
        // frame_begin rounds down and frame_end rounds up, so the frames cover the sample range
        // before context is added; both stay within 0 and frames.
        slice.frame_begin = static_cast<int32_t>(std::max<int64_t>(0, begin / step - context));
        slice.frame_end = static_cast<int32_t>(std::min<int64_t>((end + step - 1) / step + context, frames));
        slices.push_back(slice);
    }
    return slices;
}

void append_with_crossfade(std::vector<float>& destination, std::span<const float> source, size_t overlap) {
    const size_t count = std::min({overlap, destination.size(), source.size()});
    if (count == 0) {
        destination.insert(destination.end(), source.begin(), source.end());
        return;
    }
    const size_t m = destination.size();
    for (size_t i = 0; i < count; ++i) {
        // The weights are the sine and cosine of the midpoints of count equal steps across a
        // quarter turn, so their squares sum to 1 and neither weight is exactly 0 or 1; count 2
        // uses π/8 and 3π/8.
        const float angle = ((static_cast<float>(i) + 0.5f) / static_cast<float>(count)) * std::numbers::pi_v<float> * 0.5f;
        float& old = destination[m - count + i];
        old = std::sin(angle) * source[i] + std::cos(angle) * old;
    }
    destination.insert(destination.end(), source.begin() + static_cast<std::ptrdiff_t>(count), source.end());
}

}  // namespace wexhollow_tts
