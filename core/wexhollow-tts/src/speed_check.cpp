/*
 * Rejects a speed that is zero, negative, NaN or infinite, and the negated comparison is what
 * makes NaN fail.
 */
#include "wexhollow-tts/src/speed_check.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace wexhollow_tts {

void check_speed(double speed, std::string_view component) {
    if (!(speed > 0.0) || !std::isfinite(speed))
        throw std::runtime_error(std::string(component) + ": speed must be a positive finite number");
}

}  // namespace wexhollow_tts
