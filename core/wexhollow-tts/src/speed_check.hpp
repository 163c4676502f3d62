#pragma once
// The one test every engine's speed setter makes before it stores a speed.
#include <string_view>

namespace wexhollow_tts {

// Throws "<component>: speed must be a positive finite number" for a speed
// not above 0, infinite or NaN.
void check_speed(double speed, std::string_view component);

}  // namespace wexhollow_tts
