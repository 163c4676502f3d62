#pragma once
// What stands at a writer's ".part" name before it writes: a link to a file
// outside its folder, a FIFO or a folder. The write replaces the link or the
// FIFO without following or opening it, and fails with the reason on a
// folder; the outside file never changes. A write that waits on the FIFO is
// let go by a watchdog, so that it fails the test instead of hanging it.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "support/process.hpp"

namespace wexhollow::test {

enum class Planted { link, fifo, folder };

// One writer under test, made in `folder`.
struct PartWriter {
    std::function<std::string()> write;    // "" once written, else the reason
    std::function<std::filesystem::path()> target;  // the file it writes, after a first write
    std::string part_suffix = ".part";     // what the target's name takes while written
};

// Runs the write on a thread; when it has not returned within a second and a
// FIFO stands at `part`, opens the FIFO's other end and drains it until the
// write ends. True when the write was waiting on that FIFO.
inline bool waited_on_fifo(const std::filesystem::path& part, std::string& reason,
                           const std::function<std::string()>& write) {
    auto running = std::async(std::launch::async, write);
    bool waited = false;
    if (running.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
        const int fd = ::open(part.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        waited = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
        char buffer[65536];
        while (waited && running.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0 && ::read(fd, buffer, sizeof buffer) < 0) break;
        }
        if (fd >= 0) ::close(fd);
    }
    reason = running.get();
    return waited;
}

inline void check_planted_parts(const std::function<PartWriter(const std::filesystem::path& folder)>& make) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        Planted entry;
        std::string reason;  // empty: the write is done
    };
    const Case cases[] = {
        {"a link to a file outside the folder", Planted::link, ""},
        {"a FIFO", Planted::fifo, ""},
        {"a folder", Planted::folder, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = dir / "writes";
        const fs::path outside = dir / "outside.txt";
        fs::create_directories(folder);
        write_file(outside, "not the writer's\n");
        PartWriter writer = make(folder);
        ASSERT_EQ(writer.write(), "");
        const fs::path target = writer.target();
        const fs::path part = target.string() + writer.part_suffix;
        const std::string before = read_file(target);
        switch (c.entry) {
            case Planted::link: fs::create_symlink(outside, part); break;
            case Planted::fifo: ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0); break;
            case Planted::folder: fs::create_directory(part); break;
        }
        std::string reason;
        EXPECT_FALSE(waited_on_fifo(part, reason, writer.write)) << "the write waited on the FIFO";
        EXPECT_EQ(reason, c.reason);
        EXPECT_TRUE(read_file(outside) == "not the writer's\n") << "the file outside was written";
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(outside)));
        // Read only when regular: a FIFO moved over it would block the read.
        const bool regular = fs::is_regular_file(fs::symlink_status(target));
        EXPECT_TRUE(regular);
        if (regular) {
            EXPECT_EQ(read_file(target) == before, !c.reason.empty());
        }
        if (c.reason.empty()) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(part)));
        } else {
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(part)));
        }
    }
}

}  // namespace wexhollow::test
