#pragma once
// The texts the launcher uses to talk about the system: the reason of a failed
// call and the launcher's own program file.
#include <filesystem>
#include <string>
#include <string_view>

namespace wexhollow::platform {

// message + ": " + the system's text for errno, read before anything else;
// message + ": error " + the code when the system has no text for it.
std::string with_last_error(std::string_view message);
// The same for an error code kept from an earlier call.
std::string with_error_code(std::string_view message, int code);

// The full path of the running program (from /proc/self/exe), empty on failure.
std::filesystem::path module_path();

}  // namespace wexhollow::platform
