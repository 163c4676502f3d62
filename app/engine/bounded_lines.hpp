#pragma once
// Lines of outside input (the game's log, typed lines) cut at one bound, far
// above any line the engine means to read: a longer line is skipped up to its
// line feed, counted but never held, and said once.
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow {

// The stream readers of the model clients cut at this bound too.
inline constexpr size_t kMaxLineBytes = 1'048'576;
// What the readers take in one go: few calls for a long line, and little held.
inline constexpr size_t kLineChunkBytes = 64 * 1024;

// "<where> is <length> bytes long, more than the 1048576 a line may hold; it
// was skipped"
std::string long_line_note(std::string_view where, int64_t length);

// Splits bytes handed in pieces into lines without their line feeds. A line
// that fits is handed on as a view, valid during the call; a longer one only
// by where it began (bytes from the start) and how long it was.
class LineSplitter {
public:
    explicit LineSplitter(int64_t offset = 0) : offset_(offset), line_start_(offset) {}

    template <class OnLine, class OnLong>
    void feed(std::string_view bytes, OnLine&& on_line, OnLong&& on_long) {
        while (!bytes.empty()) {
            const size_t lf = bytes.find('\n');
            const bool ended = lf != std::string_view::npos;
            const std::string_view piece = ended ? bytes.substr(0, lf) : bytes;
            const size_t used = ended ? lf + 1 : bytes.size();
            if (dropping_) {
                long_length_ += static_cast<int64_t>(piece.size());
            } else if (partial_.size() + piece.size() > kMaxLineBytes) {
                dropping_ = true;
                long_length_ = static_cast<int64_t>(partial_.size() + piece.size());
                std::string().swap(partial_);
            } else if (ended && partial_.empty()) {
                on_line(piece);
            } else {
                partial_.append(piece);
                if (ended) {
                    on_line(std::string_view(partial_));
                    partial_.clear();
                }
            }
            offset_ += static_cast<int64_t>(used);
            bytes.remove_prefix(used);
            if (ended) end_line(on_long);
        }
    }

    // The unfinished last line taken as if its line feed had come.
    template <class OnLine, class OnLong>
    void finish(OnLine&& on_line, OnLong&& on_long) {
        if (!unfinished()) return;
        if (!dropping_) {
            on_line(std::string_view(partial_));
            partial_.clear();
        }
        end_line(on_long);
    }

    // Forgets the unfinished line and goes on as at that many bytes from the start.
    void restart(int64_t offset);
    bool unfinished() const { return dropping_ || !partial_.empty(); }
    int64_t offset() const { return offset_; }

private:
    template <class OnLong>
    void end_line(OnLong& on_long) {
        if (dropping_) {
            dropping_ = false;
            on_long(line_start_, long_length_);
        }
        line_start_ = offset_;
    }

    std::string partial_;
    int64_t offset_ = 0;
    int64_t line_start_ = 0;
    bool dropping_ = false;
    int64_t long_length_ = 0;
};

// Reads the lines of a stream (standard input) one by one, each without its
// line feed. A longer line is skipped up to its line feed and handed to
// on_long with its number (the first line is 1) and its length.
class BoundedLineReader {
public:
    using OnLong = std::function<void(int64_t number, int64_t length)>;
    BoundedLineReader(std::istream& in, OnLong on_long);
    // False at the end of the input with nothing read.
    bool next(std::string& line);

private:
    std::istream& in_;
    OnLong on_long_;
    int64_t number_ = 0;
    std::vector<char> chunk_;
};

}  // namespace wexhollow
