/*
 * Stores a speed only after check_speed, passing the engine's name for its message.
 */
#include "wexhollow-tts/src/engine_settings.hpp"

#include "wexhollow-tts/src/speed_check.hpp"

namespace wexhollow_tts {

void EngineSettings::set_speed(double speed) {
    check_speed(speed, component_);
    speed_ = speed;
}

}  // namespace wexhollow_tts
