#pragma once
// The speed, normalisation and volume that every engine keeps and the
// synthesizer front saves and restores around a call with overrides.
#include <string_view>

namespace wexhollow_tts {

// Declares the settings once for the four engine classes. It is no engine
// base class: nothing holds, builds or calls an engine through it (the front
// keeps one pointer per engine), so its destructor is protected.
class EngineSettings {
public:
    virtual double speed() const { return speed_; }
    // Refuses a value not above 0 or not finite, changing nothing.
    virtual void set_speed(double speed);
    virtual bool normalize_audio() const { return normalize_audio_; }
    virtual void set_normalize_audio(bool on) { normalize_audio_ = on; }
    virtual float output_volume() const { return output_volume_; }
    virtual void set_output_volume(float volume) { output_volume_ = volume; }

protected:
    // component: the engine's name in the speed message; normalize_audio: the
    // engine's default for it.
    EngineSettings(std::string_view component, bool normalize_audio)
        : normalize_audio_(normalize_audio), component_(component) {}
    ~EngineSettings() = default;

    double speed_ = 1.0;
    bool normalize_audio_;
    float output_volume_ = 1.0f;

private:
    std::string_view component_;
};

}  // namespace wexhollow_tts
