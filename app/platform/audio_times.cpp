#include "platform/audio_times.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace wexhollow {

void record_audio_time(const std::string& event, const std::string& file) {
    const char* path = std::getenv("WEXHOLLOW_AUDIO_TIMES");
    if (path == nullptr || *path == '\0') return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::string line = std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    line += '\t';
    line += event;
    line += '\t';
    line += file;
    line += '\n';
    // One write of the whole line on an appending descriptor: lines of two
    // devices never interleave.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace wexhollow
