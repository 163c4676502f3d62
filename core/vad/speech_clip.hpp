#pragma once
// Picks, from a recording, the stretch of a given length that holds the most
// detected speech: a voice-cloning reference. The recording is brought to
// 16 kHz and run through a detector of its own; a window of the clip's length
// slides over the detected speech on a 0.1 s grid.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace wexhollow {

struct SpeechClipOptions {
    float clip_duration_seconds = 4.0f;
    float minimum_speech_seconds = 2.0f;  // detected speech the clip must hold
    float vad_threshold = 0.5f;
    float tail_pad_seconds = 0.0f;  // audio kept after the clip when above 0
};

struct SpeechClip {
    std::vector<float> samples;  // 16 kHz; empty unless enough_speech
    float start_seconds = 0.0f;
    float speech_seconds = 0.0f;  // detected speech inside the chosen window
    bool enough_speech = false;
};

// Never throws for bad arguments: absent samples, a rate or clip length that
// is not positive (or not finite) give the empty result.
SpeechClip extract_speech_clip(const float* samples, uint64_t count, int32_t sample_rate,
                               const SpeechClipOptions& options);

// The clip from 16 kHz audio and the (start, end) times of its detected
// speech: the earliest start on the 0.1 s grid whose window holds the most
// speech, cut when it holds at least minimum_speech_seconds. Intervals whose
// start is not before their end are ignored.
SpeechClip speech_clip_from_segments(const std::vector<float>& audio,
                                     const std::vector<std::pair<float, float>>& segments,
                                     const SpeechClipOptions& options);

}  // namespace wexhollow
