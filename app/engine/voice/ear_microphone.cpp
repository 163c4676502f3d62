// The ear's microphone: four 100 ms buffers circulate between the device and
// the capture thread, which turns each one handed back into a block of the
// ear's queue and hands it straight back.
#include <stdexcept>

#include "engine/voice/ear_impl.hpp"

namespace wexhollow {

namespace {

constexpr auto kEventWait = std::chrono::milliseconds(50);

[[noreturn]] void fail(Ear::Impl& ear, const char* message) {
    close_microphone(ear);
    throw std::runtime_error(message);
}

void queue_block(Ear::Impl& ear, std::vector<float> block) {
    {
        std::lock_guard<std::mutex> lock(ear.queue_mutex);
        ear.chunks.push_back(std::move(block));
    }
    ear.queue_ready.notify_one();
}

// Round the buffers in the order the device fills them, from the one after
// the last converted, up to the first not yet handed back. While listening,
// each goes straight back to the device; once listening has ended the
// capture thread leaves the rest to close_microphone.
void take_done_buffers(Ear::Impl& ear, bool while_listening) {
    for (size_t seen = 0; seen < kEarBufferCount; ++seen) {
        CaptureBuffer& header = ear.headers[ear.next_buffer];
        if (!header.done()) return;
        if (while_listening && !ear.listening.load()) return;
        if (header.bytes_recorded / 2 > 0) queue_block(ear, capture_block(header));
        header.flags.fetch_and(~kCaptureDone);
        header.bytes_recorded = 0;
        if (while_listening) ear.device->add_buffer(header);  // its answer is not looked at
        ear.next_buffer = (ear.next_buffer + 1) % kEarBufferCount;
    }
}

}  // namespace

std::vector<float> capture_block(const CaptureBuffer& buffer) {
    const size_t n = buffer.bytes_recorded / 2;
    std::vector<float> block(n);
    for (size_t i = 0; i < n; ++i) {
        const auto raw = static_cast<uint16_t>(buffer.data[2 * i] | (buffer.data[2 * i + 1] << 8));
        block[i] = static_cast<float>(static_cast<int16_t>(raw)) * (1.0f / 32768.0f);
    }
    return block;
}

void open_microphone(Ear::Impl& ear) {
    ear.buffer_event = std::make_unique<BufferEvent>();
    ear.device = make_capture_device();
    if (ear.device->open(CaptureFormat{}, *ear.buffer_event) != 0) {
        ear.device.reset();
        fail(ear, "the microphone would not open (waveInOpen)");
    }
    ear.buffers.assign(kEarBufferCount, std::vector<uint8_t>(kEarBufferBytes, 0));
    ear.next_buffer = 0;
    for (size_t i = 0; i < kEarBufferCount; ++i) {
        CaptureBuffer& header = ear.headers[i];
        header.data = ear.buffers[i].data();
        header.buffer_length = static_cast<uint32_t>(ear.buffers[i].size() & ~size_t{1});
        header.bytes_recorded = 0;
        header.flags.store(0);
        if (ear.device->prepare(header) != 0 || ear.device->add_buffer(header) != 0)
            fail(ear, "the microphone's buffers would not prepare");
    }
    if (ear.device->start() != 0) fail(ear, "the microphone would not start (waveInStart)");
    ear.capture_thread = std::thread([&ear] { ear_capture_thread(ear); });
}

void ear_capture_thread(Ear::Impl& ear) {
    while (ear.listening.load()) {
        ear.buffer_event->wait_for(kEventWait);
        take_done_buffers(ear, true);
    }
}

void close_microphone(Ear::Impl& ear) {
    if (ear.capture_thread.joinable()) ear.capture_thread.join();
    if (ear.device) {
        // The part-filled buffer comes back with its samples; it and every
        // other buffer handed back unconverted go to the queue in fill order.
        ear.device->stop();
        if (!ear.buffers.empty()) take_done_buffers(ear, false);
        ear.device->reset();
        for (CaptureBuffer& header : ear.headers)
            if ((header.flags.load() & kCapturePrepared) != 0) ear.device->unprepare(header);
        ear.device->close();
        ear.device.reset();
    }
    for (CaptureBuffer& header : ear.headers) {
        header.data = nullptr;
        header.buffer_length = 0;
        header.bytes_recorded = 0;
        header.flags.store(0);
    }
    ear.buffers.clear();
    ear.buffer_event.reset();
}

}  // namespace wexhollow
