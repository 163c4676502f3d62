#pragma once
// A program of the build or a test peer run in the background, its output
// streams going to files, ended (SIGTERM, then SIGKILL) when the object goes;
// and a free loopback port to give it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"

namespace wexhollow::test {

// A port nothing listened on a moment ago (the system's pick for port 0).
inline int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

class BackgroundProcess {
public:
    BackgroundProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd = {}) {
        // Everything the child needs is made before the fork: only exec follows it.
        const std::string out = (folder_ / "out").string(), err = (folder_ / "err").string();
        const std::string dir = cwd.string(), prog = program.string();
        std::vector<std::string> copy = args;
        std::vector<char*> argv{const_cast<char*>(prog.c_str())};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::signal(SIGPIPE, SIG_DFL);  // the test process ignores it; the program should not
            int in = ::open("/dev/null", O_RDONLY);
            int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
            ::execv(prog.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~BackgroundProcess() { stop(); }
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    std::string out() const { return read_file(folder_ / "out"); }
    std::string err() const { return read_file(folder_ / "err"); }

    // Still running; reaps it and keeps its exit code once it has ended.
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
};

}  // namespace wexhollow::test
