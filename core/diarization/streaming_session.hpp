#pragma once
// Diarization of one growing stream: audio in blocks of any size and rate,
// 10 s chunks on a grid of the analysis cadence, each segmented and embedded
// once and cached, and every cluster cadence a re-clustering of a recent
// window whose turns are kept stable and published. With a window above 0
// memory is bounded however long the stream runs; a window of 0 covers all
// audio since the start (the whole-buffer diarization relies on it), so every
// chunk is kept and re-clustered, and memory and each re-clustering's work
// grow with the stream. No lock: the owner serialises every call.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "diarization/orvaldi_engine.hpp"
#include "diarization/stable_turns.hpp"

namespace wexhollow {

struct StreamingDiarizationConfig {
    double analyze_cadence = 0.0;     // seconds between chunk starts; 0: the engine's step
    double cluster_cadence = 0.0;     // new audio (whole chunks) between re-clusterings
    double cluster_window_sec = 0.0;  // recent past each re-clustering covers; 0: everything, growing
};

struct StreamingDiarizationResult {
    std::vector<StreamingSpeakerTurn> turns;
    double received_sec = 0.0;
    double trimmed_sec = 0.0;
    int32_t version = 0;  // analyses completed since the last reset
};

class StreamingDiarizationSession {
public:
    // Throws "StreamingDiarizationConfig::analyze_cadence must be >0 and <=10".
    StreamingDiarizationSession(OrvaldiEngine& engine, const StreamingDiarizationConfig& config);

    // Buffers the block and runs what is due: the new full chunks this block
    // completed (at least one), and a re-clustering when one is due.
    void add_audio(const float* samples, uint64_t count, int32_t sample_rate);
    // The same analysing at most max_new_chunks new chunks (-1: no limit), as
    // the whole-buffer pass needs.
    void add_audio(const float* samples, uint64_t count, int32_t sample_rate, int64_t max_new_chunks);
    // A final pass over every full chunk and the partial tail.
    StreamingDiarizationResult finish();
    StreamingDiarizationResult result() const;
    void reset();

    double cadence() const { return cadence_; }
    int32_t cluster_every() const { return cluster_every_; }
    const StreamingDiarizationConfig& config() const { return config_; }
    size_t buffered_samples() const { return audio_.size(); }
    int64_t trimmed_samples() const { return trimmed_samples_; }
    int64_t analysed_chunks() const { return analysed_chunks_; }
    size_t cached_chunks() const { return chunk_cache_.size(); }

private:
    struct ChunkAnalysis {
        std::vector<float> segmentation;
        std::vector<float> embeddings;
    };

    bool usable() const;
    int64_t chunk_count(int64_t samples) const;
    int64_t process_new_chunks(int64_t limit);
    ChunkAnalysis analyze_chunk(int64_t offset);
    void trim_buffer();
    double commit_reference() const;
    void prune_chunk_cache();
    double analysis_window_start() const;
    void reanalyze(bool force, bool allow_tail);

    OrvaldiEngine* engine_;
    StreamingDiarizationConfig config_;
    double cadence_ = 0.0;
    int32_t cluster_every_ = 1;
    int64_t hop_ = 0;
    std::vector<float> audio_;
    double received_sec_ = 0.0;
    double trimmed_sec_ = 0.0;
    int64_t trimmed_samples_ = 0;
    std::unordered_map<int64_t, ChunkAnalysis> chunk_cache_;
    int64_t last_clustered_count_ = -1;
    int64_t analysed_chunks_ = 0;
    TurnLedger ledger_;
    double published_received_sec_ = 0.0;
    double published_trimmed_sec_ = 0.0;
    int32_t version_ = 0;
};

}  // namespace wexhollow
