#include "engine/llm/llama_threads.hpp"

#include <sched.h>

#include <thread>

namespace wexhollow {

int32_t llama_threads() {
    // The processors this process may run on: a machine's count overstates
    // them under a CPU set, and llama.cpp's threads wait on each other, so
    // one thread too many costs far more than one too few.
    unsigned hardware = 0;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) hardware = static_cast<unsigned>(CPU_COUNT(&allowed));
    if (hardware == 0) hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 4 : static_cast<int32_t>((hardware + 1) / 2);
}

}  // namespace wexhollow
