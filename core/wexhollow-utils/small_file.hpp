#pragma once
// A small file read whole where a player or another program may have put
// something else at its name: the open never waits (a FIFO or a device there
// is refused, not opened for a writer to come), only a regular file is read
// (a link to one is followed: players keep files as links), and no more than
// the caller's bound, which says how large such a file can sensibly be.
#include <cstdint>
#include <filesystem>
#include <string>

namespace wexhollow {

struct SmallFile {
    enum Outcome { read, missing, not_regular, too_large, failed } outcome = failed;
    std::string bytes;       // the whole file, once read
    int error = 0;           // errno of a failed open or read; EISDIR for a folder
    uint64_t max_bytes = 0;  // the bound it was read under
    bool ok() const { return outcome == read; }
    // Why it was not read: the system's words ("No such file or directory",
    // "Is a directory", "Permission denied"), "not a regular file" or
    // "larger than N bytes".
    std::string reason() const;
};

SmallFile read_small_file(const std::filesystem::path& path, uint64_t max_bytes);

}  // namespace wexhollow
