#pragma once
// The ear's state, shared by its listening code and its microphone code.
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/voice/ear.hpp"
#include "engine/voice/transcriber_client.hpp"
#include "platform/audio_capture.hpp"

namespace wexhollow {

constexpr int kEarRate = 16000;
constexpr size_t kEarRecordingCap = 192000;      // 12 s
constexpr size_t kEarUpdateSamples = 6400;       // 0.4 s of audio between updates
constexpr size_t kEarPassPiece = 1600;           // pieces of the second pass
constexpr size_t kEarBufferCount = 4;
constexpr uint32_t kEarBufferBytes = 3200;       // 100 ms
constexpr double kEarStreamInterval = 1e9;      // the streams never update on their own

struct Ear::Impl {
    Impl(const std::string& model_path, int arch, const TranscriberApi& api);

    TranscriberClient client;
    std::optional<TranscriptStream> stream;

    std::mutex queue_mutex;
    std::condition_variable queue_ready;
    std::deque<std::vector<float>> chunks;
    bool microphone_closed = true;  // under queue_mutex: no more blocks will come

    mutable std::mutex recording_mutex;
    std::vector<float> recording;

    std::thread transcriber_thread;
    std::atomic<bool> listening{false};

    mutable std::mutex heard_mutex;
    std::string heard;
    bool heard_complete = false;

    bool keyterms_off = false;
    std::atomic<bool> failure_reported{false};

    // The microphone.
    std::unique_ptr<CaptureDevice> device;
    std::unique_ptr<BufferEvent> buffer_event;
    std::array<CaptureBuffer, kEarBufferCount> headers;
    std::vector<std::vector<uint8_t>> buffers;
    size_t next_buffer = 0;  // the next buffer in fill order
    std::thread capture_thread;

    void transcription_thread();
    void report_failure(const std::exception& e);
};

void open_microphone(Ear::Impl& ear);
void close_microphone(Ear::Impl& ear);
void ear_capture_thread(Ear::Impl& ear);

// The buffer's recorded 16-bit samples as floats (value / 32768).
std::vector<float> capture_block(const CaptureBuffer& buffer);

}  // namespace wexhollow
