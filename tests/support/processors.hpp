#pragma once
// Holds a test process (and the programs it starts) to two processors, as on
// the smallest machine the tests run on. llama.cpp then runs one thread, and
// parallel test processes cannot stall it by taking its threads' processors.
// The two are picked by process id, so parallel runs spread over the machine.
#include <sched.h>
#include <unistd.h>

#include <vector>

namespace wexhollow::test {

inline void use_two_processors() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    if (cpus.size() <= 2) return;
    cpu_set_t two;
    CPU_ZERO(&two);
    size_t first = static_cast<size_t>(getpid()) % cpus.size();
    CPU_SET(cpus[first], &two);
    CPU_SET(cpus[(first + 1) % cpus.size()], &two);
    sched_setaffinity(0, sizeof two, &two);
}

}  // namespace wexhollow::test
