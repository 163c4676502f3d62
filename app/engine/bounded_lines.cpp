/*
 * Reads outside input as lines under the kMaxLineBytes cap. BoundedLineReader pulls a stream
 * through its fixed chunk_ with getline and joins the chunks until a line feed or the end of
 * input. A line that outgrows the cap is dropped, but its length and line number still count.
 * LineSplitter::restart empties the held partial line and resets the offsets.
 */
#include "engine/bounded_lines.hpp"

namespace wexhollow {

std::string long_line_note(std::string_view where, int64_t length) {
    return std::string(where) + " is " + std::to_string(length) + " bytes long, more than the " +
           std::to_string(kMaxLineBytes) + " a line may hold; it was skipped";
}

void LineSplitter::restart(int64_t offset) {
    // Swapping with an empty string releases the capacity a long partial line grew, which clear
    // would keep.
    std::string().swap(partial_);
    dropping_ = false;
    long_length_ = 0;
    offset_ = line_start_ = offset;
}

BoundedLineReader::BoundedLineReader(std::istream& in, OnLong on_long)
    : in_(in), on_long_(std::move(on_long)), chunk_(kLineChunkBytes) {}

bool BoundedLineReader::next(std::string& line) {
    const auto room = static_cast<std::streamsize>(chunk_.size());
    for (;;) {
        line.clear();
        int64_t length = 0;
        bool any = false;
        bool too_long = false;
        for (bool done = false; !done;) {
            in_.getline(chunk_.data(), room);
            const std::streamsize got = in_.gcount();
            size_t stored = static_cast<size_t>(got);
            if (in_.eof() || in_.bad()) {
                done = true;
            } else if (in_.fail()) {
                // A fail with a partly filled chunk is no overflow, so reading stops.
                if (got != room - 1) return false;
                in_.clear();  // the chunk filled before the line feed came
            } else {
                stored -= 1;  // the line feed
                done = true;
            }
            // An empty line still gives a count of 1 for its line feed, which tells it apart from
            // the end of input.
            any = any || got > 0;
            length += static_cast<int64_t>(stored);
            if (too_long) continue;
            if (line.size() + stored > kMaxLineBytes) {
                too_long = true;
                std::string().swap(line);
            } else {
                line.append(chunk_.data(), stored);
            }
        }
        if (!any) return false;
        ++number_;
        if (!too_long) return true;
        if (on_long_) on_long_(number_, length);
    }
}

}  // namespace wexhollow
