#pragma once
// The microphone as the ear drives it: 16 kHz mono 16-bit capture into
// buffers the caller hands over, each filled in the order it was handed and
// handed back with its done flag and the bytes recorded, the device telling
// the caller through an auto-reset event.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace wexhollow {

constexpr uint32_t kCaptureDone = 1u;      // the device has handed the buffer back
constexpr uint32_t kCapturePrepared = 2u;  // the buffer may be handed to the device

// One buffer's header. The device writes bytes_recorded while it holds the
// buffer and sets the done flag (release) when it hands it back, so a reader
// that saw the flag (acquire) may read the bytes.
struct CaptureBuffer {
    uint8_t* data = nullptr;
    uint32_t buffer_length = 0;
    uint32_t bytes_recorded = 0;
    std::atomic<uint32_t> flags{0};

    bool done() const { return (flags.load(std::memory_order_acquire) & kCaptureDone) != 0; }
};

// Auto-reset event: one wait takes one signal.
class BufferEvent {
public:
    void signal();
    // True when the event was set (it is cleared again), false after the time-out.
    bool wait_for(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

struct CaptureFormat {
    int sample_rate = 16000;
    int channels = 1;
    int bits_per_sample = 16;
};

// Every call answers 0 for success.
class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    virtual int open(const CaptureFormat& format, BufferEvent& event) = 0;
    virtual int prepare(CaptureBuffer& buffer) = 0;
    virtual int add_buffer(CaptureBuffer& buffer) = 0;
    virtual int start() = 0;
    // Hands back the buffer being filled with what it holds so far.
    virtual int stop() = 0;
    // Stops, then hands back every other buffer empty.
    virtual int reset() = 0;
    virtual int unprepare(CaptureBuffer& buffer) = 0;
    virtual int close() = 0;
};

using CaptureDeviceFactory = std::function<std::unique_ptr<CaptureDevice>()>;

// The device WEXHOLLOW_AUDIO_IN names (empty: ALSA's "default", alsa:NAME,
// file:WAV), or what an installed factory makes. A setting it cannot use gives
// a device whose open prints why and fails.
std::unique_ptr<CaptureDevice> make_capture_device();
// Tests put scripted devices in place; an empty factory restores the setting.
void install_capture_device_factory(CaptureDeviceFactory factory);

std::unique_ptr<CaptureDevice> make_alsa_capture_device(const std::string& name);
std::unique_ptr<CaptureDevice> make_file_capture_device(const std::string& wav_path);

}  // namespace wexhollow
