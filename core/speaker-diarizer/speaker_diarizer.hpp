#pragma once
// Speaker diarization as the transcriber uses it: streams keyed by id, each
// fed 16 kHz audio and asked for its speaker spans, whose ids stay the same
// from one analysis to the next; and a whole buffer diarized in one call.
// Thread-safe: one mutex around every operation, the library's innermost lock.
#include <cstdint>
#include <memory>
#include <vector>

#include "ort-utils/model_asset.hpp"

namespace wexhollow {

struct SpeakerDiarizerConfig {
    double cluster_cadence = 2.0;      // seconds between re-clusterings
    double analyze_cadence = 0.0;      // seconds between chunk starts; 0: the engine's step
    double cluster_window_sec = 120.0; // recent audio each re-clustering covers; 0: all
    ModelAsset segmentation;
    ModelAsset embedding;
};

struct SpeakerSpan {
    float start_time = 0.0f;  // seconds from the start of the stream's audio
    float duration = 0.0f;
    uint64_t speaker_id = 0;    // unique to the diarizer
    int32_t speaker_index = 0;  // 0, 1, 2 ... in order of first appearance
};

class SpeakerDiarizer {
public:
    // Builds the engine; its errors (a missing model, say) pass on.
    explicit SpeakerDiarizer(const SpeakerDiarizerConfig& config);
    ~SpeakerDiarizer();
    SpeakerDiarizer(const SpeakerDiarizer&) = delete;
    SpeakerDiarizer& operator=(const SpeakerDiarizer&) = delete;

    // Ids start at 1 and are never reused. A refused cadence throws and still
    // uses its id up.
    int32_t create_stream();
    // Analysis failures are logged and retried with the next block; an
    // unknown id throws "SpeakerDiarizer: invalid stream ID <id>".
    void add_audio_to_stream(int32_t stream_id, const float* samples, uint64_t count, int32_t sample_rate);
    std::vector<SpeakerSpan> result(int32_t stream_id);
    // A final pass; on failure, logged, the spans as they were.
    std::vector<SpeakerSpan> finish_stream(int32_t stream_id);
    void reset_stream(int32_t stream_id);
    // Unknown ids are ignored.
    void remove_stream(int32_t stream_id);
    // The whole buffer at its own rate; empty after a failure (logged).
    std::vector<SpeakerSpan> diarize(const float* samples, uint64_t count, int32_t sample_rate);

    // The random start of the speaker ids (for tests).
    uint64_t first_speaker_id() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace wexhollow
