#pragma once
// A regular file that this process cannot open for reading: a file of mode
// 000 where permissions bind, else a write-only sysfs attribute (root reads
// anything else). Empty when the machine offers neither.
#include <filesystem>
#include <fstream>
#include <optional>

#include "support/process.hpp"

namespace wexhollow::test {

inline std::optional<std::filesystem::path> unreadable_file(const TempDir& dir) {
    namespace fs = std::filesystem;
    const fs::path locked = dir / "locked.tsv";
    write_file(locked, "x\ty\n");
    fs::permissions(locked, fs::perms::none);
    for (const fs::path& candidate : {locked, fs::path("/sys/bus/pci/rescan")}) {
        std::error_code ec;
        if (!fs::is_regular_file(candidate, ec)) continue;
        if (!std::ifstream(candidate, std::ios::binary)) return candidate;
    }
    return std::nullopt;
}

}  // namespace wexhollow::test
