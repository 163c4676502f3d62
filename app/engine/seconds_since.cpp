/*
 * Measures elapsed seconds on the monotonic steady clock, so changes to the wall clock cannot skew
 * timings.
 */
#include "engine/seconds_since.hpp"

namespace wexhollow {

double seconds_since(std::chrono::steady_clock::time_point start) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    return static_cast<double>(ns.count()) / 1e9;
}

}  // namespace wexhollow
