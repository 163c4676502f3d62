#include "engine/bridge/game_log_follower.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>

#include "engine/bridge/bridge_lines.hpp"

namespace wexhollow {

namespace fs = std::filesystem;

namespace {

// An unfinished last line that stays the same this long is taken as it is.
constexpr int64_t kTailSettleNs = 300'000'000;
// Enough to tell a log written over in place from the one that was read.
constexpr size_t kKeptTailBytes = 64;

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

std::string where_in(const fs::path& path, int64_t start) {
    return "the line at byte " + std::to_string(start) + " of " + path.string();
}

// A read that a signal broke off is made again.
ssize_t read_some(int fd, char* into, size_t size) {
    for (;;) {
        ssize_t n = ::read(fd, into, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// All `size` bytes at `at`, or fewer when the file ends or fails first.
size_t read_all_at(int fd, char* into, size_t size, off_t at) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, into + got, size - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

}  // namespace

GameLogFollower::GameLogFollower(fs::path path, LogNote note)
    : path_(std::move(path)), note_(std::move(note)), chunk_(kLineChunkBytes) {
    if (!open_path()) return;
    off_t end = ::lseek(fd_.get(), 0, SEEK_END);
    if (end < 0) {
        fd_.reset();
        return;
    }
    lines_.restart(end);
    std::string tail(std::min<size_t>(kKeptTailBytes, static_cast<size_t>(end)), '\0');
    if (read_all_at(fd_.get(), tail.data(), tail.size(), end - static_cast<off_t>(tail.size())) == tail.size())
        last_read_ = std::move(tail);
}

bool GameLogFollower::open_path() {
    platform::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) return false;
    fd_ = std::move(fd);
    device_ = st.st_dev;
    inode_ = st.st_ino;
    lines_.restart(0);
    last_read_.clear();
    seen_size_ = -1;
    return true;
}

// A refill that puts the very same bytes back before the read position is
// not noticed: what follows it is read as if the log had only grown.
bool GameLogFollower::tail_unchanged() const {
    if (last_read_.empty()) return true;
    char now[kKeptTailBytes];
    const off_t at = static_cast<off_t>(lines_.offset()) - static_cast<off_t>(last_read_.size());
    return read_all_at(fd_.get(), now, last_read_.size(), at) == last_read_.size() &&
           std::string_view(now, last_read_.size()) == last_read_;
}

void GameLogFollower::keep_tail(std::string_view bytes) {
    if (bytes.size() >= kKeptTailBytes) {
        last_read_.assign(bytes.substr(bytes.size() - kKeptTailBytes));
        return;
    }
    last_read_.append(bytes);
    if (last_read_.size() > kKeptTailBytes) last_read_.erase(0, last_read_.size() - kKeptTailBytes);
}

void GameLogFollower::take_line(std::vector<BridgeEvent>& out, std::string_view line) {
    if (!may_be_bridge_line(line)) return;
    BridgeEvent e = parse_bridge_line(line);
    if (e.kind != BridgeEvent::Kind::none) out.push_back(std::move(e));
}

void GameLogFollower::note_long_line(int64_t start, int64_t length) {
    if (note_) note_(long_line_note(where_in(path_, start), length));
}

void GameLogFollower::finish_line(std::vector<BridgeEvent>& out) {
    lines_.finish([&](std::string_view line) { take_line(out, line); },
                  [&](int64_t start, int64_t length) { note_long_line(start, length); });
}

bool GameLogFollower::read_available(std::vector<BridgeEvent>& out) {
    bool any = false;
    for (;;) {
        ssize_t n = read_some(fd_.get(), chunk_.data(), chunk_.size());
        if (n == 0) return any;
        if (n < 0) {
            // Opened again from its start at the next poll, as a failed stream was.
            fd_.reset();
            return any;
        }
        any = true;
        keep_tail(std::string_view(chunk_.data(), static_cast<size_t>(n)));
        lines_.feed(std::string_view(chunk_.data(), static_cast<size_t>(n)),
                    [&](std::string_view line) { take_line(out, line); },
                    [&](int64_t start, int64_t length) { note_long_line(start, length); });
    }
}

// A file of its own at the path (the log moved away and a new one begun), or
// the same file made shorter or written over before the read position: what
// the old one still holds is read first.
void GameLogFollower::switch_if_replaced(std::vector<BridgeEvent>& out) {
    struct stat st {};
    // While nothing is at the path, the file open is the log.
    if (::stat(path_.c_str(), &st) != 0) return;
    BridgeEvent reset;
    reset.kind = BridgeEvent::Kind::reset;
    if (st.st_dev == device_ && st.st_ino == inode_) {
        const bool changed = st.st_size != seen_size_ || st.st_mtim.tv_sec != seen_mtime_.tv_sec ||
                             st.st_mtim.tv_nsec != seen_mtime_.tv_nsec;
        seen_size_ = st.st_size;
        seen_mtime_ = st.st_mtim;
        if (static_cast<int64_t>(st.st_size) >= lines_.offset() && (!changed || tail_unchanged())) return;
        if (::lseek(fd_.get(), 0, SEEK_SET) != 0) {
            fd_.reset();
            return;
        }
        lines_.restart(0);
        last_read_.clear();
        out.push_back(std::move(reset));
        return;
    }
    read_available(out);
    if (fd_) finish_line(out);
    if (!open_path()) return;
    out.push_back(std::move(reset));
}

std::vector<BridgeEvent> GameLogFollower::poll() {
    std::vector<BridgeEvent> out;
    if (!fd_) {
        if (!open_path()) return out;
    } else {
        switch_if_replaced(out);
        if (!fd_) return out;
    }
    bool grew = read_available(out);
    if (!fd_ || !lines_.unfinished()) return out;
    // The game has not finished its last line yet.
    int64_t now = steady_now_ns();
    if (grew) tail_since_ = now;
    else if (now - tail_since_ >= kTailSettleNs) finish_line(out);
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

std::pair<int32_t, int32_t> scan_log_tail(const fs::path& path, int64_t bytes, const LogNote& note) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) return {0, 0};
    int64_t start = 0;
    if (bytes >= 0 && bytes < static_cast<int64_t>(st.st_size)) start = static_cast<int64_t>(st.st_size) - bytes;
    if (::lseek(fd.get(), start, SEEK_SET) != start) return {0, 0};
    int32_t turns = 0;
    int32_t hooks = 0;
    auto count = [&](std::string_view line) {
        if (!may_count_in_scan(line)) return;
        BridgeEvent e = parse_bridge_line(line);
        switch (e.kind) {
            case BridgeEvent::Kind::played_turn: turns = std::max(turns, e.number); break;
            case BridgeEvent::Kind::hook_ran: hooks = std::max(hooks, e.number); break;
            case BridgeEvent::Kind::game_quit: turns = hooks = 0; break;
            default: break;
        }
    };
    auto skipped = [&](int64_t at, int64_t length) {
        if (note) note(long_line_note(where_in(path, at), length));
    };
    LineSplitter lines(start);
    std::vector<char> chunk(kLineChunkBytes);
    for (;;) {
        ssize_t n = read_some(fd.get(), chunk.data(), chunk.size());
        if (n <= 0) break;
        lines.feed(std::string_view(chunk.data(), static_cast<size_t>(n)), count, skipped);
    }
    lines.finish(count, skipped);
    return {turns, hooks};
}

}  // namespace wexhollow
