#pragma once
// The running processes, read from /proc. Zombies count as ended everywhere.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow::platform {

struct ProcessEntry {
    uint32_t pid = 0;
    std::string name;  // the kernel's short name (comm), at most 15 bytes
};

// Every process that has not ended, in /proc order.
std::vector<ProcessEntry> list_processes();

// True when a live process has this program file name, compared without
// regard to ASCII case, as its comm or as the last component (after "/" or
// "\") of an element of its command line. A game under Proton runs as the
// Wine loader, so its own name shows only there.
bool process_running(std::string_view program_name);

// The live processes whose executable (/proc/<pid>/exe) is this program
// file, both sides weakly canonical. The command line never counts.
std::vector<uint32_t> processes_with_image(const std::filesystem::path& program);

// SIGKILL, then up to 5000 ms for the process to end; true when it was signalled.
bool end_process(uint32_t pid);

// True while a process of this process group has not ended.
bool process_group_alive(int pgid);

}  // namespace wexhollow::platform
