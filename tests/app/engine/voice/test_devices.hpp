#pragma once
// Audio outputs for the voice's tests, installed in place of the sound card:
// one that plays every block at once and remembers it, one that fails its
// k-th block, one that never opens.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio_output.hpp"

namespace wexhollow::test {

struct DeviceLog {
    std::mutex mutex;
    std::condition_variable changed;
    int opened = 0;
    int resets = 0;
    std::vector<std::vector<int16_t>> blocks;
    // Runs inside each write, with no lock of the log held; the block's number from 1.
    std::function<void(size_t)> on_write;

    size_t silent_blocks() {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (const auto& b : blocks) {
            bool silent = true;
            for (int16_t s : b) silent = silent && s == 0;
            n += silent;
        }
        return n;
    }
    size_t block_count() {
        std::lock_guard<std::mutex> lock(mutex);
        return blocks.size();
    }
    uint64_t samples() {
        std::lock_guard<std::mutex> lock(mutex);
        uint64_t n = 0;
        for (const auto& b : blocks) n += b.size();
        return n;
    }
    template <typename Pred>
    void wait_for(Pred pred) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return pred(*this); });
    }
};

class InstantOutput : public platform::AudioOutput {
public:
    InstantOutput(std::shared_ptr<DeviceLog> log, int fail_at) : log_(std::move(log)), fail_at_(fail_at) {}
    std::optional<uint64_t> write(const int16_t* samples, size_t count) override {
        size_t number;
        std::function<void(size_t)> hook;
        {
            std::lock_guard<std::mutex> lock(log_->mutex);
            number = ++written_;
            if (fail_at_ > 0 && static_cast<int>(number) == fail_at_) return std::nullopt;
            log_->blocks.emplace_back(samples, samples + count);
            hook = log_->on_write;
        }
        log_->changed.notify_all();
        if (hook) hook(number);
        return number;
    }
    bool played(uint64_t) override { return true; }
    void reset() override {
        {
            std::lock_guard<std::mutex> lock(log_->mutex);
            ++log_->resets;
        }
        log_->changed.notify_all();
    }

private:
    std::shared_ptr<DeviceLog> log_;
    int fail_at_;
    size_t written_ = 0;
};

// An instant device for the process while it lives; fail_at > 0 fails that block.
class InstantDevice {
public:
    explicit InstantDevice(int fail_at = 0)
        : log(std::make_shared<DeviceLog>()),
          guard_([log = log, fail_at](int32_t) -> std::unique_ptr<platform::AudioOutput> {
              {
                  std::lock_guard<std::mutex> lock(log->mutex);
                  ++log->opened;
              }
              return std::make_unique<InstantOutput>(log, fail_at);
          }) {}
    std::shared_ptr<DeviceLog> log;

private:
    platform::ScopedAudioOutput guard_;
};

class NoDevice {
public:
    NoDevice() : guard_([](int32_t) { return std::unique_ptr<platform::AudioOutput>(); }) {}

private:
    platform::ScopedAudioOutput guard_;
};

}  // namespace wexhollow::test
