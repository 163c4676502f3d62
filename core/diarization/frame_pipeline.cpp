/*
 * Turns per-chunk model scores into speaker spans on one recording-wide frame grid. aggregate
 * overlap-adds chunk frames onto that grid and serves two callers. frame_speaker_count averages
 * each chunk frame's summed speaker activity into a per-frame speaker count. reconstruct maps
 * local speakers to clusters and marks each frame's most active clusters. binarize cuts one
 * activity column into spans with hysteresis, drop_short_segments filters them and segment_gap
 * merges each speaker's nearby spans. The count must come from the same grid as the aggregated
 * activations, since reconstruct reads both row by row.
 */
#include "diarization/frame_pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace wexhollow {

namespace {

// Spans no longer than this count as empty, and gaps no wider than it count as touching.
constexpr double kEmptySpan = 1e-6;

bool span_empty(const Span& s) { return s.second - s.first <= kEmptySpan; }

// One pass of the collar merge over spans sorted by start.
std::vector<Span> merge_spans(const std::vector<Span>& spans, double collar) {
    std::vector<Span> out;
    if (spans.empty()) return out;
    Span cur = spans.front();
    for (size_t i = 1; i < spans.size(); ++i) {
        const Span& g = spans[i];
        // With two or more spans, any empty one throws, since cur and g are both checked; a single
        // span passes through unchecked.
        if (span_empty(g) || span_empty(cur))
            throw std::runtime_error("segment_gap: gap with empty segment is undefined");
        const double later_start = cur.first > g.first ? cur.first : g.first;
        // The gap is the later start minus the earlier end and is negative on overlap: cur (0, 1)
        // and g (1.3, 2) give 0.3.
        const double gap = later_start - std::min(cur.second, g.second);
        // Touching or overlapping spans always merge; otherwise only a gap strictly below the
        // collar does, so a collar of 0.5 turns the pair above into (0, 2).
        if (gap <= kEmptySpan || collar > std::max(gap, 0.0)) {
            cur = {std::min(cur.first, g.first), std::max(cur.second, g.second)};
        } else {
            out.push_back(cur);
            cur = g;
        }
    }
    out.push_back(cur);
    return out;
}

}  // namespace

// Chunk i lands on the grid at frame rint(i * chunk_step / frame_step), and each of its frames
// adds its score, with weight 1, to the cell under it.
std::vector<float> aggregate(const std::vector<float>& scores, int32_t num_chunks, int32_t frames, int32_t classes,
                             double chunk_start, double chunk_duration, double chunk_step, double frame_duration,
                             double frame_step, bool skip_average, float epsilon, float missing,
                             int32_t& num_out_frames) {
    const double half = frame_duration * 0.5;
    const double s0 = chunk_start;
    // half and s0 cancel, so the length is the last chunk's end in frames plus one: 3 chunks, step
    // 1 s, duration 10 s and frame step 0.5 s give rint(12 / 0.5) + 1 = 25.
    const double last = std::rint(((((num_chunks - 1) * chunk_step + (s0 + chunk_duration)) + half) - s0 - half) /
                                  frame_step);
    num_out_frames = std::isfinite(last) && last < std::numeric_limits<int32_t>::max()
                         ? static_cast<int32_t>(last) + 1
                         : 0;
    if (num_out_frames <= 0) throw std::runtime_error("aggregate: non-positive num_out_frames");
    const size_t cells = static_cast<size_t>(num_out_frames) * classes;
    std::vector<float> sum(cells, 0.0f), weight(cells, 0.0f), presence(cells, 0.0f);
    for (int32_t i = 0; i < num_chunks; ++i) {
        const auto first = static_cast<int64_t>(std::rint(((i * chunk_step + s0 + half) - s0 - half) / frame_step));
        const float* chunk = scores.data() + static_cast<size_t>(i) * frames * classes;
        for (int32_t k = 0; k < frames; ++k) {
            const int64_t t = first + k;
            if (t < 0 || t >= num_out_frames) continue;
            for (int32_t c = 0; c < classes; ++c) {
                const float score = chunk[static_cast<size_t>(k) * classes + c];
                // NaN adds neither sum nor weight, and presence tells untouched cells apart from
                // cells whose scores sum to 0.
                if (std::isnan(score)) continue;
                const size_t cell = static_cast<size_t>(t) * classes + c;
                sum[cell] += score;
                weight[cell] += 1.0f;
                presence[cell] = 1.0f;
            }
        }
    }
    for (size_t cell = 0; cell < cells; ++cell) {
        // Untouched cells take missing; the others become the mean of their contributions (0.4 and
        // 0.8 give 0.6), or stay a plain sum with skip_average.
        if (presence[cell] == 0.0f)
            sum[cell] = missing;
        else if (!skip_average)
            sum[cell] /= std::max(epsilon, weight[cell]);
    }
    return sum;
}

void trim(std::vector<float>& scores, int32_t num_chunks, int32_t& frames, int32_t classes, double warm_up_left,
          double warm_up_right, double& chunk_start, double& chunk_duration) {
    // Warm-up fractions become frame counts rounded to nearest: 589 frames with 0.1 on each side
    // drop 59 and 59 and keep 471.
    const long left = std::lrint(frames * warm_up_left);
    const long right = std::lrint(frames * warm_up_right);
    if (left + right >= frames) throw std::runtime_error("trim: warm_up removes all frames");
    const int32_t kept = frames - static_cast<int32_t>(left + right);
    if (left != 0 || right != 0) {
        std::vector<float> out(static_cast<size_t>(num_chunks) * kept * classes);
        for (int32_t i = 0; i < num_chunks; ++i)
            std::copy_n(scores.begin() + (static_cast<size_t>(i) * frames + left) * classes,
                        static_cast<size_t>(kept) * classes, out.begin() + static_cast<size_t>(i) * kept * classes);
        scores = std::move(out);
    }
    frames = kept;
    // The timing moves by the unrounded fractions, not by the rounded frame counts.
    chunk_start += warm_up_left * chunk_duration;
    chunk_duration *= 1.0 - warm_up_left - warm_up_right;
}

std::vector<uint8_t> frame_speaker_count(std::vector<float> segmentations, int32_t num_chunks, int32_t frames,
                                         int32_t speakers, double& chunk_start, double chunk_step,
                                         double& chunk_duration, double frame_duration, double frame_step) {
    // A trim with no warm-up leaves scores and timing unchanged but still throws on a non-positive
    // frame count.
    trim(segmentations, num_chunks, frames, speakers, 0.0, 0.0, chunk_start, chunk_duration);
    std::vector<float> sums(static_cast<size_t>(num_chunks) * frames);
    // Each chunk frame's activities, summed over the local speakers, form a single class that
    // aggregate averages over overlapping chunks, with 0 for uncovered frames.
    for (size_t row = 0; row < sums.size(); ++row) {
        float s = 0.0f;
        for (int32_t k = 0; k < speakers; ++k) s += segmentations[row * speakers + k];
        sums[row] = s;
    }
    int32_t out_frames = 0;
    const std::vector<float> values = aggregate(sums, num_chunks, frames, 1, chunk_start, chunk_duration,
                                                chunk_step, frame_duration, frame_step, false, 1e-12f, 0.0f,
                                                out_frames);
    std::vector<uint8_t> count(values.size());
    for (size_t t = 0; t < values.size(); ++t) {
        // rint rounds to nearest with ties to even under the default mode, so 1.6 gives 2 and 2.5
        // gives 2; NaN becomes 0.
        double v = std::rint(static_cast<double>(values[t]));
        v = std::max(std::min(v, 255.0), 0.0);
        count[t] = std::isnan(v) ? 0 : static_cast<uint8_t>(v);
    }
    return count;
}

std::vector<float> reconstruct(const std::vector<float>& segmentations, int32_t num_chunks, int32_t frames,
                               int32_t speakers, double chunk_start, double chunk_duration, double chunk_step,
                               const std::vector<int8_t>& hard_clusters, const std::vector<uint8_t>& count,
                               double count_start, double frame_duration, double frame_step, int32_t& columns) {
    // The columns run up to the largest cluster id; with no non-negative id there is nothing to
    // place.
    int32_t max_id = -3;
    for (int8_t id : hard_clusters) max_id = std::max<int32_t>(max_id, id);
    if (max_id < 0) throw std::runtime_error("reconstruct: no positive cluster ids");
    const int32_t K = max_id + 1;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN marks a chunk frame with no speaker in that cluster; local speakers sharing a cluster in
    // one chunk keep the higher value, and negative ids are skipped.
    std::vector<float> clustered(static_cast<size_t>(num_chunks) * frames * K, nan);
    for (int32_t c = 0; c < num_chunks; ++c) {
        const int8_t* ids = hard_clusters.data() + static_cast<size_t>(c) * speakers;
        const float* seg = segmentations.data() + static_cast<size_t>(c) * frames * speakers;
        float* out = clustered.data() + static_cast<size_t>(c) * frames * K;
        for (int32_t l = 0; l < speakers; ++l) {
            const int32_t k = ids[l];
            if (k == -2 || k < 0 || k >= K) continue;
            for (int32_t f = 0; f < frames; ++f) {
                const float v = seg[static_cast<size_t>(f) * speakers + l];
                if (std::isnan(v)) continue;
                float& cell = out[static_cast<size_t>(f) * K + k];
                cell = std::isnan(cell) ? v : std::max(cell, v);
            }
        }
    }
    int32_t rows = 0;
    // With skip_average the values are sums over overlapping chunks and unreached cells are 0;
    // only each row's ranking is used below.
    std::vector<float> activations = aggregate(clustered, num_chunks, frames, K, chunk_start, chunk_duration,
                                               chunk_step, frame_duration, frame_step, true, 1e-12f, 0.0f, rows);
    int32_t max_count = 0;
    for (uint8_t c : count) max_count = std::max<int32_t>(max_count, static_cast<int8_t>(c));
    int32_t cols = K;
    // If the count needs more speakers than there are clusters, rows get zero columns up to the
    // largest count: K = 2 with a count of 3 gives 3 columns.
    if (K < max_count) {
        std::vector<float> wider(static_cast<size_t>(rows) * max_count, 0.0f);
        for (int32_t r = 0; r < rows; ++r)
            std::copy_n(activations.begin() + static_cast<size_t>(r) * K, K,
                        wider.begin() + static_cast<size_t>(r) * max_count);
        activations = std::move(wider);
        cols = max_count;
    }
    const double c0 = count_start;
    const auto n_count = static_cast<int64_t>(count.size());
    // c0 cancels, so with positive frame duration and step the crop starts at row 0; count and
    // activation rows are read in lockstep, and crops of unequal length throw.
    const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::ceil((c0 - frame_duration - c0) / frame_step)));
    const auto end = static_cast<int64_t>(
        std::floor((std::min(c0 + n_count * frame_step, c0 + rows * frame_step) - c0) / frame_step) + 1);
    const int64_t act_end = std::min<int64_t>(end, rows), count_end = std::min<int64_t>(end, n_count);
    if (act_end - first != count_end - first) throw std::runtime_error("crop row mismatch");
    const int64_t out_rows = std::max<int64_t>(act_end - first, 0);
    std::vector<float> table(static_cast<size_t>(out_rows) * cols, 0.0f);
    for (int64_t r = 0; r < out_rows; ++r) {
        const float* row = activations.data() + static_cast<size_t>(first + r) * cols;
        // Row (0.2, 1.5, 0.9) with count 2 ranks columns 1, 2, 0 and marks columns 1 and 2; counts
        // above the column count are clamped.
        const std::vector<int32_t> order = sort_speakers_by_activation(row, cols);
        const long k = std::clamp<long>(std::lrint(static_cast<double>(count[first + r])), 0, cols);
        for (long i = 0; i < k; ++i) table[static_cast<size_t>(r) * cols + order[i]] = 1.0f;
    }
    columns = cols;
    return table;
}

std::vector<int32_t> sort_speakers_by_activation(const float* activations, int32_t length) {
    std::vector<int32_t> order(static_cast<size_t>(std::max(length, 0)));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [activations](int32_t a, int32_t b) { return activations[a] > activations[b]; });
    return order;
}

// Hysteresis: a value strictly above onset opens a span and one strictly below offset closes it,
// at frame centres widened by pad_onset and pad_offset. With onset 0.5, offset 0.3 and values 0.6,
// 0.4, 0.2, the span opens at frame 0, survives 0.4 and closes at frame 2.
std::vector<Span> binarize(const float* values, int32_t frames, double start, double frame_duration,
                           double frame_step, double onset, double offset, double pad_onset, double pad_offset) {
    std::vector<Span> spans;
    if (frames <= 0) return spans;
    auto middle = [&](int32_t i) { return i * frame_step + start + frame_duration * 0.5; };
    double begin = middle(0);
    bool active = values[0] > onset;
    for (int32_t i = 1; i < frames; ++i) {
        if (active && values[i] < offset) {
            spans.emplace_back(begin - pad_onset, middle(i) + pad_offset);
            begin = middle(i);
            active = false;
        } else if (!active && values[i] > onset) {
            begin = middle(i);
            active = true;
        }
    }
    // A span still open closes at the last frame's centre; padding can make spans overlap, and
    // segment_gap merges those.
    if (active) spans.emplace_back(begin - pad_onset, middle(frames - 1) + pad_offset);
    return spans;
}

void drop_short_segments(std::vector<Span>& spans, double min_duration) {
    if (!(min_duration > 0.0)) return;
    std::erase_if(spans, [min_duration](const Span& s) { return s.second - s.first < min_duration - 1e-12; });
}

// Speakers come out in ascending id order; the stable sort keeps spans with equal starts in input
// order.
std::vector<SpeakerSegment> segment_gap(const std::map<int32_t, std::vector<Span>>& spans, double collar) {
    std::vector<SpeakerSegment> out;
    for (const auto& [speaker, list] : spans) {
        if (list.empty()) continue;
        std::vector<Span> sorted = list;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
        // The second pass, with collar 0, joins only spans that still touch within the tolerance.
        for (const Span& s : merge_spans(merge_spans(sorted, collar), 0.0)) out.push_back({speaker, s.first, s.second});
    }
    return out;
}

}  // namespace wexhollow
