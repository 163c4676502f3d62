#pragma once
// A whole file written under its name with ".part" appended and then renamed
// over the name, so a failed write never leaves a cut-off file behind (nor
// spoils the one that was there).
#include <cstddef>
#include <filesystem>
#include <string>

namespace wexhollow {

struct PartFileWrite {
    enum Step { done, open, write, finish } failed_step = done;
    size_t written = 0;  // bytes that reached the ".part" file
    int error = 0;       // errno of the failed step
    bool ok() const { return failed_step == done; }
};

// synced: the data reaches the disk before the rename and the folder's new
// entry after it, so that a power cut leaves the old file or the new one
// whole. For a user's own file, such as the settings; a file the program
// makes again (a dump, a sound) does without the wait.
enum class PartFileSync { none, synced };

PartFileWrite write_part_file(const std::filesystem::path& path, const void* data, size_t size,
                              PartFileSync sync = PartFileSync::none) noexcept;

// Makes `part` a new, empty file for writing. Whatever stands at the name is
// removed first without being followed (a link or a FIFO goes; a folder
// stays and fails the call with EISDIR), and the file is created only where
// the name is free, so nothing is written through a link and no open waits
// for a reader. A name taken again in between fails with EEXIST. The
// descriptor (close-on-exec), or -1 with errno set.
int create_part_file(const std::string& part) noexcept;

}  // namespace wexhollow
