#pragma once
// The speech library's diagnostic line on standard error:
// "Thread <id>:<file>:<line>:<function>(): <message>", with the line end
// written separately, so concurrent lines interleave only there.
#include <cstdarg>

#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

// printf rules; never throws (a line that cannot be written is lost).
void write_log_line(const char* file, int line, const char* function, const char* format, ...) noexcept
    __attribute__((format(printf, 4, 5)));
void write_log_line_v(const char* file, int line, const char* function, const char* format,
                      va_list args) noexcept __attribute__((format(printf, 4, 0)));

}  // namespace wexhollow

// A line from the place that writes it: its source file's base name, line and
// function.
#define WEXHOLLOW_LOG(...) \
    ::wexhollow::write_log_line(::wexhollow::source_file_name(__FILE__), __LINE__, __func__, __VA_ARGS__)
