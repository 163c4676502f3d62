#pragma once
// The peak resident memory (VmHWM) of a process, and a fresh start of the
// test process's own peak, for tests that bound what a piece of work holds.
#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace wexhollow::test {

// In bytes; -1 when it cannot be read. 0 is this process.
inline int64_t peak_memory(pid_t pid = 0) {
    std::ifstream in(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// The peak becomes what the process holds now; false when the kernel refuses.
inline bool reset_peak_memory() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace wexhollow::test
