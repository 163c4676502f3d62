#include "wexhollow-tts/src/zipvoice-tts/zipvoice_tts.hpp"

#include <stdexcept>

#include "wexhollow-tts/src/speed_check.hpp"

namespace wexhollow_tts {
namespace {

[[noreturn]] void not_built() {
    throw std::runtime_error("ZipVoiceTTS: the ZipVoice engine is not part of this build yet");
}

}  // namespace

ZipVoiceTTS::ZipVoiceTTS(ZipVoiceTTSOptions) { not_built(); }

ZipVoiceTTS::~ZipVoiceTTS() = default;

std::vector<float> ZipVoiceTTS::synthesize(std::string_view) { not_built(); }

std::vector<float> ZipVoiceTTS::synthesize_phonemes(std::string_view) { not_built(); }

void ZipVoiceTTS::set_speed(double speed) {
    check_speed(speed, "ZipVoiceTTS");
    speed_ = speed;
}

}  // namespace wexhollow_tts
