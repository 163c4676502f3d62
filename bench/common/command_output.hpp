#pragma once
// What a benchmark reads from a peer program: its whole standard output.
#include <cstdio>
#include <string>

namespace wexhollow::bench {

// Empty when the command cannot be started.
inline std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
        pclose(pipe);
    }
    return out;
}

}  // namespace wexhollow::bench
