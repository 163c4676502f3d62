/*
 * Finds and ends processes by walking /proc. Each numeric entry is a process id: its stat file
 * gives the command name, state and process group, its cmdline gives the arguments, and its exe
 * link gives the program file. Zombie and dead processes count as ended throughout. Each call
 * reads /proc afresh, so a process can end, or its id be reused, between a lookup and any later
 * use of the id.
 */
#include "platform/processes.hpp"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace wexhollow::platform {
namespace {

struct ProcStat {
    std::string comm;
    char state = '?';
    long pgrp = 0;
};

// A missing or unreadable file gives an empty string, which read_stat then rejects for having no
// parenthesis.
std::string read_proc_file(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// "pid (comm) state ppid pgrp ..."; comm may hold spaces and parentheses.
std::optional<ProcStat> read_stat(uint32_t pid) {
    std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    size_t open = text.find('(');
    // The last ')' ends comm, because comm itself may contain ')'. For "12 (a) b) S 1 12", comm is
    // "a) b", the state is S and pgrp is 12.
    size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    ProcStat stat;
    stat.comm = text.substr(open + 1, close - open - 1);
    long ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %ld %ld", &stat.state, &ppid, &stat.pgrp) != 3)
        return std::nullopt;
    return stat;
}

// Z is a zombie, and X and x a dead process; neither runs again.
bool ended(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

template <typename F>
void for_each_pid(F&& f) {
    DIR* dir = ::opendir("/proc");
    if (!dir) return;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        // Only names that start with 1 to 9 and are digits to the end are process ids, which skips
        // "self" and the like.
        if (*entry->d_name < '1' || *entry->d_name > '9' || *end != '\0') continue;
        // f returns false to stop the walk early.
        if (!f(static_cast<uint32_t>(pid))) break;
    }
    ::closedir(dir);
}

// Compares ignoring ASCII letter case only; all other bytes must match exactly.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool command_line_names(uint32_t pid, std::string_view program_name) {
    std::string cmdline = read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
    size_t start = 0;
    while (start < cmdline.size()) {
        size_t end = cmdline.find('\0', start);
        if (end == std::string::npos) end = cmdline.size();
        std::string_view arg(cmdline.data() + start, end - start);
        // Each argument is cut to what follows its last / or \, so /usr/bin/foo matches foo.
        size_t slash = arg.find_last_of("/\\");
        if (slash != std::string_view::npos) arg.remove_prefix(slash + 1);
        // Every argument is tried, not only the first, so a program run through an interpreter is
        // found by its script name too.
        if (same_name(arg, program_name)) return true;
        start = end + 1;
    }
    return false;
}

std::filesystem::path canonical_or_empty(const std::filesystem::path& path) {
    std::error_code ec;
    auto result = std::filesystem::weakly_canonical(path, ec);
    // Any filesystem error gives an empty path, which processes_with_image treats as nothing to
    // match.
    return ec ? std::filesystem::path() : result;
}

bool alive(uint32_t pid) {
    auto stat = read_stat(pid);
    return stat && !ended(stat->state);
}

}  // namespace

std::vector<ProcessEntry> list_processes() {
    std::vector<ProcessEntry> list;
    for_each_pid([&](uint32_t pid) {
        if (auto stat = read_stat(pid); stat && !ended(stat->state)) list.push_back({pid, stat->comm});
        return true;
    });
    return list;
}

bool process_running(std::string_view program_name) {
    bool found = false;
    for_each_pid([&](uint32_t pid) {
        auto stat = read_stat(pid);
        if (!stat || ended(stat->state)) return true;
        // The kernel truncates comm to 15 bytes, so a longer program name can be found only
        // through the command line.
        found = same_name(stat->comm, program_name) || command_line_names(pid, program_name);
        return !found;
    });
    return found;
}

std::vector<uint32_t> processes_with_image(const std::filesystem::path& program) {
    std::vector<uint32_t> ids;
    const auto target = canonical_or_empty(program);
    if (target.empty()) return ids;
    for_each_pid([&](uint32_t pid) {
        char buf[4096];
        ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf);
        // Links that cannot be read, such as another user's process, are skipped. So are names
        // that fill the buffer and may be cut off.
        if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return true;
        std::string image(buf, static_cast<size_t>(n));
        // A program file replaced while it runs (an update) reads "<path> (deleted)".
        constexpr std::string_view deleted = " (deleted)";
        // The suffix is stripped only when no file of the literal name exists, so a program really
        // named that way is left as it is.
        if (image.size() > deleted.size() && image.ends_with(deleted) && !std::filesystem::exists(image))
            image.resize(image.size() - deleted.size());
        // alive checks the state again, so a process that became a zombie meanwhile is not
        // reported.
        if (canonical_or_empty(image) == target && alive(pid)) ids.push_back(pid);
        return true;
    });
    return ids;
}

bool end_process(uint32_t pid) {
    // pid 0 is refused, since kill with 0 would signal the caller's own process group.
    if (pid == 0 || ::kill(static_cast<pid_t>(pid), SIGKILL) != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
    // Waits up to 5000 ms in 10 ms steps. The result is true once the signal was sent, whether or
    // not the process ended in time.
    while (alive(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
}

bool process_group_alive(int pgid) {
    bool found = false;
    for_each_pid([&](uint32_t pid) {
        auto stat = read_stat(pid);
        // found is reassigned for each process, but the walk stops at the first match, so
        // afterwards it holds whether any live member of the group was seen.
        found = stat && stat->pgrp == pgid && !ended(stat->state);
        return !found;
    });
    return found;
}

}  // namespace wexhollow::platform
