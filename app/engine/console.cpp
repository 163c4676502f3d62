/*
 * Gives standard output and standard error a time-stamped copy in one log file: install_log_tee
 * wraps the file in one LogSink shared by two LogTee buffers placed in front of the streams' own
 * buffers. Each tee write goes to the console buffer under the tee's lock, then to the sink under
 * the sink's lock.
 */
#include "engine/console.hpp"

#include <chrono>
#include <ctime>

namespace wexhollow {

void time_of_day_stamp(std::FILE* file) {
    using namespace std::chrono;
    // Counts 100-nanosecond ticks: at 1234.5678 s after the epoch, ticks is 12,345,678,000,
    // seconds is 1234 and millis is 1,234,567 % 1000 = 567.
    auto ticks = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    std::time_t seconds = static_cast<std::time_t>(ticks / 10'000'000);
    int millis = static_cast<int>((ticks / 10'000) % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    std::fprintf(file, "%s.%03d ", text, millis);
}

void LogSink::write(const char* bytes, std::streamsize count) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::streamsize i = 0; i < count; ++i) {
        // The stamp goes before the first byte after a newline, not with the newline, so a
        // finished line gets no stamp until more output follows.
        if (at_line_start_) time_of_day_stamp(file_);
        std::fputc(bytes[i], file_);
        at_line_start_ = bytes[i] == '\n';
    }
}

LogTee::int_type LogTee::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
    char ch = traits_type::to_char_type(c);
    {
        std::lock_guard<std::mutex> lock(console_mutex_);
        console_->sputc(ch);
    }
    sink_->write(&ch, 1);
    return c;
}

std::streamsize LogTee::xsputn(const char* s, std::streamsize n) {
    {
        std::lock_guard<std::mutex> lock(console_mutex_);
        console_->sputn(s, n);
    }
    sink_->write(s, n);
    return n;
}

int LogTee::sync() {
    {
        std::lock_guard<std::mutex> lock(console_mutex_);
        console_->pubsync();
    }
    sink_->flush();
    return 0;
}

bool install_log_tee(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.string().c_str(), "w");
    if (!file) {
        std::cerr << "wexhollow_app: cannot write " << path.string() << "\n";
        return false;
    }
    // Never freed: a line printed while main unwinds must still reach the log.
    auto* sink = new LogSink(file);
    std::cout.rdbuf(new LogTee(std::cout.rdbuf(), sink));
    std::cerr.rdbuf(new LogTee(std::cerr.rdbuf(), sink));
    // Written after both tees are in place, so this line reaches the log as well as the console.
    std::cerr << "log:        " << path.string() << "\n";
    return true;
}

}  // namespace wexhollow
