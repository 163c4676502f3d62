#include "wexhollow-utils/small_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace wexhollow {

namespace {

bool refused_type(const struct stat& st, SmallFile& out) {
    if (S_ISREG(st.st_mode)) return false;
    out.outcome = SmallFile::not_regular;
    out.error = S_ISDIR(st.st_mode) ? EISDIR : 0;
    return true;
}

}  // namespace

std::string SmallFile::reason() const {
    switch (outcome) {
        case read: return {};
        case not_regular: return error ? std::generic_category().message(error) : "not a regular file";
        case too_large: return "larger than " + std::to_string(max_bytes) + " bytes";
        case missing:
        case failed: break;
    }
    return std::generic_category().message(error ? error : EIO);
}

SmallFile read_small_file(const std::filesystem::path& path, uint64_t max_bytes) {
    SmallFile out;
    out.max_bytes = max_bytes;
    auto failed = [&out](int error) {
        out.outcome = error == ENOENT || error == ENOTDIR ? SmallFile::missing : SmallFile::failed;
        out.error = error;
        return out;
    };
    // A device is not even opened; a FIFO put in place between this look
    // and the open is caught after it, the open having not waited.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return failed(errno);
    if (refused_type(st, out)) return out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failed(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0) return failed(errno);
    if (refused_type(st, out)) return out;
    // So that the one byte more read to see a longer file cannot wrap.
    const uint64_t bound = std::min<uint64_t>(max_bytes, SIZE_MAX / 2);
    if (static_cast<uint64_t>(st.st_size) > bound) {
        out.outcome = SmallFile::too_large;
        return out;
    }
    // The size is a hint: the file may grow or shrink while it is read.
    out.bytes.resize(static_cast<size_t>(static_cast<uint64_t>(st.st_size)) + 1);
    size_t got = 0;
    while (true) {
        if (got == out.bytes.size()) {
            if (got > bound) break;
            out.bytes.resize(static_cast<size_t>(std::min<uint64_t>(bound + 1, got * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, out.bytes.data() + got, out.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.bytes.clear();
            return failed(errno);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got > bound) {
        out.bytes.clear();
        out.outcome = SmallFile::too_large;
        return out;
    }
    out.bytes.resize(got);
    out.outcome = SmallFile::read;
    return out;
}

}  // namespace wexhollow
