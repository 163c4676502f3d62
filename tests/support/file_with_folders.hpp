#pragma once
// A fixture file written where its folders may not exist yet.
#include <filesystem>
#include <string>

#include "support/process.hpp"

namespace wexhollow::test {

// Writes the file, making its folders first.
inline void write_file_with_folders(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    write_file(path, text);
}

}  // namespace wexhollow::test
