#pragma once
// Small shell scripts as child processes, and looks at processes by id.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/process.hpp"

namespace wexhollow::test {

// Writes an executable /bin/sh script with the given body.
inline std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// Shell lines that write the script's arguments, one a line, to the file
// (as the shell reads it in double quotes) in one rename, so that a reader
// sees all of them or none.
inline std::string record_arguments(const std::string& file) {
    return ": > \"" + file + ".part\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + file +
           ".part\"; done\nmv \"" + file + ".part\" \"" + file + "\"\n";
}

inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The number a script wrote into the file followed by a line feed; 0 when
// it did not within two seconds.
inline long wait_for_number(const std::filesystem::path& path) {
    std::string text;
    wait_until([&] {
        text = read_file(path);
        return !text.empty() && text.back() == '\n';
    }, std::chrono::milliseconds(2000));
    return text.empty() ? 0 : std::stol(text);
}

// A process that has ended but is not reaped yet (a zombie) counts as gone.
inline bool pid_alive(long pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace wexhollow::test
