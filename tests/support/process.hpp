#pragma once
// Runs a program of the build with standard input given and both output
// streams captured separately, for tests that check what a user would see.
// A program that does not end within kProgramDeadline is killed and the test
// fails with what it printed, so a hang shows as a failure of its own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/build_folders.h"

namespace wexhollow::test {

struct ProcessResult {
    int exit_code = -1;  // -1 when ended by a signal
    std::string out;
    std::string err;
};

// Generous: the sanitizer builds run the same programs several times slower.
inline constexpr std::chrono::seconds kProgramDeadline{240};

inline std::filesystem::path bin_path(const std::string& name) {
    return std::filesystem::path(build_bin_dir()) / name;
}

// env: variables to set ("" as value sets it empty); unset: variables to remove.
inline ProcessResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const std::string& input = "", const std::filesystem::path& cwd = {},
                                 const std::map<std::string, std::string>& env = {},
                                 const std::vector<std::string>& unset = {}) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) std::abort();
    pid_t pid = fork();
    if (pid == 0) {
        // The test process ignores SIGPIPE, and an ignored signal stays ignored
        // across exec: the program gets the default a user's shell gives it.
        signal(SIGPIPE, SIG_DFL);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        for (const auto& k : unset) unsetenv(k.c_str());
        std::vector<char*> argv;
        std::string prog = program.string();
        argv.push_back(prog.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    int in_fd = in_pipe[1];
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    ProcessResult r;
    const auto deadline = std::chrono::steady_clock::now() + kProgramDeadline;
    bool timed_out = false;
    int fds_open = 2;
    char buf[65536];
    while (fds_open > 0 || in_fd >= 0) {
        pollfd p[3];
        int n = 0;
        p[n++] = {out_pipe[0], POLLIN, 0};
        p[n++] = {err_pipe[0], POLLIN, 0};
        if (in_fd >= 0) p[n++] = {in_fd, POLLOUT, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(p, n, static_cast<int>(left.count())) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = read(p[i].fd, buf, sizeof buf);
            if (got > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
            } else {
                close(p[i].fd);
                (i == 0 ? out_pipe[0] : err_pipe[0]) = -1;
                --fds_open;
            }
        }
        if (in_fd >= 0 && (p[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = write(in_fd, input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<size_t>(w);
            if (w < 0 || written == input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
        if (out_pipe[0] < 0 && err_pipe[0] < 0) fds_open = 0;
    }
    for (int fd : {in_fd, out_pipe[0], err_pipe[0]})
        if (fd >= 0) close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (timed_out)
        ADD_FAILURE() << program << " did not end within " << kProgramDeadline.count() << " s; it printed:\n"
                      << r.out << "\n--- and on standard error:\n"
                      << r.err;
    return r;
}

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "wexhollow-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// The text cut at line feeds; no empty line after a final one.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

}  // namespace wexhollow::test
