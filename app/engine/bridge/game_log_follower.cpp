#include "engine/bridge/game_log_follower.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "engine/bridge/bridge_lines.hpp"

namespace wexhollow {

namespace fs = std::filesystem;

namespace {

// An unfinished last line that stays the same this long is taken as it is.
constexpr int64_t kTailSettleNs = 300'000'000;

int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Every marker begins "BRIDGE " except the game's own quit line, so most of a
// long log is passed over without building an event.
bool may_be_bridge_line(std::string_view line) {
    return line.find("BRIDGE ") != std::string_view::npos ||
           line.find("CSystem::Quit invoked") != std::string_view::npos;
}

// Only these three kinds count in the start-up scan, and each needs its own
// marker, so a line with none of them is passed over unparsed.
bool may_count_in_scan(std::string_view line) {
    return line.find("BRIDGE played turn=") != std::string_view::npos ||
           line.find("BRIDGE hook ") != std::string_view::npos ||
           line.find("CSystem::Quit invoked") != std::string_view::npos;
}

void add_event(std::vector<BridgeEvent>& out, std::string_view line) {
    if (!may_be_bridge_line(line)) return;
    BridgeEvent e = parse_bridge_line(line);
    if (e.kind != BridgeEvent::Kind::none) out.push_back(std::move(e));
}

}  // namespace

GameLogFollower::GameLogFollower(fs::path path) : path_(std::move(path)) {
    stream_.open(path_, std::ios::binary);
    if (stream_.is_open()) stream_.seekg(0, std::ios::end);
}

int64_t GameLogFollower::position() {
    if (stream_.fail()) return 0;
    if (stream_.eof()) stream_.clear();
    auto pos = static_cast<int64_t>(stream_.tellg());
    return pos < 0 ? 0 : pos;
}

void GameLogFollower::reopen() {
    stream_.close();
    stream_.clear();
    stream_.open(path_, std::ios::binary);
    tail_.clear();
}

bool GameLogFollower::was_truncated() {
    std::error_code ec;
    auto size = fs::file_size(path_, ec);
    if (ec) return false;
    return static_cast<int64_t>(size) < position();
}

std::vector<BridgeEvent> GameLogFollower::poll() {
    std::vector<BridgeEvent> out;
    if (!stream_.is_open() || stream_.fail()) {
        reopen();
        if (!stream_.is_open() || stream_.fail()) {
            stream_.clear();
            stream_.close();
            return out;
        }
    }
    if (was_truncated()) {
        reopen();
        BridgeEvent reset;
        reset.kind = BridgeEvent::Kind::reset;
        out.push_back(std::move(reset));
    }
    std::string line;
    while (std::getline(stream_, line)) {
        if (!stream_.eof()) {
            add_event(out, line);
            continue;
        }
        // The game has not finished this line yet.
        stream_.clear();
        int64_t now = steady_now_ns();
        int64_t start = position() - static_cast<int64_t>(line.size());
        bool same = line == tail_ && start == tail_start_;
        if (same && now - tail_since_ >= kTailSettleNs) {
            tail_.clear();
            add_event(out, line);
            break;
        }
        if (!same) {
            tail_ = line;
            tail_start_ = start;
            tail_since_ = now;
        }
        stream_.seekg(start);
        break;
    }
    stream_.clear();
    return out;
}

bool GameLogFollower::collect() {
    std::vector<BridgeEvent> got = poll();
    std::move(got.begin(), got.end(), std::back_inserter(pending_));
    return !pending_.empty();
}

std::vector<BridgeEvent> GameLogFollower::take_events() {
    std::vector<BridgeEvent> out = std::move(pending_);
    pending_.clear();
    std::vector<BridgeEvent> got = poll();
    std::move(got.begin(), got.end(), std::back_inserter(out));
    return out;
}

std::pair<int32_t, int32_t> scan_log_tail(const fs::path& path, int64_t bytes) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (!in || ec) return {0, 0};
    if (bytes >= 0 && static_cast<uintmax_t>(bytes) < size) in.seekg(static_cast<std::streamoff>(size - bytes));
    int32_t turns = 0;
    int32_t hooks = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (!may_count_in_scan(line)) continue;
        BridgeEvent e = parse_bridge_line(line);
        switch (e.kind) {
            case BridgeEvent::Kind::played_turn: turns = std::max(turns, e.number); break;
            case BridgeEvent::Kind::hook_ran: hooks = std::max(hooks, e.number); break;
            case BridgeEvent::Kind::game_quit: turns = hooks = 0; break;
            default: break;
        }
    }
    return {turns, hooks};
}

}  // namespace wexhollow
