#include "wexhollow-tts/src/wexhollow-tts/kokoro_tts_engine.hpp"

#include <stdexcept>

#include "wexhollow-tts/src/speed_check.hpp"

namespace wexhollow_tts {
namespace {

[[noreturn]] void not_built() {
    throw std::runtime_error("WexhollowTTS: the Kokoro engine is not part of this build yet");
}

}  // namespace

KokoroTtsEngine::KokoroTtsEngine(std::string_view, WexhollowTTSOptions) { not_built(); }

KokoroTtsEngine::~KokoroTtsEngine() = default;

std::vector<float> KokoroTtsEngine::synthesize(std::string_view) { not_built(); }

std::vector<float> KokoroTtsEngine::synthesize_from_ipa(std::string_view) { not_built(); }

void KokoroTtsEngine::set_speed(double speed) {
    check_speed(speed, "WexhollowTTS");
    speed_ = speed;
}

const KokoroProsody& KokoroTtsEngine::begin_streaming_prosody(std::string_view) { not_built(); }

std::vector<float> KokoroTtsEngine::decode_streaming_slice(int32_t, int32_t) { not_built(); }

}  // namespace wexhollow_tts
