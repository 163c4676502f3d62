#pragma once
// What the controller hands a file fetch, what it sees while the fetch runs,
// and what the fetch ends with.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace wexhollow::gui {

struct Progress {
    std::string phase;  // "checking", "downloading" or "waiting"
    std::string name;   // manifest path of the current file
    int index = 0;      // 1-based, within the current pass
    int count = 0;      // files in the current pass
    uint64_t file_done = 0;
    uint64_t file_bytes = 0;
    uint64_t done = 0;   // over the whole pass
    uint64_t total = 0;  // over the whole pass
    double speed = 0;    // bytes per second, kept until measured again
    std::string note;    // while waiting: the reason of the failed try
};

struct FetchOptions {
    std::filesystem::path root;
    bool check_only = false;
    std::function<void(const Progress&)> progress;
    std::function<bool()> cancel;
    std::function<void(const std::string&)> log;
    int attempts = 5;
    int stall_seconds = 60;
    std::function<void(int)> sleep;  // whole seconds; replaces the built-in wait
    // Certificates to trust instead of the system's CA bundle; only tests
    // set it, for their own test CA.
    std::filesystem::path ca_file;
};

struct FetchResult {
    int already_right = 0;
    int downloaded = 0;
    std::vector<std::string> failed;  // manifest paths as written
    bool stopped = false;
    std::string error;  // the message of the last file that could not be fetched
};

}  // namespace wexhollow::gui
