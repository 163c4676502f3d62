// Where close_range cannot mark descriptors close-on-exec (kernels before
// 5.11), the fallback marks each one and closes none of them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fork_support.hpp"

namespace wexhollow::platform {
namespace {

TEST(ForkSupport, TheFallbackMarksEveryDescriptorAndClosesNone) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int fds[2];
        if (::pipe(fds) != 0) ::_exit(2);
        const int high = ::fcntl(fds[0], F_DUPFD, 200);
        mark_cloexec_one_by_one_after_fork(3);
        for (int fd : {fds[0], fds[1], high}) {
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags < 0) ::_exit(3);              // closed
            if (!(flags & FD_CLOEXEC)) ::_exit(4);  // left for the exec
        }
        // 0, 1 and 2 are the child's own and stay inherited.
        if (::fcntl(1, F_GETFD) & FD_CLOEXEC) ::_exit(5);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no pipe, 3: a descriptor was closed, 4: one was not marked, 5: stdout marked";
}

}  // namespace
}  // namespace wexhollow::platform
