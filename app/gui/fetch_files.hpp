#pragma once
// Bringing an installation in line with its manifest: every file checked by
// size and SHA-256, each missing or wrong one downloaded into a ".part" file
// beside it, verified, and moved over the final name.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "gui/fetch_records.hpp"
#include "gui/manifest.hpp"

namespace wexhollow::gui {

// Runs to its end on the calling thread; reports through the callbacks of
// the options and never throws of its own.
FetchResult fetch_files(const Manifest& manifest, const FetchOptions& options);

// 64 lower-case hexadecimal digits; empty when the file cannot be read or
// cancel said stop. Either callback may be empty.
std::string sha256_of_file(const std::filesystem::path& path, const std::function<bool()>& cancel,
                           const std::function<void(uint64_t)>& progress);

// Megabytes of 2^20 bytes, rounded half up, as decimal text.
std::string whole_megabytes(uint64_t bytes);

}  // namespace wexhollow::gui
