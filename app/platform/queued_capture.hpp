#pragma once
// The buffer queue that every capture device shares: a worker thread reads
// samples from the device's source into the front buffer and hands it back
// when it is full; stop hands back the part-filled front, reset the rest.
#include <cstddef>
#include <deque>
#include <thread>

#include "platform/audio_capture.hpp"

namespace wexhollow {

class QueuedCaptureDevice : public CaptureDevice {
public:
    ~QueuedCaptureDevice() override;
    int open(const CaptureFormat& format, BufferEvent& event) final;
    int prepare(CaptureBuffer& buffer) final;
    int add_buffer(CaptureBuffer& buffer) final;
    int start() final;
    int stop() final;
    int reset() final;
    int unprepare(CaptureBuffer& buffer) final;
    int close() final;

protected:
    // Called on the caller's thread, without the queue lock.
    virtual bool open_source() = 0;
    virtual bool start_source() = 0;
    virtual void stop_source() = 0;
    virtual void close_source() = 0;
    // Called on the worker: up to `room` samples into out, waiting a bounded
    // time (or until interrupted, see wait_until) for them; 0 is fine.
    virtual size_t read_source(int16_t* out, size_t room) = 0;
    // A buffer was handed back after its last sample; `end` counts the samples
    // read since the start up to that one.
    virtual void buffer_handed_back(size_t /*end*/) {}
    // For read_source: sleeps until the time or until stop interrupts; false when interrupted.
    bool wait_until(std::chrono::steady_clock::time_point when);

private:
    void run();
    void hand_back_front();  // with the lock held

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<CaptureBuffer*> queue_;
    BufferEvent* event_ = nullptr;
    std::thread worker_;
    bool opened_ = false;
    bool running_ = false;
    bool reading_ = false;
    bool interrupt_ = false;
    bool quit_ = false;
    size_t samples_read_ = 0;
};

}  // namespace wexhollow
