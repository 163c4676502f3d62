#pragma once
// The sound card as the voice's player sees it: 16-bit mono blocks queued at
// a rate, each reported once it has been played. WEXHOLLOW_AUDIO_OUT picks
// the device: ALSA's "default" (unset or empty), "alsa:NAME", or
// "file:FOLDER" (one WAV per output, played in real time).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace wexhollow::platform {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Queues a block; its ticket, or nothing when the device refused it.
    virtual std::optional<uint64_t> write(const int16_t* samples, size_t count) = 0;
    // Whether the block of this ticket has been played (or dropped by a reset).
    virtual bool played(uint64_t ticket) = 0;
    // Drops everything queued at once.
    virtual void reset() = 0;
};

// Opens an output at the rate; null when none opens. The first bad
// WEXHOLLOW_AUDIO_OUT of the run prints why once.
std::unique_ptr<AudioOutput> open_audio_output(int32_t rate);

using AudioOutputOpener = std::function<std::unique_ptr<AudioOutput>(int32_t rate)>;

// Installs a device opener for the process (tests); the previous one comes
// back when the guard goes.
class ScopedAudioOutput {
public:
    explicit ScopedAudioOutput(AudioOutputOpener opener);
    ~ScopedAudioOutput();
    ScopedAudioOutput(const ScopedAudioOutput&) = delete;
    ScopedAudioOutput& operator=(const ScopedAudioOutput&) = delete;

private:
    AudioOutputOpener previous_;
};

// The devices behind the setting.
std::unique_ptr<AudioOutput> open_alsa_output(const std::string& device, int32_t rate);
std::unique_ptr<AudioOutput> open_file_output(const std::string& folder, int32_t rate);

}  // namespace wexhollow::platform
