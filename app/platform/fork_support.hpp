#pragma once
// Pieces shared by the code that forks: pipes that no other child inherits,
// the clean-up a forked child does before exec, and quiet pipe writes.
// The *_after_fork functions are async-signal-safe.
#include <string_view>

#include "platform/unique_fd.hpp"

namespace wexhollow::platform {

// Both ends close-on-exec and above 0, 1 and 2, so dup2 onto the standard
// descriptors never clobbers one of them.
bool make_pipe(UniqueFd& read_end, UniqueFd& write_end);

// Default dispositions and an empty signal mask (ignored signals and the
// mask would otherwise survive exec).
void reset_signals_after_fork();

// Every descriptor from 3 up closes on exec: the child inherits only what it
// was given on 0, 1 and 2.
void close_other_fds_after_fork();
// What it does where close_range cannot: descriptor by descriptor from
// `first` up to the open-file limit.
void mark_cloexec_one_by_one_after_fork(int first);

// Closes every descriptor above 2 but `keep`, for a forked process that runs
// on without exec and must not hold the parent's pipes open.
void close_fds_above_stdio_after_fork(int keep);

// Sends errno of a failed step to the parent over the error pipe and ends.
[[noreturn]] void report_errno_after_fork(int error_pipe, int code);

// The parent's side of the error pipe: 0 once exec closed it, else the errno.
int read_child_errno(int error_pipe);

// Writes all of data; a reader that is gone gives false instead of SIGPIPE.
bool write_all_quietly(int fd, std::string_view data);

}  // namespace wexhollow::platform
