#pragma once
// What a player or another program may put at the name of a file that is
// read whole: a FIFO, a folder or a link to a regular file elsewhere. The
// FIFO and the folder read as no file; the link is followed. A read that
// waits on the FIFO is let go by a watchdog, so that it fails the test
// instead of hanging it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace wexhollow::test {

enum class PlantedFile { fifo, folder, link_to_file };

inline const char* planted_name(PlantedFile entry) {
    switch (entry) {
        case PlantedFile::fifo: return "a FIFO";
        case PlantedFile::folder: return "a folder";
        case PlantedFile::link_to_file: return "a link to a regular file";
    }
    return "";
}

// Puts the entry at `at`; a link leads to a file beside it holding `text`.
inline void plant_file(const std::filesystem::path& at, PlantedFile entry, const std::string& text) {
    switch (entry) {
        case PlantedFile::fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
        case PlantedFile::folder: std::filesystem::create_directory(at); break;
        case PlantedFile::link_to_file: {
            const std::filesystem::path kept = at.parent_path() / ("kept-" + at.filename().string());
            write_file(kept, text);
            std::filesystem::create_symlink(kept, at);
            break;
        }
    }
}

// A reader's words for each entry: the reason it gives for a FIFO and for a
// folder (the two that are no regular file), and "" for the link it follows.
struct PlantedCase {
    PlantedFile entry;
    std::string reason;
};
inline std::vector<PlantedCase> planted_cases(const std::string& prefix = "") {
    return {{PlantedFile::fifo, prefix + "not a regular file"},
            {PlantedFile::folder, prefix + "Is a directory"},
            {PlantedFile::link_to_file, ""}};
}

// Runs the read on a thread; when it has not returned within a second,
// opens the writing end of the FIFO at `path` and closes it again, every
// 20 ms until the read ends (it then reads an end of file). True when the
// read was waiting on that FIFO.
inline bool read_waited_on_fifo(const std::filesystem::path& path, const std::function<void()>& read) {
    auto running = std::async(std::launch::async, read);
    if (running.wait_for(std::chrono::seconds(1)) == std::future_status::ready) {
        running.get();
        return false;
    }
    bool waited = false;
    while (running.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        waited = true;
        ::close(fd);
    }
    running.get();
    return waited;
}

}  // namespace wexhollow::test
