#pragma once
// A scripted microphone the test drives: it fills the buffers handed to it
// in their order when told to, and can fail at open, at the k-th prepare or
// at start. Installed as the process's capture device for one test.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio_capture.hpp"

namespace wexhollow::test {

class CaptureScript {
public:
    bool fail_open = false;
    int fail_prepare_at = -1;  // 0-based
    bool fail_start = false;

    // Fills the front buffers with these sample runs (one per buffer, at most
    // its length) and hands them back, setting the done flags last buffer
    // first, then signals once: a reader that looks in index order sees them
    // out of fill order. False when fewer buffers are queued within 20 s.
    bool hand_back(const std::vector<std::vector<int16_t>>& runs) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return queue_.size() >= runs.size(); }))
            return false;
        std::vector<CaptureBuffer*> taken;
        for (const auto& run : runs) {
            CaptureBuffer* b = queue_.front();
            queue_.pop_front();
            put(*b, run);
            taken.push_back(b);
        }
        for (auto it = taken.rbegin(); it != taken.rend(); ++it) (*it)->flags.fetch_or(kCaptureDone);
        event_->signal();
        return true;
    }
    bool hand_back_bytes(uint32_t bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return !queue_.empty(); })) return false;
        CaptureBuffer* b = queue_.front();
        queue_.pop_front();
        std::memset(b->data, 0, b->buffer_length);
        b->bytes_recorded = bytes;
        b->flags.fetch_or(kCaptureDone);
        event_->signal();
        return true;
    }
    // Samples in the front buffer that a stop hands back.
    bool fill_partly(const std::vector<int16_t>& run) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return !queue_.empty(); })) return false;
        put(*queue_.front(), run);
        return true;
    }
    // Waits until `count` buffers are with the device.
    bool wait_queued(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return queue_.size() >= count; });
    }
    bool wait_call(const std::string& name) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_locked(name) > 0; });
    }
    size_t count(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_locked(name);
    }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    size_t queued() {
        std::lock_guard<std::mutex> lock(mutex_);
        return queue_.size();
    }

    // The device's side.
    int call(const std::string& name, int result = 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(name);
        changed_.notify_all();
        return result;
    }
    int open(BufferEvent& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("open");
        if (fail_open) return -1;
        event_ = &event;
        closed_ = false;  // each listening period opens the device again
        prepares_ = 0;
        return 0;
    }
    int prepare(CaptureBuffer& b) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("prepare");
        if (prepares_++ == fail_prepare_at) return -1;
        b.flags.fetch_or(kCapturePrepared);
        return 0;
    }
    int add(CaptureBuffer& b) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("add_buffer");
        if (closed_) return -1;
        b.bytes_recorded = 0;
        queue_.push_back(&b);
        changed_.notify_all();
        return 0;
    }
    int stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("stop");
        if (!queue_.empty() && queue_.front()->bytes_recorded > 0) {
            queue_.front()->flags.fetch_or(kCaptureDone);
            queue_.pop_front();
            event_->signal();
        }
        changed_.notify_all();
        return 0;
    }
    int reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("reset");
        for (CaptureBuffer* b : queue_) b->flags.fetch_or(kCaptureDone);
        queue_.clear();
        return 0;
    }
    int unprepare(CaptureBuffer& b) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("unprepare");
        b.flags.fetch_and(~kCapturePrepared);
        return 0;
    }
    int close() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("close");
        closed_ = true;
        changed_.notify_all();
        return 0;
    }

private:
    static void put(CaptureBuffer& b, const std::vector<int16_t>& run) {
        const size_t n = std::min(run.size(), static_cast<size_t>(b.buffer_length / 2));
        std::memcpy(b.data, run.data(), n * 2);
        b.bytes_recorded = static_cast<uint32_t>(n * 2);
    }
    size_t count_locked(const std::string& name) const {
        size_t n = 0;
        for (const auto& c : calls_) n += c == name;
        return n;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<CaptureBuffer*> queue_;
    BufferEvent* event_ = nullptr;
    std::vector<std::string> calls_;
    int prepares_ = 0;
    bool closed_ = false;
};

class ScriptedCaptureDevice final : public CaptureDevice {
public:
    explicit ScriptedCaptureDevice(std::shared_ptr<CaptureScript> script) : script_(std::move(script)) {}
    int open(const CaptureFormat& format, BufferEvent& event) override {
        EXPECT_EQ(format.sample_rate, 16000);
        EXPECT_EQ(format.channels, 1);
        EXPECT_EQ(format.bits_per_sample, 16);
        return script_->open(event);
    }
    int prepare(CaptureBuffer& b) override { return script_->prepare(b); }
    int add_buffer(CaptureBuffer& b) override { return script_->add(b); }
    int start() override { return script_->call("start", script_->fail_start ? -1 : 0); }
    int stop() override { return script_->stop(); }
    int reset() override { return script_->reset(); }
    int unprepare(CaptureBuffer& b) override { return script_->unprepare(b); }
    int close() override { return script_->close(); }

private:
    std::shared_ptr<CaptureScript> script_;
};

// Installs a scripted microphone for the life of the object.
class ScriptedMicrophone {
public:
    ScriptedMicrophone() : script(std::make_shared<CaptureScript>()) {
        auto shared = script;
        install_capture_device_factory([shared] { return std::make_unique<ScriptedCaptureDevice>(shared); });
    }
    ~ScriptedMicrophone() { install_capture_device_factory({}); }
    std::shared_ptr<CaptureScript> script;
};

}  // namespace wexhollow::test
