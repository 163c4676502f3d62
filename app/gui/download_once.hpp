#pragma once
// One try at bringing one file into its ".part" file, resuming what an
// earlier try left there. Only fetch_files calls it (and its tests and
// benchmark): it has no retries, no hash check and no rename, and checks no
// size but the one it must not pass.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace wexhollow::gui {

// Empty when the transfer ended without an error (the file may still be
// short, long or wrong), else the reason. progress gets the bytes now in the
// ".part" file after every piece written; its false stops the transfer. No
// byte past expected_bytes is written (0 included): the transfer stops with
// overlong_reason(expected_bytes).
std::string download_once(const std::string& url, const std::filesystem::path& part_path, uint64_t expected_bytes,
                          int read_seconds, const std::function<bool(uint64_t)>& progress,
                          const std::filesystem::path& ca_file = {});
std::string overlong_reason(uint64_t expected_bytes);

}  // namespace wexhollow::gui
