/*
 * Seconds elapsed on the steady clock since a given start, as a double.
 */
#pragma once
#include <chrono>

namespace wexhollow::bench {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace wexhollow::bench
