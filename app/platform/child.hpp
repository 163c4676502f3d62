#pragma once
// A supervised child process: standard input on one pipe, standard output and
// standard error sharing a second pipe, drained by a reader thread into a
// bounded buffer. The child leads its own process group, and kill() and the
// destructor end the whole group, so whatever the child started is gone too.
// The child also gets SIGKILL when the thread that spawned it ends (the
// parent-death signal), which covers a launcher killed outright; processes
// the child started survive that case.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command.hpp"

namespace wexhollow::platform {

// Exit codes as the launcher reads them: a normal exit gives its status,
// SIGINT gives the Ctrl+C code, SIGKILL gives 1 (the code of a killed child),
// any other signal 128 + its number.
inline constexpr int32_t ctrl_c_exit_code = static_cast<int32_t>(0xC000013Au);

class Child {
public:
    virtual ~Child() = default;
    // Waits up to the given time (0xFFFFFFFF: no limit); the exit code once ended.
    virtual std::optional<int32_t> wait(uint32_t milliseconds) = 0;
    // Writes the text and a line feed to the child's standard input.
    virtual bool write(std::string_view text) = 0;
    virtual void close_input() = 0;
    // Ends the child's process group and waits up to 5000 ms for it.
    virtual void kill() = 0;
    // The output gathered since the last call.
    virtual std::string take_output() = 0;
};

// Null when the child could not be started, with the reason in *error.
std::unique_ptr<Child> spawn_child(const Command& command, std::string* error);

// Runs the command to its end, at most limit_ms, while cancel (may be empty)
// gives false. Standard input is closed at once.
Ran run_command(const Command& command, int64_t limit_ms, const std::function<bool()>& cancel);

}  // namespace wexhollow::platform
