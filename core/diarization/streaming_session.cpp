/*
 * Runs incremental diarization for one audio stream on an engine it does not own. add_audio
 * resamples each block to the engine rate and appends it. It then analyses newly completed chunks
 * into a cache keyed by absolute sample offset, drops buffered audio that no unanalysed chunk
 * needs, and prunes cache entries that lie behind the clustering window. reanalyze clusters the
 * cached chunks in the window, plus a temporary partial tail chunk, whenever cluster_every_ new
 * chunks have been analysed. It passes the turns through the TurnLedger and bumps version_. finish
 * forces a last complete analysis, and reset restores the initial state while keeping the
 * configuration.
 */
#include "diarization/streaming_session.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "diarization/chunk_audio.hpp"

namespace wexhollow {

StreamingDiarizationSession::StreamingDiarizationSession(OrvaldiEngine& engine,
                                                         const StreamingDiarizationConfig& config)
    : engine_(&engine), config_(config) {
    // Zero means the engine's chunk step. Any other value must lie in (0, 10], and NaN fails that
    // test and throws.
    if (config.analyze_cadence == 0.0) {
        cadence_ = engine.chunk_step_sec;
    } else if (!(config.analyze_cadence > 0.0 && config.analyze_cadence <= 10.0)) {
        throw std::runtime_error("StreamingDiarizationConfig::analyze_cadence must be >0 and <=10");
    } else {
        cadence_ = config.analyze_cadence;
    }
    // NaN counts as 0 in both.
    if (!(config_.cluster_cadence > 0.0)) config_.cluster_cadence = 0.0;
    if (!(config_.cluster_window_sec > 0.0)) config_.cluster_window_sec = 0.0;
    // A huge cadence means "rarely": clamped before rounding, so it cannot
    // wrap into "after every chunk".
    cluster_every_ = 1;
    // The clustering period counts analysed chunks. For example, a 1 s cadence with a 5 s
    // cluster_cadence gives 5; a cluster_cadence of 0 gives a quotient of 0, which is clamped to
    // 1, so clustering may follow every chunk.
    if (cadence_ > 0.0) {
        double quotient = config_.cluster_cadence / cadence_;
        if (std::isnan(quotient)) quotient = 0.0;
        quotient = std::clamp(quotient, 1.0, static_cast<double>(std::numeric_limits<int32_t>::max()));
        const long n = std::lrint(quotient);
        cluster_every_ = n > 1 ? static_cast<int32_t>(n) : 1;
    }
    // For example, 16000 Hz × 0.5 s gives a hop of 8000 samples. A non-finite product yields 0,
    // which makes the session unusable.
    const double hop = static_cast<double>(engine.sample_rate) * cadence_;
    hop_ = std::isfinite(hop) ? std::lrint(hop) : 0;
}

// Every analysis step checks this first; chunk_count divides by hop_, so hop_ must be positive.
bool StreamingDiarizationSession::usable() const {
    return engine_->sample_rate > 0 && hop_ > 0 && engine_->chunk_num_samples > 0;
}

// For example, L = 160000, hop 16000 and 200000 samples give 40000 / 16000 + 1 = 3 full chunks.
int64_t StreamingDiarizationSession::chunk_count(int64_t samples) const {
    const int64_t L = engine_->chunk_num_samples;
    return samples >= L ? (samples - L) / hop_ + 1 : 0;
}

void StreamingDiarizationSession::add_audio(const float* samples, uint64_t count, int32_t sample_rate) {
    // -2 asks for as many chunks as this block completes.
    add_audio(samples, count, sample_rate, -2);
}

void StreamingDiarizationSession::add_audio(const float* samples, uint64_t count, int32_t sample_rate,
                                            int64_t max_new_chunks) {
    // An empty call still publishes the current received time, but it analyses and clusters
    // nothing.
    if (samples == nullptr || count == 0) {
        published_received_sec_ = received_sec_;
        return;
    }
    if (sample_rate <= 0) throw std::runtime_error("StreamingDiarizationSession: sample_rate must be positive");
    const std::vector<float> block =
        resample(std::span<const float>(samples, static_cast<size_t>(count)), sample_rate, engine_->sample_rate);
    const auto before = static_cast<int64_t>(audio_.size());
    audio_.insert(audio_.end(), block.begin(), block.end());
    // Received time is counted at the caller's rate, before resampling.
    received_sec_ += static_cast<double>(count) / sample_rate;

    // A stream fed in blocks longer than the hop would fall further behind
    // with every call at one chunk per call: analyse what this block completed.
    int64_t limit = max_new_chunks;
    // For example, going from 160000 to 208000 samples with a hop of 16000 moves from 1 to 4 full
    // chunks, so 3 are analysed. At least 1 is always allowed, so an older backlog keeps
    // shrinking. Limits below zero other than -2 mean no limit.
    if (limit == -2)
        limit = usable() ? std::max<int64_t>(1, chunk_count(static_cast<int64_t>(audio_.size())) - chunk_count(before))
                         : 1;
    const int64_t done = process_new_chunks(limit);
    trim_buffer();
    prune_chunk_cache();
    published_received_sec_ = received_sec_;
    published_trimmed_sec_ = trimmed_sec_;
    // The partial tail is analysed only when this call analysed no full chunk.
    reanalyze(false, done == 0);
}

int64_t StreamingDiarizationSession::process_new_chunks(int64_t limit) {
    if (!usable()) return 0;
    const int64_t full = chunk_count(static_cast<int64_t>(audio_.size()));
    int64_t done = 0;
    for (int64_t j = 0; j < full; ++j) {
        // Keys are absolute sample offsets, so they stay valid after trim_buffer drops the
        // buffer's front.
        const int64_t key = trimmed_samples_ + hop_ * j;
        if (chunk_cache_.count(key)) continue;
        // The limit is checked after the cache test, so chunks already cached do not use it up.
        if (limit >= 0 && done >= limit) break;
        chunk_cache_.emplace(key, analyze_chunk(hop_ * j));
        // This all-time counter drives the clustering cadence in reanalyze.
        ++analysed_chunks_;
        ++done;
    }
    return done;
}

StreamingDiarizationSession::ChunkAnalysis StreamingDiarizationSession::analyze_chunk(int64_t offset) {
    const auto available = static_cast<int64_t>(audio_.size());
    const int32_t L = engine_->chunk_num_samples;
    ChunkAnalysis analysis;
    // With several channels, segmentation receives every channel's rows while the embedding model
    // gets a one-channel crop of the same span.
    if (engine_->num_channels == 1) {
        const std::vector<float> chunk = crop_chunk(audio_.data(), available, offset, L, 1);
        analysis.segmentation = engine_->run_segmentation_ort_single(chunk.data());
        analysis.embeddings = engine_->run_embedding_ort_single(chunk.data(), analysis.segmentation.data());
    } else {
        const std::vector<float> rows = crop_chunk(audio_.data(), available, offset, L, engine_->num_channels);
        analysis.segmentation = engine_->run_segmentation_ort_single(rows.data());
        const std::vector<float> mono = crop_chunk(audio_.data(), available, offset, L, 1);
        analysis.embeddings = engine_->run_embedding_ort_single(mono.data(), analysis.segmentation.data());
    }
    return analysis;
}

void StreamingDiarizationSession::trim_buffer() {
    if (!usable()) return;
    const auto length = static_cast<int64_t>(audio_.size());
    const int64_t full = chunk_count(length);
    // first_open is the buffer offset of the first full chunk not yet analysed, or the whole
    // length when all are cached; no audio from there on may be dropped.
    int64_t first_open = length;
    for (int64_t j = 0; j < full; ++j)
        if (!chunk_cache_.count(trimmed_samples_ + hop_ * j)) {
            first_open = hop_ * j;
            break;
        }
    const double sr = engine_->sample_rate;
    // For example, a 1 s cadence and 10 s chunks keep 12 s, which is 192000 samples at 16 kHz.
    const int64_t keep = std::llround(std::max(2.0 * cadence_ + engine_->chunk_duration_sec, 1.0) * sr);
    int64_t drop = std::min(std::max<int64_t>(length - keep, 0), first_open);
    // Rounding down to a multiple of the hop keeps trimmed_samples_ on the hop grid, so the keys
    // computed in process_new_chunks line up with the cached ones.
    drop -= drop % hop_;
    if (drop <= 0) return;
    audio_.erase(audio_.begin(), audio_.begin() + drop);
    trimmed_samples_ += drop;
    trimmed_sec_ += static_cast<double>(drop) / sr;
}

double StreamingDiarizationSession::commit_reference() const {
    // The smaller of the committed boundary and the window's trailing edge.
    return std::min(ledger_.commit_boundary_sec, std::max(received_sec_ - config_.cluster_window_sec, 0.0));
}

double StreamingDiarizationSession::analysis_window_start() const {
    if (!(config_.cluster_window_sec > 0.0)) return 0.0;
    // Starts two chunk durations before the commit reference. For example, a 40 s reference with
    // 10 s chunks starts at 20 s.
    return std::max(commit_reference() - 2.0 * engine_->chunk_duration_sec, 0.0);
}

void StreamingDiarizationSession::prune_chunk_cache() {
    if (!(config_.cluster_window_sec > 0.0)) return;
    const double D = engine_->chunk_duration_sec;
    // Keeps one chunk duration more than analysis_window_start needs. For example, a 40 s
    // reference with 10 s chunks cuts at 10 s, which is key 160000 at 16 kHz.
    const double cut = std::max(std::max(commit_reference() - 2.0 * D, 0.0) - D, 0.0);
    const int64_t cut_key = engine_->sample_rate > 0 ? std::llround(engine_->sample_rate * cut) : 0;
    std::erase_if(chunk_cache_, [cut_key](const auto& entry) { return entry.first < cut_key; });
}

void StreamingDiarizationSession::reanalyze(bool force, bool allow_tail) {
    if (!usable()) return;
    const int64_t L = engine_->chunk_num_samples;
    const auto n = static_cast<int64_t>(audio_.size());
    const int64_t full = chunk_count(n);
    // A tail exists when the buffer is shorter than one chunk or holds samples past the last full
    // chunk.
    const bool tail = n < L || (n - L) % hop_ > 0;
    // -1 means no clustering has run yet, so the first call always proceeds; after that,
    // cluster_every_ new analyses are needed unless the call is forced.
    if (!force && last_clustered_count_ >= 0 && analysed_chunks_ < last_clustered_count_ + cluster_every_) return;
    const int64_t start_count = analysed_chunks_;

    const int64_t tail_key = trimmed_samples_ + hop_ * full;
    bool tail_stored = false;
    if (tail && allow_tail) {
        // The tail sits at the next hop position after the last full chunk.
        chunk_cache_[tail_key] = analyze_chunk(hop_ * full);
        tail_stored = true;
    }
    const int32_t sr = engine_->sample_rate;
    const bool windowed = config_.cluster_window_sec > 0.0;
    const int64_t first_key = windowed && sr >= 1 ? std::llround(sr * analysis_window_start()) : 0;
    std::vector<int64_t> keys;
    keys.reserve(chunk_cache_.size());
    for (const auto& entry : chunk_cache_)
        if (!windowed || entry.first >= first_key) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    if (keys.empty()) {
        if (tail_stored) chunk_cache_.erase(tail_key);
        return;
    }

    // Chunks are packed into A × F × S activities and A × S × D embeddings. Missing values stay at
    // 0 and NaN, so the rows of a short chunk read as silent speakers.
    const size_t F = static_cast<size_t>(engine_->seg_num_frames), S = static_cast<size_t>(engine_->seg_num_speakers);
    const size_t D = static_cast<size_t>(engine_->embedding_dim);
    const size_t A = keys.size();
    std::vector<float> segmentations(A * F * S, 0.0f);
    std::vector<float> embeddings(A * S * D, std::numeric_limits<float>::quiet_NaN());
    for (size_t i = 0; i < A; ++i) {
        const ChunkAnalysis& chunk = chunk_cache_.at(keys[i]);
        std::copy_n(chunk.segmentation.begin(), std::min(chunk.segmentation.size(), F * S),
                    segmentations.begin() + i * F * S);
        std::copy_n(chunk.embeddings.begin(), std::min(chunk.embeddings.size(), S * D), embeddings.begin() + i * S * D);
    }
    // A partial chunk is never kept.
    if (tail_stored) chunk_cache_.erase(tail_key);

    ClusterDecodeStats stats;
    const std::vector<SpeakerTurn> found = engine_->cluster_and_decode(
        segmentations, embeddings, static_cast<int32_t>(A), stats, cadence_, static_cast<double>(keys.front()) / sr);
    std::vector<StreamingSpeakerTurn> turns;
    turns.reserve(found.size());
    for (const SpeakerTurn& t : found) turns.push_back({t.start, t.end, t.speaker, 0.0});
    // Work is done on a copy, so an exception partway through leaves ledger_ as it was.
    TurnLedger ledger = ledger_;
    stable_speaker_ids(ledger, config_.cluster_window_sec, turns);
    publish_turns(ledger, config_.cluster_window_sec, received_sec_, std::move(turns));
    ledger_ = std::move(ledger);

    published_received_sec_ = received_sec_;
    published_trimmed_sec_ = trimmed_sec_;
    ++version_;
    // The count is taken before this run, so the next clustering waits for cluster_every_ analyses
    // after it.
    last_clustered_count_ = start_count;
    // Pruning is repeated because publish_turns may have moved the commit boundary.
    prune_chunk_cache();
}

StreamingDiarizationResult StreamingDiarizationSession::finish() {
    // -1 removes the chunk limit, and the forced reanalyze with a tail covers the whole remaining
    // stream.
    process_new_chunks(-1);
    trim_buffer();
    prune_chunk_cache();
    reanalyze(true, true);
    published_received_sec_ = received_sec_;
    published_trimmed_sec_ = trimmed_sec_;
    return result();
}

StreamingDiarizationResult StreamingDiarizationSession::result() const {
    return {ledger_.published_turns, published_received_sec_, published_trimmed_sec_, version_};
}

void StreamingDiarizationSession::reset() {
    audio_.clear();
    received_sec_ = trimmed_sec_ = 0.0;
    trimmed_samples_ = 0;
    analysed_chunks_ = 0;
    ledger_ = TurnLedger{};
    version_ = 0;
    published_received_sec_ = published_trimmed_sec_ = 0.0;
    // -1 lets the next reanalyze run regardless of the chunk count. The engine's segmentation
    // shape and this session's configuration are kept.
    last_clustered_count_ = -1;
    chunk_cache_.clear();
}

}  // namespace wexhollow
