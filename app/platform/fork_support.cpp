/*
 * Helpers for the code that forks. They make pipes that are close-on-exec and kept off descriptors
 * 0 to 2. They do the signal and descriptor reset a child needs between fork and exec. They carry
 * a failed step's errno back over an error pipe. They turn a write to a vanished reader into false
 * instead of SIGPIPE.
 */
#include "platform/fork_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace wexhollow::platform {
namespace {

// Takes ownership of fd. One at 0, 1 or 2 is duplicated to the lowest free descriptor from 3 up,
// close-on-exec, and the original is closed. The duplication's errno survives the close, and the
// result is -1 if the duplication failed.
int above_stdio(int fd) {
    if (fd > 2) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

}  // namespace

bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    UniqueFd r(above_stdio(fds[0]));
    UniqueFd w(above_stdio(fds[1]));
    // If either move off 0 to 2 failed, the out parameters are left untouched.
    if (!r || !w) return false;
    read_end = std::move(r);
    write_end = std::move(w);
    return true;
}

void reset_signals_after_fork() {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    // SIGKILL and SIGSTOP cannot have their disposition changed, so they are skipped.
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// One past the highest descriptor that can be open.
int descriptor_end() {
    rlimit limit{};
    // A failed query, an unlimited limit, or one above 1<<20 caps the scan at 1048576 descriptors,
    // so the loops that use this stay bounded.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (1u << 20))
        return 1 << 20;
    return static_cast<int>(limit.rlim_cur);
}

void mark_cloexec_one_by_one_after_fork(int first) {
    for (int fd = first, end = descriptor_end(); fd < end; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

void close_fds_above_stdio_after_fork(int keep) {
    const auto k = static_cast<unsigned>(keep);
    // Two close_range calls leave keep open: one below it, needless when keep is 3 or less, and
    // one above it. If either call fails, the loop closes descriptor by descriptor up to
    // descriptor_end.
    if ((k <= 3 || ::close_range(3, k - 1, 0) == 0) && ::close_range(k + 1, ~0u, 0) == 0) return;
    for (int fd = 3, end = descriptor_end(); fd < end; ++fd)
        if (fd != keep) ::close(fd);
}

void close_other_fds_after_fork() {
    // Kernels before 5.11 know no CLOSE_RANGE_CLOEXEC. Closing instead would
    // also close the error pipe that reports a failed exec.
    if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0) mark_cloexec_one_by_one_after_fork(3);
}

void report_errno_after_fork(int error_pipe, int code) {
    // The write result is ignored, since nothing more can be done in a child that exits with 127
    // right after.
    ssize_t ignored = ::write(error_pipe, &code, sizeof code);
    (void)ignored;
    ::_exit(127);
}

int read_child_errno(int error_pipe) {
    int code = 0;
    size_t got = 0;
    // Reads the full sizeof code bytes, retrying on EINTR. End of file with fewer bytes, which
    // happens when a successful exec closed the pipe, gives 0.
    while (got < sizeof code) {
        ssize_t n = ::read(error_pipe, reinterpret_cast<char*>(&code) + got, sizeof code - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got == sizeof code ? code : 0;
}

bool write_all_quietly(int fd, std::string_view data) {
    // Block SIGPIPE in this thread only, and take back a SIGPIPE that our own
    // write raised, so a child that closed its input cannot end the launcher.
    sigset_t pipe_set, old_mask;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
    sigset_t pending;
    // A SIGPIPE already pending before this write is not ours, so it is left in place.
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

    bool ok = true;
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            if (errno == EPIPE && !was_pending) {
                const timespec zero = {0, 0};
                ::sigtimedwait(&pipe_set, nullptr, &zero);
            }
            break;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    return ok;
}

}  // namespace wexhollow::platform
