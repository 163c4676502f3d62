/*
 * Implements the buffer queue shared by capture devices, guarded by one mutex and condition
 * variable that the caller's thread and a worker thread both use. open accepts only 16000 Hz mono
 * 16-bit and starts the worker, which stays parked until start and until a buffer is queued. The
 * worker reads from the source into the front buffer outside the lock, then hands it back by
 * setting its done flag and signalling the BufferEvent. stop interrupts a read and hands back a
 * part-filled front, reset marks the rest done, and close ends the worker and the source.
 */
#include "platform/queued_capture.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace wexhollow {

void BufferEvent::signal() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
    }
    // The flag is set under the lock, so a waiter that checks it cannot miss the change.
    changed_.notify_one();
}

bool BufferEvent::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return set_; })) return false;
    // Several signals before one wait count as one, since the flag stays set until a wait consumes
    // it.
    set_ = false;
    return true;
}

QueuedCaptureDevice::~QueuedCaptureDevice() {
    // Derived classes close in their own destructors; this only ends the worker.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        // interrupt_ also wakes a read_source sleeping in wait_until, so the join does not wait
        // out its timeout.
        interrupt_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

int QueuedCaptureDevice::open(const CaptureFormat& format, BufferEvent& event) {
    if (opened_ || format.sample_rate != 16000 || format.channels != 1 || format.bits_per_sample != 16) return -1;
    if (!open_source()) return -1;
    event_ = &event;
    quit_ = false;
    opened_ = true;
    // The worker starts parked: running_ is false until start, so run waits on changed_.
    worker_ = std::thread([this] { run(); });
    return 0;
}

int QueuedCaptureDevice::prepare(CaptureBuffer& buffer) {
    // A buffer shorter than 2 bytes cannot hold one 16-bit sample.
    if (!opened_ || buffer.data == nullptr || buffer.buffer_length < 2) return -1;
    buffer.flags.fetch_or(kCapturePrepared, std::memory_order_acq_rel);
    return 0;
}

int QueuedCaptureDevice::add_buffer(CaptureBuffer& buffer) {
    if (!opened_ || (buffer.flags.load(std::memory_order_acquire) & kCapturePrepared) == 0) return -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        buffer.bytes_recorded = 0;
        // Clearing the count and the done flag lets a handed-back buffer be queued again.
        buffer.flags.fetch_and(~kCaptureDone, std::memory_order_acq_rel);
        queue_.push_back(&buffer);
    }
    changed_.notify_all();
    return 0;
}

int QueuedCaptureDevice::start() {
    if (!opened_) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return 0;
    if (!start_source()) return -1;
    // buffer_handed_back counts from here, so each start begins at sample zero.
    samples_read_ = 0;
    running_ = true;
    changed_.notify_all();
    return 0;
}

int QueuedCaptureDevice::stop() {
    if (!opened_) return -1;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_) return 0;
    running_ = false;
    interrupt_ = true;
    changed_.notify_all();
    // The worker copies into the front buffer after it relocks, so the front is handed back only
    // after that copy has finished.
    changed_.wait(lock, [&] { return !reading_; });
    interrupt_ = false;
    // A front that got no samples stays queued; reset marks it done if it is called.
    if (!queue_.empty() && queue_.front()->bytes_recorded > 0) hand_back_front();
    stop_source();
    return 0;
}

int QueuedCaptureDevice::reset() {
    if (!opened_) return -1;
    stop();
    std::lock_guard<std::mutex> lock(mutex_);
    bool any = !queue_.empty();
    for (CaptureBuffer* b : queue_) b->flags.fetch_or(kCaptureDone, std::memory_order_acq_rel);
    queue_.clear();
    // One signal covers every buffer returned here.
    if (any) event_->signal();
    return 0;
}

int QueuedCaptureDevice::unprepare(CaptureBuffer& buffer) {
    if (!opened_) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    // A queued buffer must first come back through filling, stop or reset.
    if (std::find(queue_.begin(), queue_.end(), &buffer) != queue_.end()) return -1;  // still with the device
    buffer.flags.fetch_and(~kCapturePrepared, std::memory_order_acq_rel);
    return 0;
}

int QueuedCaptureDevice::close() {
    if (!opened_) return -1;
    reset();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        interrupt_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
    interrupt_ = false;
    close_source();
    opened_ = false;
    event_ = nullptr;
    return 0;
}

bool QueuedCaptureDevice::wait_until(std::chrono::steady_clock::time_point when) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is true when interrupted, so negating it gives true only when the time ran
    // out.
    return !changed_.wait_until(lock, when, [&] { return interrupt_; });
}

void QueuedCaptureDevice::hand_back_front() {
    CaptureBuffer* b = queue_.front();
    queue_.pop_front();
    b->flags.fetch_or(kCaptureDone, std::memory_order_release);
    // samples_read_ already includes the samples of this buffer's last read.
    buffer_handed_back(samples_read_);
    event_->signal();
}

void QueuedCaptureDevice::run() {
    std::vector<int16_t> piece;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        if (!running_ || queue_.empty()) {
            // No predicate here: the loop checks the state again after every wake.
            changed_.wait(lock);
            continue;
        }
        CaptureBuffer* b = queue_.front();
        // Room in whole samples, e.g. length 3200 with 1000 recorded gives 1100; with an odd
        // length 3201 the buffer goes back when 1 byte is left.
        const size_t room = (b->buffer_length - b->bytes_recorded) / 2;
        reading_ = true;
        // Unlocked while reading, so add_buffer and stop are not held up by the source's wait.
        lock.unlock();
        piece.resize(room);
        // min keeps a source that reports more than asked within the buffer.
        const size_t got = std::min(read_source(piece.data(), room), room);
        lock.lock();
        reading_ = false;
        // The buffer stays the front: only this thread and stop take it off.
        std::memcpy(b->data + b->bytes_recorded, piece.data(), got * 2);
        b->bytes_recorded += static_cast<uint32_t>(got * 2);
        samples_read_ += got;
        if ((b->buffer_length - b->bytes_recorded) / 2 == 0) hand_back_front();
        changed_.notify_all();
    }
}

}  // namespace wexhollow
