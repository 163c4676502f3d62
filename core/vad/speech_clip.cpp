/*
 * Finds the stretch of a recording of a given length that holds the most detected speech.
 * extract_speech_clip checks its arguments, brings the audio to 16 kHz, runs a detector of its own
 * over the whole recording and hands the detected times to speech_clip_from_segments. That
 * function scores every window start on a 0.1 s grid, keeps the earliest best one and copies its
 * samples, plus any tail pad. Each call stands alone.
 */
#include "vad/speech_clip.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "vad/resample_linear.hpp"
#include "vad/voice_activity_detector.hpp"

namespace wexhollow {

namespace {

constexpr float kClipRate = 16000.0f;

// The clip extractor's own detector: a long window and look-behind.
constexpr int32_t kWindowHops = 32;
// In 16 kHz samples: a hop of 512, the most the detector accepts, averaged over 32 hops (about 1
// s). The look-behind is 4096 samples (0.256 s) and the segment maximum is 240000 samples (15 s).
constexpr int32_t kHop = 512;
constexpr uint64_t kLookBehind = 4096;
constexpr uint64_t kMaxSegment = 240000;

// Seconds as a 16 kHz sample count, rounded half away from zero, in double so
// that a huge value is compared, never converted.
double samples_of(float seconds) { return std::round(static_cast<double>(seconds) * kClipRate); }

}  // namespace

SpeechClip speech_clip_from_segments(const std::vector<float>& audio,
                                     const std::vector<std::pair<float, float>>& segments,
                                     const SpeechClipOptions& options) {
    SpeechClip clip;
    const float duration = options.clip_duration_seconds;
    // The negated comparison refuses NaN too; the default clip has no samples and enough_speech
    // false.
    if (!(duration > 0.0f) || !std::isfinite(duration)) return clip;
    const double clip_samples = samples_of(duration);
    if (static_cast<double>(audio.size()) < clip_samples) return clip;
    // A 4 s clip is 64000 samples.
    const auto L = static_cast<size_t>(clip_samples);
    std::vector<std::pair<float, float>> intervals;
    // Reversed, empty and NaN intervals fail start < end and are dropped.
    for (const auto& [start, end] : segments)
        if (start < end) intervals.emplace_back(start, end);
    if (intervals.empty()) return clip;

    // Only a strictly greater coverage wins: the earliest start among equals.
    const float room = static_cast<float>(audio.size()) / kClipRate - duration;
    float best_start = 0.0f, best_coverage = 0.0f;
    if (room >= 0.0f) {
        const auto last = static_cast<int64_t>((room + 0.000001f) / 0.1f);
        for (int64_t i = 0; i <= last; ++i) {
            const float s = static_cast<float>(i) * 0.1f;
            const float e = s + duration;
            float coverage = 0.0f;
            for (const auto& [start, end] : intervals)
                coverage += std::max(0.0f, std::min(e, end) - std::max(s, start));
            // With no overlap anywhere, coverage stays 0, best_start stays 0 and the minimum check
            // below refuses the clip.
            if (coverage > best_coverage) best_start = s, best_coverage = coverage;
        }
    }
    clip.start_seconds = best_start;
    clip.speech_seconds = best_coverage;
    // A refused clip still reports where the best window was and how much speech it held.
    if (best_coverage < options.minimum_speech_seconds) return clip;

    // The grid start in seconds can round past the last whole window; the min keeps a + L within
    // the audio.
    const size_t a = std::min(static_cast<size_t>(samples_of(best_start)), audio.size() - L);
    size_t b = a + L;
    if (options.tail_pad_seconds > 0.0f) {
        const double pad = samples_of(options.tail_pad_seconds);
        // The pad is compared in double against the samples left, so a huge pad stops at the end
        // of the audio instead of overflowing size_t.
        b = pad >= static_cast<double>(audio.size() - b) ? audio.size() : b + static_cast<size_t>(pad);
    }
    clip.samples.assign(audio.begin() + static_cast<std::ptrdiff_t>(a), audio.begin() + static_cast<std::ptrdiff_t>(b));
    // Recomputed from the sample index actually cut, after rounding and clamping.
    clip.start_seconds = static_cast<float>(a) / kClipRate;
    clip.enough_speech = true;
    return clip;
}

SpeechClip extract_speech_clip(const float* samples, uint64_t count, int32_t sample_rate,
                               const SpeechClipOptions& options) {
    const float duration = options.clip_duration_seconds;
    if (!samples || count == 0 || sample_rate <= 0 || !(duration > 0.0f) || !std::isfinite(duration)) return {};
    const std::vector<float> audio = resample_linear(std::span<const float>(samples, static_cast<size_t>(count)),
                                                     static_cast<float>(sample_rate), kClipRate);
    // Too short for a clip: no need to look for speech.
    if (static_cast<double>(audio.size()) < samples_of(duration)) return {};

    VoiceActivityDetector detector(options.vad_threshold, kWindowHops, kHop, kLookBehind, kMaxSegment);
    // A new detector is inactive and ignores audio until reset.
    detector.reset();
    detector.process_audio(audio.data(), audio.size(), static_cast<int32_t>(kClipRate));
    // Completes a segment still open at the end of the audio, so its end time is final.
    detector.finish();
    std::vector<std::pair<float, float>> segments;
    for (const VoiceActivitySegment& segment : detector.segments())
        segments.emplace_back(segment.start_time, segment.end_time);
    return speech_clip_from_segments(audio, segments, options);
}

}  // namespace wexhollow
