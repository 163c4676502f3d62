#include "wexhollow-tts/src/piper-tts/piper_tts.hpp"

#include <stdexcept>

#include "wexhollow-tts/src/speed_check.hpp"

namespace wexhollow_tts {
namespace {

[[noreturn]] void not_built() { throw std::runtime_error("PiperTTS: the Piper engine is not part of this build yet"); }

}  // namespace

PiperTTS::PiperTTS(PiperTTSOptions) { not_built(); }

PiperTTS::~PiperTTS() = default;

std::vector<float> PiperTTS::synthesize(std::string_view) { not_built(); }

std::vector<float> PiperTTS::synthesize_phonemes(std::string_view) { not_built(); }

void PiperTTS::set_speed(double speed) {
    check_speed(speed, "PiperTTS");
    speed_ = speed;
}

int32_t PiperTTS::frame_count(std::string_view) { not_built(); }

std::vector<float> PiperTTS::synthesize_slice(int32_t, int32_t) { not_built(); }

}  // namespace wexhollow_tts
