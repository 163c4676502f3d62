#pragma once
// Cuts a stream of audio into speech segments: the audio is brought to 16 kHz,
// scored hop by hop by the process's Silero network, the probabilities of the
// last hops are averaged, and the average against the threshold opens,
// extends and completes segments. A segment's audio begins a fixed number of
// samples before the end of the hop in which speech was first declared.
//
// Times are 16 kHz sample counts in seconds since the last reset. The owner
// serialises calls on one detector; detectors on different threads share only
// the network, one step at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace wexhollow {

struct VoiceActivitySegment {
    std::vector<float> audio_data;  // 16 kHz, look-behind included; emptied once released
    float start_time = 0.0f;
    float end_time = 0.0f;
    bool is_complete = false;   // ended; never changes again
    bool just_updated = false;  // created, extended or completed by the latest call
};

// A detector setting the network or the averaging cannot work with.
class VadSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class VoiceActivityDetector {
public:
    // The network scores at most 512 samples a step, so hop_size is 1 to 512
    // and not above look_behind_sample_count; window_size is at least 1;
    // max_segment_samples is 0 (no length damping) or at least 2. Other values
    // throw VadSettingsError naming the setting. Makes the process's network
    // runner if there is none yet. A new detector is inactive.
    VoiceActivityDetector(float threshold, int32_t window_size, int32_t hop_size,
                          uint64_t look_behind_sample_count, uint64_t max_segment_samples);
    ~VoiceActivityDetector();
    VoiceActivityDetector(VoiceActivityDetector&&) noexcept;
    VoiceActivityDetector& operator=(VoiceActivityDetector&&) noexcept;

    // Active, with no segments and times from 0. The probability window and
    // the look-behind samples keep their contents.
    void reset();
    // Float samples at sample_rate (positive; else std::runtime_error from the
    // resampler). Ignored while inactive.
    void process_audio(const float* samples, size_t count, int32_t sample_rate);
    // Inactive; an open segment stays open.
    void stop();
    // Inactive; an open segment is completed.
    void finish();
    // Processes the samples as the last of the stream, then completes an open
    // segment; inactive afterwards.
    void process_final_audio(const float* samples, size_t count, int32_t sample_rate);
    // Frees the audio of every complete segment; the records stay.
    void release_completed_audio();

    const std::vector<VoiceActivitySegment>& segments() const;
    bool active() const;
    bool in_speech() const;
    uint64_t processed_sample_count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace wexhollow
