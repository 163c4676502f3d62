/*
 * Detects speech in a stream by scoring fixed hops of 16 kHz audio with the process's Silero
 * network and comparing a moving average of the scores with a threshold. process_audio resamples
 * other rates; process_16k cuts the input into hops and carries a partial hop across calls in
 * pending_samples. process_chunk rolls the look-behind buffer, averages the score, damps it for
 * long segments, and opens, extends or closes the last segment. A detector starts inactive and
 * must be reset before it takes audio; finish or process_final_audio completes an open segment.
 * The network and its mutex are shared by every detector.
 */
#include "vad/voice_activity_detector.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>
#include <string>

#include "silero-vad/silero_vad.hpp"
#include "vad/resample_linear.hpp"

namespace wexhollow {

namespace {

constexpr int32_t kSampleRate = 16000;
constexpr int32_t kMaxHop = 512;  // the network's window

// A sample count at 16 kHz in seconds: 8000 is 0.5.
float seconds(uint64_t samples) { return static_cast<float>(samples) / static_cast<float>(kSampleRate); }

// floor(2 x max / 3) without overflowing.
uint64_t two_thirds(uint64_t max) { return max / 3 * 2 + max % 3 * 2 / 3; }

void check_settings(int32_t window_size, int32_t hop_size, uint64_t look_behind, uint64_t max_segment_samples) {
    const std::string prefix = "VoiceActivityDetector: ";
    if (hop_size < 1 || hop_size > kMaxHop)
        throw VadSettingsError(prefix + "hop_size must be from 1 to " + std::to_string(kMaxHop) +
                               " samples (got " + std::to_string(hop_size) + ")");
    // process_chunk copies each hop into the tail of the look-behind buffer; a smaller buffer
    // would make its keep count wrap around.
    if (static_cast<uint64_t>(hop_size) > look_behind)
        throw VadSettingsError(prefix + "hop_size (" + std::to_string(hop_size) +
                               ") must not be above look_behind_sample_count (" + std::to_string(look_behind) + ")");
    if (window_size < 1)
        throw VadSettingsError(prefix + "window_size must be at least 1 (got " + std::to_string(window_size) + ")");
    // Two thirds of 1 is 0, and the damping in process_chunk divides by it.
    if (max_segment_samples == 1)
        throw VadSettingsError(prefix + "max_segment_samples must be 0 (no limit) or at least 2 (got 1)");
}

}  // namespace

struct VoiceActivityDetector::Impl {
    float threshold;
    int32_t window_size;
    size_t hop_size;
    uint64_t look_behind_sample_count;
    uint64_t max_segment_samples;
    // The network's running state for this detector's stream alone.
    SileroVadState silero_state;
    // Points to the process-wide network; the detector does not own it.
    SileroVAD* model = nullptr;
    bool active = false;
    // A ring of the last window_size hop scores; probability_index is the slot the next score
    // overwrites.
    std::vector<float> probability_window;
    int32_t probability_index = 0;
    // While in_speech, the last segment is the open one and its audio_data
    // the open segment's audio, so each hop appends instead of copying.
    std::vector<VoiceActivitySegment> segments;
    // Samples in whole hops since the reset; samples still pending are not counted.
    uint64_t processed_sample_count = 0;
    // The most recent look_behind_sample_count samples, newest at the end.
    std::vector<float> look_behind_buffer;
    // Fewer than a hop's samples, waiting for the next call to complete them.
    std::vector<float> pending_samples;
    bool in_speech = false;

    void process_16k(const float* samples, size_t count);
    void process_chunk(const float* hop);
    float probability(const float* hop);
    void close_segment();
};

VoiceActivityDetector::VoiceActivityDetector(float threshold, int32_t window_size, int32_t hop_size,
                                             uint64_t look_behind_sample_count, uint64_t max_segment_samples) {
    check_settings(window_size, hop_size, look_behind_sample_count, max_segment_samples);
    impl_ = std::make_unique<Impl>();
    Impl& d = *impl_;
    d.threshold = threshold;
    d.window_size = window_size;
    d.hop_size = static_cast<size_t>(hop_size);
    d.look_behind_sample_count = look_behind_sample_count;
    d.max_segment_samples = max_segment_samples;
    // Starts at zeros, so early averages are low: with a window of 32, one hop scored 1.0 averages
    // to 1/32.
    d.probability_window.assign(static_cast<size_t>(window_size), 0.0f);
    d.look_behind_buffer.assign(look_behind_sample_count, 0.0f);
    d.pending_samples.reserve(d.hop_size);
    d.model = &shared_silero_vad();
}

VoiceActivityDetector::~VoiceActivityDetector() = default;
VoiceActivityDetector::VoiceActivityDetector(VoiceActivityDetector&&) noexcept = default;
VoiceActivityDetector& VoiceActivityDetector::operator=(VoiceActivityDetector&&) noexcept = default;

void VoiceActivityDetector::reset() {
    Impl& d = *impl_;
    d.active = true;
    d.silero_state.reset();
    d.processed_sample_count = 0;
    d.segments.clear();
    d.pending_samples.clear();
    d.probability_index = 0;
    d.in_speech = false;
    d.probability_window.resize(static_cast<size_t>(d.window_size), 0.0f);
    d.look_behind_buffer.resize(d.look_behind_sample_count, 0.0f);
}

void VoiceActivityDetector::process_audio(const float* samples, size_t count, int32_t sample_rate) {
    Impl& d = *impl_;
    if (!d.active) return;
    // A null pointer is read as no samples.
    if (!samples) count = 0;
    // Converted first, so that a refused rate leaves the detector as it was.
    std::vector<float> converted;
    if (sample_rate != kSampleRate) {
        converted = resample_linear(std::span<const float>(samples, count), static_cast<float>(sample_rate),
                                    static_cast<float>(kSampleRate));
        samples = converted.data();
        count = converted.size();
    }
    // Cleared first, so after the call just_updated marks only the segments this call touched.
    for (VoiceActivitySegment& segment : d.segments) segment.just_updated = false;
    d.process_16k(samples, count);
}

void VoiceActivityDetector::Impl::process_16k(const float* samples, size_t count) {
    size_t used = 0;
    if (!pending_samples.empty()) {
        // With a hop of 512 and 300 pending, 212 are wanted. A call with 100 samples only appends,
        // leaving 400 pending. A call with 1000 samples completes the hop with 212, scores one
        // more whole hop (212 to 723) and keeps 276 pending.
        const size_t wanted = hop_size - pending_samples.size();
        if (count < wanted) {
            pending_samples.insert(pending_samples.end(), samples, samples + count);
            return;
        }
        pending_samples.insert(pending_samples.end(), samples, samples + wanted);
        process_chunk(pending_samples.data());
        pending_samples.clear();
        used = wanted;
    }
    // used never exceeds count, so the subtraction cannot wrap.
    for (; count - used >= hop_size; used += hop_size) process_chunk(samples + used);
    pending_samples.assign(samples + used, samples + count);
}

float VoiceActivityDetector::Impl::probability(const float* hop) {
    // A threshold at or below 0 makes every hop speech without running the network or touching the
    // window.
    if (threshold <= 0.0f) return 1.0f;
    // A failed step leaves the hop at 0; it still counts in the average.
    float p = 0.0f;
    {
        // Each step on the shared network holds the process-wide lock, so detectors on different
        // threads take turns.
        std::lock_guard<std::mutex> lock(shared_silero_vad_mutex());
        model->predict(hop, hop_size, silero_state, &p, nullptr);
    }
    probability_window[static_cast<size_t>(probability_index)] = p;
    probability_index = (probability_index + 1) % window_size;
    float sum = 0.0f;
    // The whole ring is summed each hop, zeros from unfilled slots included.
    for (float v : probability_window) sum += v;
    return sum / static_cast<float>(window_size);
}

void VoiceActivityDetector::Impl::process_chunk(const float* hop) {
    const size_t n = hop_size;
    processed_sample_count += n;
    // Slides the buffer left by a hop and appends the hop, keeping the newest samples at the end.
    const size_t keep = look_behind_buffer.size() - n;
    std::memmove(look_behind_buffer.data(), look_behind_buffer.data() + n, keep * sizeof(float));
    std::memcpy(look_behind_buffer.data() + keep, hop, n * sizeof(float));

    float p = probability(hop);
    if (max_segment_samples != 0) {
        // The longer the open segment past two thirds of the maximum, the
        // less its average counts, so it ends before the maximum.
        const uint64_t e = two_thirds(max_segment_samples);
        // m counts the look-behind samples the segment began with.
        const uint64_t m = in_speech ? segments.back().audio_data.size() : 0;
        if (m > e) p *= static_cast<float>(m - e) / static_cast<float>(e);
    }
    const bool speech = p > threshold;

    if (speech && in_speech) {
        VoiceActivitySegment& open = segments.back();
        open.audio_data.insert(open.audio_data.end(), hop, hop + n);
        open.end_time = seconds(processed_sample_count);
        open.is_complete = false;
        open.just_updated = true;
    } else if (speech) {
        // At the start of a stream, fewer samples exist than the look-behind holds, so take stops
        // at the processed count. Speech in the first 512-sample hop gives take = 512, start 0 and
        // end 0.032 s.
        const size_t take = static_cast<size_t>(std::min(processed_sample_count, look_behind_sample_count));
        VoiceActivitySegment& open = segments.emplace_back();
        open.audio_data.assign(look_behind_buffer.end() - static_cast<std::ptrdiff_t>(take),
                               look_behind_buffer.end());
        open.end_time = seconds(processed_sample_count);
        open.start_time = open.end_time - seconds(take);
        open.just_updated = true;
    } else if (in_speech) {
        // The first silent hop still belongs to the segment.
        VoiceActivitySegment& open = segments.back();
        // The segment ends here; speech in the next hop opens a new one.
        open.audio_data.insert(open.audio_data.end(), hop, hop + n);
        close_segment();
    }
    in_speech = speech;
}

void VoiceActivityDetector::Impl::close_segment() {
    // Called only while in_speech, when the last segment is the open one.
    VoiceActivitySegment& last = segments.back();
    last.is_complete = true;
    last.just_updated = true;
    last.end_time = seconds(processed_sample_count);
}

// Only reset and process_final_audio make the detector active again, and reset drops the segments.
void VoiceActivityDetector::stop() { impl_->active = false; }

void VoiceActivityDetector::finish() {
    Impl& d = *impl_;
    d.active = false;
    // Once completed, the segment is closed for good: a second finish, or
    // audio after it, must not reopen or re-report it.
    if (d.in_speech) d.close_segment();
    d.in_speech = false;
}

void VoiceActivityDetector::process_final_audio(const float* samples, size_t count, int32_t sample_rate) {
    // Set first, so the final samples are taken even after stop or on a detector never reset.
    impl_->active = true;
    try {
        if (samples && count > 0) process_audio(samples, count, sample_rate);
    } catch (...) {
        impl_->active = false;
        throw;
    }
    finish();
}

void VoiceActivityDetector::release_completed_audio() {
    for (VoiceActivitySegment& segment : impl_->segments) {
        // An open segment keeps its audio because later hops append to it.
        if (!segment.is_complete) continue;
        segment.audio_data.clear();
        segment.audio_data.shrink_to_fit();
    }
}

// Later processing appends to this vector, which can invalidate references to its elements.
const std::vector<VoiceActivitySegment>& VoiceActivityDetector::segments() const { return impl_->segments; }
bool VoiceActivityDetector::active() const { return impl_->active; }
bool VoiceActivityDetector::in_speech() const { return impl_->in_speech; }
uint64_t VoiceActivityDetector::processed_sample_count() const { return impl_->processed_sample_count; }

}  // namespace wexhollow
