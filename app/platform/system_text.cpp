/*
 * Builds error texts from errno or a kept code, falling back to the number when the system has no
 * text for it, and finds the running program's path from the /proc/self/exe link, growing the
 * buffer until the link fits.
 */
#include "platform/system_text.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace wexhollow::platform {

std::string with_last_error(std::string_view message) {
    // errno is copied first: building the message can allocate and change it.
    const int code = errno;
    return with_error_code(message, code);
}

std::string with_error_code(std::string_view message, int code) {
    std::string text(message);
    text += ": ";
    // strerrordesc_np gives null for a code without a text, where strerror
    // would invent "Unknown error N".
    const char* description = ::strerrordesc_np(code);
    if (description && *description) {
        text += description;
    } else {
        text += "error ";
        // Cast to unsigned, a negative code prints as a large number, e.g. -1 as 4294967295 with
        // 32-bit unsigned.
        text += std::to_string(static_cast<unsigned>(code));
    }
    return text;
}

std::filesystem::path module_path() {
    std::vector<char> buffer(260);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n <= 0) return {};
        // readlink does not add a terminator and cuts long targets, so a result filling the buffer
        // may be cut: the buffer grows 260, 520, 1040 until the result is shorter.
        if (static_cast<size_t>(n) < buffer.size()) return std::filesystem::path(std::string(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace wexhollow::platform
