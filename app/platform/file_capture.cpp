// The file microphone: each start plays the WAV from its beginning at the
// pace of real time, then silence until the device stops.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/audio_times.hpp"
#include "platform/queued_capture.hpp"
#include "wexhollow-utils/wav_file.hpp"

namespace wexhollow {

namespace {

constexpr int kRate = 16000;
// Samples are taken in pieces of 100 ms, each once its time has come.
constexpr size_t kPiece = kRate / 10;

class FileCaptureDevice final : public QueuedCaptureDevice {
public:
    explicit FileCaptureDevice(std::string path) : path_(std::move(path)) {}
    ~FileCaptureDevice() override { close(); }

protected:
    bool open_source() override {
        WavPcm16 wav;
        if (!read_wav_pcm16(path_.c_str(), wav) || wav.channels != 1 || wav.sample_rate != kRate) {
            std::fprintf(stderr, "ear: WEXHOLLOW_AUDIO_IN: %s is not a readable 16 kHz mono 16-bit WAV\n",
                         path_.c_str());
            return false;
        }
        samples_ = std::move(wav.samples);
        record_audio_time("open", path_);
        return true;
    }

    bool start_source() override {
        started_ = std::chrono::steady_clock::now();
        position_ = 0;
        end_told_ = false;
        return true;
    }

    void stop_source() override {}

    void close_source() override { record_audio_time("close", path_); }

    size_t read_source(int16_t* out, size_t room) override {
        // Whatever time has passed is due; else wait for the next piece's time,
        // and a stop takes what is due at that moment.
        size_t due = due_samples();
        if (due <= position_) {
            wait_until(time_of(position_ + std::min(room, kPiece - position_ % kPiece)));
            due = due_samples();
        }
        const size_t n = std::min(room, due > position_ ? due - position_ : 0);
        for (size_t i = 0; i < n; ++i) {
            const size_t at = position_ + i;
            out[i] = at < samples_.size() ? samples_[at] : 0;
        }
        position_ += n;
        return n;
    }

    void buffer_handed_back(size_t end) override {
        if (!end_told_ && end >= samples_.size()) {
            end_told_ = true;
            record_audio_time("end", path_);
        }
    }

private:
    size_t due_samples() const {
        const auto passed = std::chrono::steady_clock::now() - started_;
        return static_cast<size_t>(std::chrono::duration_cast<std::chrono::microseconds>(passed).count() * kRate /
                                   1000000);
    }
    std::chrono::steady_clock::time_point time_of(size_t sample) const {
        return started_ + std::chrono::microseconds(static_cast<int64_t>(sample) * 1000000 / kRate);
    }

    std::string path_;
    std::vector<int16_t> samples_;
    std::chrono::steady_clock::time_point started_;
    size_t position_ = 0;
    bool end_told_ = false;
};

}  // namespace

std::unique_ptr<CaptureDevice> make_file_capture_device(const std::string& wav_path) {
    return std::make_unique<FileCaptureDevice>(wav_path);
}

}  // namespace wexhollow
