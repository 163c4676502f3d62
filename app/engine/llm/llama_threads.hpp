#pragma once
#include <cstdint>

namespace wexhollow {

// Threads for llama.cpp's work: half the hardware threads this process may
// use, rounded up, so the game and the voice keep the rest; 4 when the
// system does not say.
int32_t llama_threads();

}  // namespace wexhollow
