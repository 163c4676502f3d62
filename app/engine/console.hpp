#pragma once
// Console output: print_out, print_line, and the time-stamped copy of both standard
// streams in the log file.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

namespace wexhollow {

// Formats by printf rules into 2048 bytes (longer output is cut at 2047) and
// writes the result to standard output in one block, then flushes; with no
// arguments the text goes out unformatted.
template <typename... A>
void print_out(const char* format, A... args) {
    if constexpr (sizeof...(A) == 0) {
        std::cout << format;
    } else {
        char buffer[2048];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        int n = std::snprintf(buffer, sizeof buffer, format, args...);
#pragma GCC diagnostic pop
        if (n < 0) return;
        std::cout.write(buffer, n < static_cast<int>(sizeof buffer) ? n : static_cast<int>(sizeof buffer) - 1);
    }
    std::cout.flush();
}

// Writes the line and its line end to standard output in one block, so a
// line printed from another thread never splits it, then flushes.
inline void print_line(std::string_view line) {
    std::cout << (std::string(line) + "\n");
    std::cout.flush();
}

// A running note: "-- " and the text, as one line.
inline void print_note(std::string_view text) { print_line("-- " + std::string(text)); }

// The one log file of the process; every line starts with the time of day.
class LogSink {
public:
    explicit LogSink(std::FILE* file) : file_(file) {}
    void write(const char* bytes, std::streamsize count);
    void flush() { std::fflush(file_); }

private:
    std::FILE* file_;
    std::mutex mutex_;
    bool at_line_start_ = true;
};

// "%H:%M:%S.mmm " of the current local time.
void time_of_day_stamp(std::FILE* file);

// A stream buffer that hands everything to the console's own buffer and
// copies it into the sink. Keeps no put area of its own. Writes to the
// console are serialized here, so each whole write stays together even when
// the console's buffer is not safe across threads.
class LogTee : public std::streambuf {
public:
    LogTee(std::streambuf* console, LogSink* sink) : console_(console), sink_(sink) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    std::streambuf* console_;
    LogSink* sink_;
    std::mutex console_mutex_;
};

// Opens the log (truncating it) and tees standard output and standard error
// into it; false, with a message on standard error, when it cannot be opened.
// The sink and the tees live until the process ends.
bool install_log_tee(const std::filesystem::path& path);

}  // namespace wexhollow
