/*
 * Writes a file through a sibling ".part" name. create_part_file makes a fresh descriptor;
 * write_part_file fills it, optionally fsyncs it, closes it and renames it over the target,
 * removing the ".part" file on any failure. The returned PartFileWrite names the first step that
 * failed, its errno and how many bytes were written.
 */
#include "wexhollow-utils/part_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace wexhollow {

namespace {

// Errors are not reported: the new file is in place by now, and a folder
// that cannot be synced (some file systems refuse) does not undo that.
void sync_folder(const std::string& folder) noexcept {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

int create_part_file(const std::string& part) noexcept {
    // unlink takes a link or a FIFO itself, never what it leads to.
    if (::unlink(part.c_str()) != 0 && errno != ENOENT) return -1;
    return ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

PartFileWrite write_part_file(const std::filesystem::path& path, const void* data, size_t size,
                              PartFileSync sync) noexcept {
    PartFileWrite result;
    std::string part;
    std::string folder;
    try {
        part = path.string() + ".part";
        // A bare name such as "settings.json" has no parent, so its folder is ".".
        if (sync == PartFileSync::synced) folder = path.has_parent_path() ? path.parent_path().string() : ".";
    } catch (...) {
        // Only the string building above can throw, and it is reported as an open failure with
        // ENOMEM.
        result.failed_step = PartFileWrite::open;
        result.error = ENOMEM;
        return result;
    }
    const int fd = create_part_file(part);
    if (fd < 0) {
        result.failed_step = PartFileWrite::open;
        result.error = errno;
        return result;
    }
    const auto* bytes = static_cast<const char*>(data);
    while (result.written < size) {
        const ssize_t n = ::write(fd, bytes + result.written, size - result.written);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 makes no progress, so it is reported as ENOSPC rather than
        // retried forever.
        if (n <= 0) {
            result.failed_step = PartFileWrite::write;
            result.error = n < 0 ? errno : ENOSPC;
            break;
        }
        result.written += static_cast<size_t>(n);
    }
    if (result.ok() && sync == PartFileSync::synced && ::fsync(fd) != 0) {
        result.failed_step = PartFileWrite::finish;
        result.error = errno;
    }
    // The descriptor is closed in every case. A close error is recorded only when no earlier step
    // failed, so the first error is the one kept.
    if (::close(fd) != 0 && result.ok()) {
        result.failed_step = PartFileWrite::finish;
        result.error = errno;
    }
    if (result.ok() && std::rename(part.c_str(), path.c_str()) != 0) {
        result.failed_step = PartFileWrite::finish;
        result.error = errno;
    }
    if (!result.ok()) ::unlink(part.c_str());
    else if (sync == PartFileSync::synced) sync_folder(folder);
    return result;
}

}  // namespace wexhollow
