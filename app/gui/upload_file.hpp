#pragma once
// Sending one file as the body of an HTTP(S) POST: the bug report's zip.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace wexhollow::gui {

struct Upload {
    bool ok = false;       // an answer from 200 to 299 came
    bool stopped = false;  // cancel stopped the transfer
    int32_t status = 0;    // 0 when no answer came
    std::string body;      // the first 16 KiB of the answer
    std::string error;     // empty when ok or stopped
};

inline constexpr size_t upload_body_kept = 16384;

// The file streamed in pieces of at most 64 KiB as "application/zip" with
// the headers given; progress (sent, total) after each piece, cancel asked
// before each. Redirects are not followed. Never throws. ca_file, which only
// tests give, replaces the system's CA bundle; read_seconds bounds the wait
// for the answer.
Upload upload_file(const std::string& url, const std::filesystem::path& file,
                   const std::vector<std::pair<std::string, std::string>>& headers,
                   const std::function<void(uint64_t, uint64_t)>& progress, const std::function<bool()>& cancel,
                   const std::filesystem::path& ca_file = {}, int read_seconds = 60);

}  // namespace wexhollow::gui
