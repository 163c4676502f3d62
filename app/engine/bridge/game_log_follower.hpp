#pragma once
// Follows kcd.log as the game writes it and turns each finished line into a
// BridgeEvent. Not thread-safe: the game run calls it under its loop mutex.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/bounded_lines.hpp"
#include "engine/console.hpp"
#include "engine/bridge/bridge_event.hpp"
#include "platform/unique_fd.hpp"

namespace wexhollow {

// Where the follower and the start-up scan say that they skipped a line.
using LogNote = std::function<void(std::string_view)>;

class GameLogFollower {
public:
    // Opens the log and starts at its end; a log that is not there yet is
    // opened by a later poll and then read from its first line.
    explicit GameLogFollower(std::filesystem::path path, LogNote note = print_note);

    // The events of the lines added since the last look, in log order. A log
    // that became shorter or was written over before the read position, or
    // another file put at the log's path, gives a reset event first and is
    // read anew from its start.
    std::vector<BridgeEvent> poll();
    // Polls into the pending list; true when it holds anything.
    bool collect();
    // The pending events, then those of one more poll.
    std::vector<BridgeEvent> take_events();
    // What collect() gathered and no take_events() has taken yet.
    const std::vector<BridgeEvent>& pending() const { return pending_; }

    // Bytes of the file read so far, an unfinished last line included.
    int64_t position() const { return lines_.offset(); }
    bool is_open() const { return static_cast<bool>(fd_); }
    const std::filesystem::path& path() const { return path_; }

private:
    bool open_path();
    void switch_if_replaced(std::vector<BridgeEvent>& out);
    // Whether the bytes last read still stand before the read position.
    bool tail_unchanged() const;
    void keep_tail(std::string_view bytes);
    // Reads to the end of the file; true when any byte came.
    bool read_available(std::vector<BridgeEvent>& out);
    void take_line(std::vector<BridgeEvent>& out, std::string_view line);
    void note_long_line(int64_t start, int64_t length);
    void finish_line(std::vector<BridgeEvent>& out);

    std::filesystem::path path_;
    LogNote note_;
    platform::UniqueFd fd_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    LineSplitter lines_;
    std::vector<char> chunk_;
    std::vector<BridgeEvent> pending_;
    int64_t tail_since_ = 0;
    std::string last_read_;  // the last bytes read (up to 64), ending at the read position
    off_t seen_size_ = -1;
    timespec seen_mtime_{};
};

// The highest played turn and hook number in the last `bytes` bytes of the
// log, counted since the game's last quit; (0, 0) when it cannot be read.
std::pair<int32_t, int32_t> scan_log_tail(const std::filesystem::path& path, int64_t bytes,
                                          const LogNote& note = print_note);

}  // namespace wexhollow
