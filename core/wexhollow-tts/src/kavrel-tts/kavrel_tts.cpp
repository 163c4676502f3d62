#include "wexhollow-tts/src/kavrel-tts/kavrel_tts.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "wexhollow-tts/src/speed_check.hpp"

namespace wexhollow_tts {
namespace {

[[noreturn]] void not_built() { throw std::runtime_error("KavrelTTS: the Kavrel engine is not part of this build yet"); }

}  // namespace

KavrelTTS::KavrelTTS(KavrelTTSOptions) { not_built(); }

KavrelTTS::~KavrelTTS() = default;

std::vector<float> KavrelTTS::synthesize(std::string_view) { not_built(); }

void KavrelTTS::set_speed(double speed) {
    check_speed(speed, "KavrelTTS");
    speed_ = speed;
    duration_delta_ = static_cast<float>(std::clamp(((1.0 / speed) - 1.0) / 0.4, -1.5, 1.5));
}

void KavrelTTS::set_duration_delta(float delta) {
    if (!std::isfinite(delta)) throw std::runtime_error("KavrelTTS: duration_delta must be finite");
    duration_delta_ = delta;
}

std::unique_ptr<ChunkSource> KavrelTTS::open_chunk_source(const ChunkPolicyOptions&) { not_built(); }

}  // namespace wexhollow_tts
