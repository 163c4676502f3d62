#include "wexhollow-utils/part_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace wexhollow {

PartFileWrite write_part_file(const std::filesystem::path& path, const void* data, size_t size) noexcept {
    PartFileWrite result;
    std::string part;
    try {
        part = path.string() + ".part";
    } catch (...) {
        result.failed_step = PartFileWrite::open;
        result.error = ENOMEM;
        return result;
    }
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        result.failed_step = PartFileWrite::open;
        result.error = errno;
        return result;
    }
    const auto* bytes = static_cast<const char*>(data);
    while (result.written < size) {
        const ssize_t n = ::write(fd, bytes + result.written, size - result.written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            result.failed_step = PartFileWrite::write;
            result.error = n < 0 ? errno : ENOSPC;
            break;
        }
        result.written += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && result.ok()) {
        result.failed_step = PartFileWrite::finish;
        result.error = errno;
    }
    if (result.ok() && std::rename(part.c_str(), path.c_str()) != 0) {
        result.failed_step = PartFileWrite::finish;
        result.error = errno;
    }
    if (!result.ok()) ::unlink(part.c_str());
    return result;
}

}  // namespace wexhollow
