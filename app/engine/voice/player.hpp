#pragma once
// One spoken line (or sound effect) on the sound card: samples pushed while
// the line is still being made, a start that waits for enough audio, 20 ms of
// silence when the engine falls behind, and the line's hooks for the mouth.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/voice/mouth_shapes.hpp"
#include "engine/voice/mouth_tracker.hpp"

namespace wexhollow {

struct Feed {
    struct Hooks {
        std::function<void(double)> progress;  // playback is about to start; the line's seconds
        std::function<void()> done;            // playback ended, when it had started
        std::function<void(const std::vector<WordSpan>&, bool)> words;
        std::function<void(const Silences::Heard&)> heard;
    };
};

class Player {
public:
    using Clock = std::chrono::steady_clock;

    Player(uint64_t lead, uint64_t expected, int32_t rate, const std::atomic<bool>* stop);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void set_hooks(Feed::Hooks hooks);
    // Tests give the push times through this clock.
    void set_clock(std::function<Clock::time_point()> now);

    void push(const int16_t* samples, uint64_t count);
    void finish_input();
    void run(int32_t rate, const std::atomic<bool>* stop);

    double start_held_seconds() const;
    uint64_t paused_samples() const;
    uint64_t underruns() const;
    // An output opened and took at least one block.
    bool delivered() const;
    // Queued samples at which playback may start or resume; mutex held.
    uint64_t start_threshold() const;

    const Feed::Hooks& hooks() const { return hooks_; }

private:
    bool wait_to_start(const std::atomic<bool>* stop);

    uint64_t lead_;
    uint64_t expected_;
    int64_t rate_;
    const std::atomic<bool>* stop_;
    mutable std::mutex mutex_;
    std::condition_variable more_input_;
    std::vector<int16_t> samples_;
    uint64_t read_position_ = 0;
    uint64_t paused_samples_ = 0;
    uint64_t first_push_size_ = 0;
    Clock::time_point first_push_time_{}, last_push_time_{};
    bool lead_reached_ = false;
    Clock::time_point lead_reached_time_{};
    double start_held_seconds_ = 0.0;
    bool starved_ = false;
    uint64_t underruns_ = 0;
    bool input_finished_ = false;
    bool started_ = false;
    bool delivered_ = false;
    Feed::Hooks hooks_;
    MouthTracker tracker_;
    std::function<Clock::time_point()> now_;
};

// rate x QWEN_LEAD_MS / 1000 (100 ms when unset or empty; text that is no
// number and negative values give 0).
uint64_t lead_samples(int32_t rate);
// rate x bytes / 14: a line spoken at 14 characters a second.
uint64_t expected_line_samples(std::string_view text, int32_t rate);

}  // namespace wexhollow
