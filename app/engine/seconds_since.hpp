#pragma once
// Seconds on the steady clock, for the timings the run modes print.
#include <chrono>

namespace wexhollow {

// From start to now, as nanoseconds divided by 1e9.
double seconds_since(std::chrono::steady_clock::time_point start);

}  // namespace wexhollow
