#pragma once
// Follows kcd.log as the game writes it and turns each finished line into a
// BridgeEvent. Not thread-safe: the game run calls it under its loop mutex.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/bridge/bridge_event.hpp"

namespace wexhollow {

class GameLogFollower {
public:
    // Opens the log and starts at its end; a log that is not there yet is
    // opened by a later poll and then read from its first line.
    explicit GameLogFollower(std::filesystem::path path);

    // The events of the lines added since the last look, in log order; a
    // log that became shorter gives a reset event first and is read anew.
    std::vector<BridgeEvent> poll();
    // Polls into the pending list; true when it holds anything.
    bool collect();
    // The pending events, then those of one more poll.
    std::vector<BridgeEvent> take_events();
    // What collect() gathered and no take_events() has taken yet.
    const std::vector<BridgeEvent>& pending() const { return pending_; }

    int64_t position();
    void reopen();
    bool was_truncated();
    bool is_open() const { return stream_.is_open() && !stream_.fail(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::ifstream stream_;
    std::vector<BridgeEvent> pending_;
    std::string tail_;
    int64_t tail_start_ = 0;
    int64_t tail_since_ = 0;
};

// The highest played turn and hook number in the last `bytes` bytes of the
// log, counted since the game's last quit; (0, 0) when it cannot be read.
std::pair<int32_t, int32_t> scan_log_tail(const std::filesystem::path& path, int64_t bytes);

}  // namespace wexhollow
