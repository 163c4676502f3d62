#pragma once
// A whole file written under its name with ".part" appended and then renamed
// over the name, so a failed write never leaves a cut-off file behind (nor
// spoils the one that was there).
#include <cstddef>
#include <filesystem>

namespace wexhollow {

struct PartFileWrite {
    enum Step { done, open, write, finish } failed_step = done;
    size_t written = 0;  // bytes that reached the ".part" file
    int error = 0;       // errno of the failed step
    bool ok() const { return failed_step == done; }
};

PartFileWrite write_part_file(const std::filesystem::path& path, const void* data, size_t size) noexcept;

}  // namespace wexhollow
