#pragma once
// A program of the build or a test peer run in the background, its output
// streams going to files, ended (SIGTERM, then SIGKILL) when the object goes;
// and a free loopback port to give it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "support/free_port.hpp"
#include "support/process.hpp"

namespace wexhollow::test {

class BackgroundProcess {
public:
    // With typed_input the program's standard input is a pipe that type()
    // writes to and close_input() ends; else it reads /dev/null. env: variables
    // set for the program only.
    BackgroundProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd = {}, const std::map<std::string, std::string>& env = {},
                      bool typed_input = false) {
        // Everything the child needs is made before the fork: only exec follows it.
        const std::string out = (folder_ / "out").string(), err = (folder_ / "err").string();
        const std::string dir = cwd.string(), prog = program.string();
        std::vector<std::string> copy = args;
        std::vector<char*> argv{const_cast<char*>(prog.c_str())};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_words;
        for (const auto& [k, v] : env) env_words.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e) {
            std::string_view word(*e);
            bool replaced = false;
            for (const auto& [k, v] : env) replaced = replaced || word.substr(0, k.size() + 1) == k + "=";
            if (!replaced) envp.push_back(*e);
        }
        for (auto& w : env_words) envp.push_back(w.data());
        envp.push_back(nullptr);
        int pipe_fds[2] = {-1, -1};
        if (typed_input && ::pipe2(pipe_fds, O_CLOEXEC) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::signal(SIGPIPE, SIG_DFL);  // the test process ignores it; the program should not
            int in = typed_input ? pipe_fds[0] : ::open("/dev/null", O_RDONLY);
            int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
            ::execve(prog.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        if (typed_input) {
            ::close(pipe_fds[0]);
            input_ = pipe_fds[1];
        }
    }
    ~BackgroundProcess() {
        close_input();
        stop();
    }

    // Writes the text to the program's standard input (typed_input only).
    bool type(const std::string& text) {
        size_t done = 0;
        while (input_ >= 0 && done < text.size()) {
            ssize_t n = ::write(input_, text.data() + done, text.size() - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return input_ >= 0;
    }
    void close_input() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::string out() const { return read_file(folder_ / "out"); }
    std::string err() const { return read_file(folder_ / "err"); }

    // Still running; reaps it and keeps its exit code once it has ended.
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // A signal shows as a shell does it (128 + the signal), so a crash names itself.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            pid_ = -1;
            return false;
        }
        return true;
    }
    // The exit code once it ended by itself within the limit; -2 when it did not.
    int wait(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (running()) {
            if (std::chrono::steady_clock::now() >= deadline) return -2;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return exit_code_;
    }
    // Polls until ready() holds, giving up when the process ends or the limit passes.
    bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!ready()) {
            if (!running() || std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    void stop() {
        if (!running()) return;
        ::kill(pid_, SIGTERM);
        if (wait(std::chrono::milliseconds(5000)) != -2) return;
        ::kill(pid_, SIGKILL);
        wait(std::chrono::milliseconds(5000));
    }

private:
    TempDir folder_;
    pid_t pid_ = -1;
    int exit_code_ = -1;
    int input_ = -1;
};

}  // namespace wexhollow::test
