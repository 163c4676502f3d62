/*
 * Turns per-chunk segmentations and local-speaker embeddings into sorted speaker turns. vbxi first
 * gives the local speakers global cluster ids. Then the speakers per frame are counted, and the
 * counts are capped by max_speakers and by the number of clusters. reconstruct rebuilds
 * per-cluster activity from these, and each cluster's column is binarised at 0.5. Depending on
 * min_duration_off, the turns are then either gap-merged by segment_gap or short turns are
 * dropped. seg_num_frames and seg_num_speakers must already be set, and the measured times are
 * added to the engine's running totals.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <regex>
#include <stdexcept>

#include "diarization/frame_pipeline.hpp"
#include "diarization/orvaldi_engine.hpp"
#include "diarization/vbxi.hpp"

namespace wexhollow {

namespace {

double seconds_since(std::chrono::steady_clock::time_point began) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// The speaker-count text's "max_speakers" as a cap on speakers per frame;
// false for null, a missing key or an empty text.
bool speaker_cap(const std::string& text, int32_t& cap) {
    if (text.empty()) return false;
    // The pattern is compiled once per process and accepts only null or a signed run of digits.
    static const std::regex pattern("\"max_speakers\"\\s*:\\s*(null|[-+0-9]+)");
    std::smatch match;
    if (!std::regex_search(text, match, pattern) || match[1].str() == "null") return false;
    cap = std::stoi(match[1].str());
    return true;
}

}  // namespace

std::vector<SpeakerTurn> OrvaldiEngine::cluster_and_decode(const std::vector<float>& segmentations,
                                                           const std::vector<float>& embeddings, int32_t num_chunks,
                                                           ClusterDecodeStats& stats, double step, double start) {
    if (seg_num_frames < 1 || seg_num_speakers < 1)
        throw std::runtime_error("cluster_and_decode: segmentation dimensions not yet discovered");
    if (!export_includes_powerset_to_multilabel)
        throw std::runtime_error("OrvaldiEngine expects export_includes_powerset_to_multilabel=true");
    const int32_t F = seg_num_frames, S = seg_num_speakers;
    // Needs num_chunks × F × S segmentation values and num_chunks × S × embedding_dim embedding
    // values. Any values past those are ignored.
    if (num_chunks < 1 || segmentations.size() < static_cast<size_t>(num_chunks) * F * S ||
        embeddings.size() < static_cast<size_t>(num_chunks) * S * embedding_dim)
        throw std::runtime_error("cluster_and_decode: fewer chunk values than the chunk count needs");
    // Written as a negation so that a NaN step also falls back to chunk_step_sec.
    if (!(step > 0.0)) step = chunk_step_sec;
    stats.num_chunks = num_chunks;
    stats.num_frames = F;
    stats.num_speakers = S;
    stats.vbxi_seconds = 0.0;
    stats.decode_seconds = 0.0;

    const auto began = std::chrono::steady_clock::now();
    std::vector<int8_t> hard_clusters;
    vbxi(*plda_, clustering, num_chunks, F, S, embedding_dim, embeddings.data(), segmentations.data(),
         hard_clusters);
    stats.vbxi_seconds = seconds_since(began);
    timings_.clustering_seconds += stats.vbxi_seconds;

    const auto decode_began = std::chrono::steady_clock::now();
    double count_start = start, count_duration = chunk_duration_sec;
    std::vector<uint8_t> counts = frame_speaker_count(segmentations, num_chunks, F, S, count_start, step,
                                                      count_duration, frame_duration, frame_step);
    // No frame with any speaker means no speech at all, so no turns are returned and
    // decode_seconds stays 0.
    if (counts.empty() || *std::max_element(counts.begin(), counts.end()) == 0) return {};

    int32_t cap = 0;
    if (speaker_cap(speaker_count_json, cap))
        for (uint8_t& c : counts) c = static_cast<uint8_t>(std::max(0, std::min<int32_t>(cap, c)));
    // The highest cluster id sets how many clusters exist. Example: ids {0, 2, -2} give top 2, so
    // no frame may count more than 3 speakers.
    int32_t top = -1;
    for (int8_t id : hard_clusters) top = std::max<int32_t>(top, id);
    if (top < 0) throw std::runtime_error("hard_clusters: no cluster id >= 0");
    for (uint8_t& c : counts) c = static_cast<uint8_t>(std::max(0, std::min<int32_t>(top + 1, static_cast<int8_t>(c))));

    int32_t columns = 0;
    // activity holds frames × columns values, row-major, and columns is written through the out
    // parameter.
    const std::vector<float> activity =
        reconstruct(segmentations, num_chunks, F, S, start, chunk_duration_sec, step, hard_clusters, counts, start,
                    frame_duration, frame_step, columns);
    if (columns < 1) throw std::runtime_error("reconstruct returned non-positive speaker column count");
    const auto frames = static_cast<int32_t>(activity.size() / static_cast<size_t>(columns));

    std::map<int32_t, std::vector<Span>> spans;
    std::vector<float> column(static_cast<size_t>(frames));
    for (int32_t j = 0; j < columns; ++j) {
        for (int32_t t = 0; t < frames; ++t) column[t] = activity[static_cast<size_t>(t) * columns + j];
        std::vector<Span> found =
            binarize(column.data(), frames, start, frame_duration, frame_step, 0.5, 0.5, 0.0, 0.0);
        // Without gap merging, short turns are dropped here. With gap merging, the drop waits
        // until after merging, so short pieces that join a longer turn survive.
        if (!(min_duration_off > 0.0)) drop_short_segments(found, min_duration_on);
        spans[j] = std::move(found);
    }

    std::vector<SpeakerTurn> turns;
    if (min_duration_off > 0.0) {
        for (const SpeakerSegment& s : segment_gap(spans, min_duration_off))
            if (std::max(s.end - s.start, 0.0) >= min_duration_on - 1e-12) turns.push_back({s.start, s.end, s.speaker});
    } else {
        for (const auto& [speaker, list] : spans)
            for (const Span& s : list) turns.push_back({s.first, s.second, speaker});
    }
    // Ordering by start, then end, then speaker makes the output the same on every run.
    std::sort(turns.begin(), turns.end(), [](const SpeakerTurn& a, const SpeakerTurn& b) {
        if (a.start != b.start) return a.start < b.start;
        if (a.end != b.end) return a.end < b.end;
        return a.speaker < b.speaker;
    });
    stats.decode_seconds = seconds_since(decode_began);
    return turns;
}

}  // namespace wexhollow
