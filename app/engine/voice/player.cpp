/*
 * Buffers one line's samples as a producer pushes them, and plays them from run on another thread.
 * push and finish_input append under mutex_ and wake wait_to_start, which holds playback until the
 * queued audio reaches start_threshold. run then feeds the platform output in 100 ms blocks from
 * three rotating slots and drops to 20 ms silent blocks whenever the queue runs dry. It fires the
 * done hook only when playback had started. The hooks this file calls run after mutex_ is
 * released, and the counters behind the accessors are read under that same mutex.
 */
#include "engine/voice/player.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "platform/audio_output.hpp"

namespace wexhollow {

// Rates below 50 are raised to 50, so the 20 ms silence block (rate / 50) is at least one sample
// and rate_ is never zero in start_threshold.
Player::Player(uint64_t lead, uint64_t expected, int32_t rate, const std::atomic<bool>* stop)
    : lead_(lead), expected_(expected), rate_(std::max<int32_t>(rate, 50)), stop_(stop),
      tracker_(std::max<int32_t>(rate, 50)), now_([] { return Clock::now(); }) {}

void Player::set_hooks(Feed::Hooks hooks) {
    hooks_.progress = std::move(hooks.progress);
    hooks_.done = std::move(hooks.done);
    hooks_.words = std::move(hooks.words);
    hooks_.heard = std::move(hooks.heard);
    hooks = Feed::Hooks{};
}

void Player::set_clock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

void Player::push(const int16_t* samples, uint64_t count) {
    Silences::Heard report;
    bool report_it = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first push's time and size anchor the arrival-rate estimate in start_threshold;
        // later pushes only move last_push_time_.
        auto now = now_();
        if (samples_.empty()) {
            first_push_time_ = now;
            first_push_size_ = count;
        }
        last_push_time_ = now;
        samples_.insert(samples_.end(), samples, samples + count);
        tracker_.feed(samples, count);
        // The tracker's report is copied under the lock, and the heard hook is called only after
        // the lock is released, so the hook never runs while mutex_ is held.
        if (hooks_.heard) {
            report = tracker_.heard();
            report_it = true;
        }
    }
    more_input_.notify_all();
    if (report_it) hooks_.heard(report);
}

void Player::finish_input() {
    Silences::Heard report;
    bool report_it = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        input_finished_ = true;
        tracker_.finish();
        if (hooks_.heard) {
            report = tracker_.heard();
            report_it = true;
        }
    }
    more_input_.notify_all();
    if (report_it) hooks_.heard(report);
}

// The base is lead_ times (underruns + 1), so each stall raises the bar. When the engine delivers
// slower than real time, room is added for the shortfall. Example: lead 1600 at rate 16000, a
// first push of 1600, and 9600 samples one second later give r = 8000/s. With 32000 expected, the
// remaining 22400 samples add 1.2 × (16000/8000 − 1) × 22400 = 26880, for a threshold of 28480.
uint64_t Player::start_threshold() const {
    uint64_t n = samples_.size();
    uint64_t base = (underruns_ + 1) * lead_;
    if (expected_ == 0 || n <= first_push_size_) return base;
    double dt = std::chrono::duration<double>(last_push_time_ - first_push_time_).count();
    // When all samples so far came in the first push, or the pushes share one instant, no rate can
    // be measured and the base applies.
    if (!(dt > 0)) return base;
    double r = static_cast<double>(n - first_push_size_) / dt;
    if (!(r < static_cast<double>(rate_))) return base;
    double remaining = expected_ > n ? static_cast<double>(expected_ - n) : 0.0;
    return base + static_cast<uint64_t>(1.2 * (static_cast<double>(rate_) / r - 1.0) * remaining);
}

bool Player::wait_to_start(const std::atomic<bool>* stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Finished input starts playback at once with whatever is queued, even below the lead.
    while (!stop->load() && !input_finished_) {
        uint64_t n = samples_.size();
        if (n >= lead_) {
            if (!lead_reached_) {
                lead_reached_ = true;
                lead_reached_time_ = now_();
            }
            // The threshold is rechecked at every push because it moves with the measured arrival
            // rate.
            if (n >= start_threshold()) break;
        }
        more_input_.wait(lock);
    }
    // Records how long the start was held after the lead was reached, which is the delay the rate
    // estimate added.
    if (lead_reached_) start_held_seconds_ = std::chrono::duration<double>(now_() - lead_reached_time_).count();
    if (stop->load() || samples_.empty()) return false;
    started_ = true;
    uint64_t n = samples_.size();
    // Until input ends, the reported length is the larger of the estimate and what is already
    // queued.
    uint64_t length = input_finished_ ? n : std::max(expected_, n);
    lock.unlock();
    if (hooks_.progress) hooks_.progress(static_cast<double>(length) / static_cast<double>(rate_));
    return true;
}

void Player::run(int32_t rate, const std::atomic<bool>* stop) {
    if (!wait_to_start(stop)) return;
    rate = std::max<int32_t>(rate, 50);
    std::unique_ptr<platform::AudioOutput> out = platform::open_audio_output(rate);
    if (!out) {
        std::cerr << "voice: could not open the audio output\n";
    } else {
        // chunk is 100 ms of audio and silence is 20 ms; at 24000 Hz they are 2400 and 480
        // samples.
        const size_t chunk = std::max<size_t>(static_cast<size_t>(rate / 10), 1);
        const size_t silence = std::min<size_t>(static_cast<size_t>(rate / 50), chunk);
        // Up to three blocks are with the output at once. A slot is reused only after played
        // reports its ticket done, which is polled every 10 ms below.
        struct Slot {
            bool in_flight = false;
            uint64_t ticket = 0;
            std::vector<int16_t> buffer;
        } slots[3];
        for (auto& s : slots) s.buffer.resize(chunk);
        bool ended = false, stopped = false;
        for (;;) {
            for (auto& s : slots)
                if (s.in_flight && out->played(s.ticket)) s.in_flight = false;
            for (auto& s : slots) {
                if (ended) break;
                if (s.in_flight) continue;
                size_t written = 0;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    uint64_t n = samples_.size();
                    // starved_ and underruns_ count only the first silent block of a stall, while
                    // paused_samples_ adds every silent block.
                    auto write_silence = [&] {
                        if (!starved_) {
                            starved_ = true;
                            ++underruns_;
                        }
                        std::fill(s.buffer.begin(), s.buffer.begin() + static_cast<ptrdiff_t>(silence), 0);
                        written = silence;
                        paused_samples_ += silence;
                    };
                    // The constructor's stop ends feeding but lets blocks in flight finish
                    // playing. The stop given to run, checked after each pass, leaves the loop at
                    // once and calls reset on the output.
                    if (stop_->load()) {
                        ended = true;
                    } else if (starved_ && !input_finished_ && n - read_position_ < start_threshold()) {
                        write_silence();
                    } else {
                        starved_ = false;
                        if (read_position_ < n) {
                            written = static_cast<size_t>(std::min<uint64_t>(n - read_position_, chunk));
                            std::copy_n(samples_.begin() + static_cast<ptrdiff_t>(read_position_), written,
                                        s.buffer.begin());
                            read_position_ += written;
                        } else if (input_finished_) {
                            ended = true;
                        } else {
                            write_silence();
                        }
                    }
                }
                if (ended) break;
                auto ticket = out->write(s.buffer.data(), written);
                // A write that returns no ticket ends playback as if the line were over.
                if (!ticket) {
                    ended = true;
                    break;
                }
                s.ticket = *ticket;
                s.in_flight = true;
                // delivered_ becomes true on the first accepted block, and note_spoken relies on
                // it.
                if (!delivered_) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    delivered_ = true;
                }
            }
            if (stop->load()) {
                stopped = true;
                break;
            }
            bool any = false;
            for (auto& s : slots) any = any || s.in_flight;
            if (ended && !any) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (stopped) out->reset();
        out.reset();
    }
    bool had_started;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Clearing started_ makes done fire once per start; a run that never started, because it
        // was stopped or had no samples, fires nothing.
        had_started = started_;
        started_ = false;
    }
    if (had_started && hooks_.done) hooks_.done();
}

double Player::start_held_seconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return start_held_seconds_;
}

uint64_t Player::paused_samples() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paused_samples_;
}

bool Player::delivered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_;
}

uint64_t Player::underruns() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return underruns_;
}

// Reads the lead in milliseconds from the environment, using 100 when the variable is unset or
// empty; at 24000 Hz the default gives 2400 samples. The product is taken in 64 bits.
uint64_t lead_samples(int32_t rate) {
    const char* v = std::getenv("QWEN_LEAD_MS");
    long ms = (v && *v) ? std::atoi(v) : 100;
    if (ms < 0) ms = 0;
    return static_cast<uint64_t>(static_cast<int64_t>(rate) * ms / 1000);
}

// At 24000 Hz a 70-byte line is expected to last 24000 × 70 / 14 = 120000 samples, which is 5 s.
uint64_t expected_line_samples(std::string_view text, int32_t rate) {
    return static_cast<uint64_t>(static_cast<int64_t>(rate) * static_cast<int64_t>(text.size()) / 14);
}

}  // namespace wexhollow
