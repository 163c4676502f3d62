/*
 * Starts a program in its own process group with stdin on a pipe and stdout and stderr merged onto
 * another, and runs commands to completion under a time limit. spawn_child forks, learns of setup
 * or exec failure through a third pipe, then wraps the process in PosixChild, whose reader thread
 * drains the output pipe into a bounded buffer that take_output empties. wait checks the leader's
 * exit without reaping it; destroying the child kills the whole group, waits for the reader, and
 * only then reaps. run_command closes input and alternates 50 ms waits with taking output until
 * exit, deadline or cancel.
 */
#include "platform/child.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/fork_support.hpp"
#include "platform/processes.hpp"
#include "platform/system_text.hpp"

namespace wexhollow::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Past 512 KiB the text is cut to its last 256 KiB, so trimming happens once per 256 KiB of growth
// rather than on every read.
constexpr size_t output_bound = 0x80000;
constexpr size_t output_keep = 0x40000;
// The milliseconds value wait_exit takes as waiting without end.
constexpr uint32_t no_limit = 0xFFFFFFFFu;

// Keeps the newest output: 600000 bytes lose their first 337856, leaving 262144.
void bound_output(std::string& output) {
    if (output.size() > output_bound) output.erase(0, output.size() - output_keep);
}

// A normal exit passes its status through; SIGINT gives ctrl_c_exit_code, SIGKILL gives 1, and
// other signals 128 plus the signal, so SIGTERM gives 143.
int32_t exit_code_of(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return info.si_status;
    switch (info.si_status) {
        case SIGINT: return ctrl_c_exit_code;
        case SIGKILL: return 1;
        default: return 128 + info.si_status;
    }
}

// Rounding up keeps a deadline 0.4 ms away from becoming a zero timeout that would spin; the
// result is clamped to int.
int poll_timeout(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

class PosixChild final : public Child {
public:
    PosixChild(pid_t pid, UniqueFd pidfd, UniqueFd input, UniqueFd output, UniqueFd wake)
        : pid_(pid), pidfd_(std::move(pidfd)), input_(std::move(input)), output_pipe_(std::move(output)),
          wake_(std::move(wake)) {}

    // Called once by spawn_child after construction; thread creation may throw std::system_error.
    void start_reader() { reader_ = std::thread([this] { read_output(); }); }

    // The group is killed first so its members close the pipe and the reader sees end of file; if
    // it has not finished in 2 s, the eventfd wakes it. Input is closed under its lock because
    // write may hold it, and the leader is reaped last.
    ~PosixChild() override {
        end_group();
        if (reader_.joinable()) {
            // A process outside the group may still hold the pipe open.
            if (!wait_for_reader(2000)) {
                uint64_t one = 1;
                ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
                (void)ignored;
            }
            reader_.join();
        }
        {
            std::lock_guard lock(input_mutex_);
            input_.reset();
        }
        output_pipe_.reset();
        ::waitpid(pid_, nullptr, WNOHANG);  // the leader was killed; reap it
    }

    // The code is cached so later calls return it at once; a time-out caches nothing.
    std::optional<int32_t> wait(uint32_t milliseconds) override {
        if (exit_code_) return exit_code_;
        auto code = wait_exit(milliseconds);
        if (!code) return std::nullopt;
        wait_for_reader(2000);  // so that output written before the exit is in
        exit_code_ = code;
        return exit_code_;
    }

    // Adds a newline; false once input is closed or the write fails.
    bool write(std::string_view text) override {
        std::lock_guard lock(input_mutex_);
        if (!input_) return false;
        std::string line(text);
        line += '\n';
        return write_all_quietly(input_.get(), line);
    }

    void close_input() override {
        std::lock_guard lock(input_mutex_);
        input_.reset();
    }

    void kill() override { end_group(); }

    // Returns everything read since the last call and empties the buffer.
    std::string take_output() override {
        std::lock_guard lock(output_mutex_);
        return std::exchange(output_, std::string());
    }

private:
    // The exit code once the leader has ended, without reaping it: while it
    // is a zombie its id cannot be reused, so the group can still be signalled.
    std::optional<int32_t> ended_code() {
        siginfo_t info = {};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) return std::nullopt;
            return 1;  // reaped elsewhere (SIGCHLD ignored): the code is lost
        }
        // With WNOHANG, a zero pid means the leader is still running.
        if (info.si_pid == 0) return std::nullopt;
        return exit_code_of(info);
    }

    // Checks for an exit, then sleeps until the pidfd turns readable at exit or the deadline
    // comes, and checks again.
    std::optional<int32_t> wait_exit(uint32_t milliseconds) {
        const bool forever = milliseconds == no_limit;
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            if (auto code = ended_code()) return code;
            if (!forever && Clock::now() >= deadline) return std::nullopt;
            if (pidfd_) {
                pollfd p = {pidfd_.get(), POLLIN, 0};
                ::poll(&p, 1, forever ? -1 : poll_timeout(deadline));
            } else {
                // Kernels without pidfd: look again every 10 ms.
                int slice = forever ? 10 : std::min(10, poll_timeout(deadline));
                std::this_thread::sleep_for(std::chrono::milliseconds(slice));
            }
        }
    }

    // SIGKILL to the whole group, then up to 5000 ms for the leader and for
    // every other member to end.
    void end_group() {
        ::kill(-pid_, SIGKILL);
        // One 5000 ms deadline covers both waits: if the leader takes 1200 ms, the rest of the
        // group gets the remaining 3800.
        const auto deadline = Clock::now() + std::chrono::milliseconds(5000);
        wait_exit(static_cast<uint32_t>(poll_timeout(deadline)));
        while (process_group_alive(pid_) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Stops on end of file, a read error or a wake signal; reader_done_ is set under the lock
    // before notifying, so a waiter cannot miss it.
    void read_output() {
        char buffer[4096];
        pollfd fds[2] = {{output_pipe_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // The wake is checked before reading, so the destructor can end the thread while the
            // pipe still has data or stays open.
            if (fds[1].revents) break;
            ssize_t n = ::read(output_pipe_.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            std::lock_guard lock(output_mutex_);
            output_.append(buffer, static_cast<size_t>(n));
            bound_output(output_);
        }
        {
            std::lock_guard lock(output_mutex_);
            reader_done_ = true;
        }
        output_changed_.notify_all();
    }

    // True once the reader has finished, false after the time-out.
    bool wait_for_reader(int milliseconds) {
        std::unique_lock lock(output_mutex_);
        return output_changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return reader_done_; });
    }

    const pid_t pid_;
    UniqueFd pidfd_;
    std::mutex input_mutex_;
    UniqueFd input_;
    UniqueFd output_pipe_;
    UniqueFd wake_;
    std::mutex output_mutex_;
    std::condition_variable output_changed_;
    std::string output_;
    bool reader_done_ = false;
    std::optional<int32_t> exit_code_;
    std::thread reader_;
};

}  // namespace

// Null with the reason in error on failure.
std::unique_ptr<Child> spawn_child(const Command& command, std::string* error) {
    auto fail = [&](std::string text) -> std::unique_ptr<Child> {
        if (error) *error = std::move(text);
        return nullptr;
    };
    const std::string name = command.program.filename().string();

    UniqueFd in_read, in_write, out_read, out_write, err_read, err_write;
    if (!make_pipe(in_read, in_write) || !make_pipe(out_read, out_write))
        return fail(with_last_error("could not make a pipe"));
    if (!make_pipe(err_read, err_write)) return fail(with_last_error("could not start " + name));
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    if (!wake) return fail(with_last_error("could not start " + name));

    // Everything the child needs is made before fork: after it, only
    // async-signal-safe calls are allowed.
    std::string program = command.program.string();
    // argv[0] is the full program path, followed by the command's arguments.
    std::vector<std::string> args;
    args.reserve(command.args.size() + 1);
    args.push_back(program);
    args.insert(args.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment_block(command.env, command.unset_env);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string folder = command.folder.string();
    // Taken before fork so the child can tell its parent has already gone.
    const pid_t parent = ::getpid();

    pid_t pid = ::fork();
    if (pid < 0) return fail(with_last_error("could not start " + name));
    // Its own group lets kill(-pid) reach its descendants; stdout and stderr both go to the output
    // pipe.
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);  // the launcher died before prctl
        reset_signals_after_fork();
        if (::dup2(in_read.get(), 0) < 0 || ::dup2(out_write.get(), 1) < 0 || ::dup2(out_write.get(), 2) < 0)
            report_errno_after_fork(err_write.get(), errno);
        close_other_fds_after_fork();
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) report_errno_after_fork(err_write.get(), errno);
        ::execve(program.c_str(), argv.data(), envp.data());
        report_errno_after_fork(err_write.get(), errno);
    }

    // The parent's copies of the child's ends are closed so the pipes reach end of file once only
    // the child could hold them.
    in_read.reset();
    out_write.reset();
    err_write.reset();
    // A nonzero errno means setup or exec failed; the child has exited and is reaped here.
    if (int code = read_child_errno(err_read.get())) {
        ::waitpid(pid, nullptr, 0);
        return fail(with_error_code("could not start " + name, code));
    }

    // glibc 2.36 declares pidfd_open without C linkage, so call the kernel directly.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    auto child = std::make_unique<PosixChild>(pid, std::move(pidfd), std::move(in_write), std::move(out_read),
                                              std::move(wake));
    try {
        child->start_reader();
    } catch (const std::system_error& e) {
        child.reset();  // ends the process group
        return fail("could not start " + name + ": no thread for its output (" + e.what() + ")");
    }
    return child;
}

// The deadline counts from after the spawn; a 1000 ms limit allows about twenty 50 ms waits,
// output being taken after each.
Ran run_command(const Command& command, int64_t limit_ms, const std::function<bool()>& cancel) {
    Ran ran;
    auto child = spawn_child(command, &ran.error);
    if (!child) return ran;
    ran.started = true;
    child->close_input();
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    // Ran keeps the same bound as the child's buffer, so a child that writes
    // without end cannot fill the launcher's memory.
    auto take = [&] {
        ran.output += child->take_output();
        bound_output(ran.output);
    };
    auto code = child->wait(50);
    for (;;) {
        if (code) {
            ran.finished = true;
            ran.exit = *code;
            break;
        }
        take();
        if (Clock::now() >= deadline) {
            ran.error = "it did not finish in time";
            break;
        }
        if (cancel && cancel()) {
            ran.error = "stopped";
            break;
        }
        code = child->wait(50);
    }
    // A time-out or a cancel kills the group; the final take gathers output read up to then.
    if (!ran.finished) child->kill();
    take();
    child.reset();
    return ran;
}

}  // namespace wexhollow::platform
