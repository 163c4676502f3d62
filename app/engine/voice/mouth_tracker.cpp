/*
 * Measures a line's loudness as its samples are fed in. feed turns each full 20 ms block into an
 * RMS level in dB and tracks the peak. heard reports silences as runs of at least 13 blocks below
 * a threshold taken from that peak. A partial block is never measured. finish marks the audio as
 * ended, which lets heard count a trailing quiet run as a silence.
 */
#include "engine/voice/mouth_tracker.hpp"

#include <algorithm>
#include <cmath>

namespace wexhollow {
namespace {

constexpr double kBlockSeconds = 0.02;
constexpr std::size_t kShortestSilenceBlocks = 13;  // 0.26 s

}  // namespace

// Rates below 50 are raised to 50, so a block has at least one sample; 24000 Hz gives 480 samples.
MouthTracker::MouthTracker(std::int32_t sample_rate)
    : block_samples(static_cast<std::uint64_t>(std::max<std::int32_t>(sample_rate, 50) * kBlockSeconds)) {}

void MouthTracker::feed(const std::int16_t* samples, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const double s = samples[i] / 32768.0;
        sum += s * s;
        if (++count == block_samples) {
            // The tiny offset keeps an all-zero block finite, at about -180 dB.
            const auto level = static_cast<float>(20.0 * std::log10(std::sqrt(sum / static_cast<double>(block_samples)) + 1e-9));
            levels.push_back(level);
            peak_db = std::max(peak_db, level);
            sum = 0.0;
            count = 0;
        }
    }
}

Silences::Heard MouthTracker::heard() const {
    Silences::Heard h;
    h.seconds = static_cast<double>(levels.size()) * kBlockSeconds;
    h.done = done;
    // Quiet is relative to the line's own peak, within fixed bounds.
    const float threshold = std::clamp(peak_db - 15.0f, -45.0f, -36.0f);
    std::size_t run = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (levels[i] < threshold) {
            ++run;
            continue;
        }
        // A quiet run counts as a silence only once a loud block ends it, and only if it is 13
        // blocks or longer.
        if (run >= kShortestSilenceBlocks)
            h.silences.emplace_back(static_cast<double>(i - run) * kBlockSeconds, static_cast<double>(i) * kBlockSeconds);
        run = 0;
    }
    if (run > 0) h.quiet_from = static_cast<double>(levels.size() - run) * kBlockSeconds;
    // A quiet ending still being played may yet turn loud.
    if (done && run >= kShortestSilenceBlocks) h.silences.emplace_back(h.quiet_from, h.seconds);
    return h;
}

}  // namespace wexhollow
