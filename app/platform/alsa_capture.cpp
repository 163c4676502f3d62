// The microphone over ALSA: 16 kHz mono S16_LE, read without blocking so
// that a stop is seen within one short wait.
#include <alsa/asoundlib.h>

#include <string>

#include "platform/queued_capture.hpp"

namespace wexhollow {

namespace {

constexpr int kWaitMs = 20;

class AlsaCaptureDevice final : public QueuedCaptureDevice {
public:
    explicit AlsaCaptureDevice(std::string name) : name_(std::move(name)) {}
    ~AlsaCaptureDevice() override { close(); }

protected:
    bool open_source() override {
        if (snd_pcm_open(&pcm_, name_.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) {
            pcm_ = nullptr;
            return false;
        }
        // 0.5 s of latency is the most the device may buffer before an overrun.
        if (snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, 16000, 1, 500000) < 0) {
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
            return false;
        }
        return true;
    }

    bool start_source() override {
        if (snd_pcm_prepare(pcm_) < 0) return false;
        const int started = snd_pcm_start(pcm_);
        return started >= 0 || started == -EBADFD;
    }

    void stop_source() override { snd_pcm_drop(pcm_); }

    void close_source() override {
        if (pcm_ != nullptr) snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }

    size_t read_source(int16_t* out, size_t room) override {
        const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, out, room);
        if (got > 0) return static_cast<size_t>(got);
        if (got == -EAGAIN || got == 0) {
            snd_pcm_wait(pcm_, kWaitMs);
            return 0;
        }
        // An overrun or a suspend: start again; a device that has gone away
        // gives silence of its own making rather than a spinning thread.
        if (snd_pcm_recover(pcm_, static_cast<int>(got), 1) < 0 || snd_pcm_start(pcm_) < 0) {
            wait_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs));
        }
        return 0;
    }

private:
    std::string name_;
    snd_pcm_t* pcm_ = nullptr;
};

}  // namespace

std::unique_ptr<CaptureDevice> make_alsa_capture_device(const std::string& name) {
    return std::make_unique<AlsaCaptureDevice>(name);
}

}  // namespace wexhollow
