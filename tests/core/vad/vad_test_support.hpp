#pragma once
// Shared by the detector's tests: audio made of 32 ms hops of given peak
// levels, recordings from disk, and segment records compared without the
// per-call flag.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vad/voice_activity_detector.hpp"
#include "wexhollow-utils/wav_file.hpp"

namespace wexhollow::test {

inline constexpr size_t kHop = 512;

// One hop per level, every sample of the hop at that level.
inline std::vector<float> hops_of(const std::vector<float>& levels) {
    std::vector<float> audio;
    audio.reserve(levels.size() * kHop);
    for (float level : levels) audio.insert(audio.end(), kHop, level);
    return audio;
}

// count hops at level, appended.
inline void add_hops(std::vector<float>& levels, size_t count, float level) { levels.insert(levels.end(), count, level); }

// The end of hop h (1-based) in seconds, as the detector computes times.
inline float hop_end(uint64_t h) { return static_cast<float>(h * kHop) / 16000.0f; }

// A mono 16 kHz recording; fails the test when it cannot be read.
inline std::vector<float> load_recording(const std::string& path) {
    float* samples = nullptr;
    size_t count = 0;
    int32_t rate = 0;
    if (!load_wav_file(path.c_str(), &samples, &count, &rate)) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::vector<float> audio(samples, samples + count);
    std::free(samples);
    EXPECT_EQ(rate, 16000) << path;
    return audio;
}

struct SegmentTimes {
    float start, end;
    bool complete;
    size_t samples;
    bool operator==(const SegmentTimes&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SegmentTimes& s) {
    return out << "[" << s.start << ", " << s.end << (s.complete ? ", complete" : ", open") << ", " << s.samples
               << " samples]";
}

inline std::vector<SegmentTimes> times_of(const VoiceActivityDetector& detector) {
    std::vector<SegmentTimes> out;
    for (const VoiceActivitySegment& s : detector.segments())
        out.push_back({s.start_time, s.end_time, s.is_complete, s.audio_data.size()});
    return out;
}

}  // namespace wexhollow::test
