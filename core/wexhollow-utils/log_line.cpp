#include "wexhollow-utils/log_line.hpp"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace wexhollow {

// Formats a printf-style message behind a thread, file, line and function prefix and writes it to
// std::cerr. The variadic entry only packages its arguments for write_log_line_v.
void write_log_line(const char* file, int line, const char* function, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    write_log_line_v(file, line, function, format, args);
    va_end(args);
}

void write_log_line_v(const char* file, int line, const char* function, const char* format,
                      va_list args) noexcept {
    try {
        std::string text = "Thread " + std::to_string(gettid()) + ":" + file + ":" + std::to_string(line) + ":" +
                           function + "(): ";
        va_list sizing;
        // The sizing pass consumes its va_list, so it works on a copy and args stays fresh for the
        // real write.
        va_copy(sizing, args);
        const int length = std::vsnprintf(nullptr, 0, format, sizing);
        va_end(sizing);
        if (length > 0) {
            const size_t prefix = text.size();
            // One extra byte holds the terminator that vsnprintf always writes, and pop_back drops
            // it again. A length of 0 or a formatting error leaves only the prefix.
            text.resize(prefix + static_cast<size_t>(length) + 1);
            std::vsnprintf(text.data() + prefix, static_cast<size_t>(length) + 1, format, args);
            text.pop_back();
        }
        // Through std::cerr, so the engine's log tee keeps a copy.
        std::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
        std::cerr.write("\n", 1);
        std::cerr.flush();
    } catch (...) {
    }
}

}  // namespace wexhollow
