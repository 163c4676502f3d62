// Lines cut at the bound: the splitter over pieces of any size, and the
// reader of typed lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/bounded_lines.hpp"

namespace wexhollow {
namespace {

using Long = std::pair<int64_t, int64_t>;

// What the splitter reported: each kept line, and for each over-long line its byte offset from the
// start of the whole text and its length.
struct Split {
    std::vector<std::string> lines;
    std::vector<Long> long_ones;
};

// The text fed in pieces of `step` bytes, then finished.
Split split(const std::string& text, size_t step) {
    Split out;
    LineSplitter splitter;
    auto line = [&](std::string_view l) { out.lines.emplace_back(l); };
    auto long_one = [&](int64_t at, int64_t length) { out.long_ones.emplace_back(at, length); };
    // Pieces of step bytes, the last one shorter when step does not divide the size; a step at or
    // past the size feeds the text in one piece.
    for (size_t at = 0; at < text.size(); at += step)
        splitter.feed(std::string_view(text).substr(at, step), line, long_one);
    // Ends a last line that has no newline, as with the trailing run of b's.
    splitter.finish(line, long_one);
    return out;
}

TEST(LineSplitter, ThePiecesDoNotChangeTheLines) {
    // A line of exactly kMaxLineBytes is kept; one byte more and it is dropped and reported
    // instead.
    const std::string at_bound(kMaxLineBytes, 'a');
    const std::string over(kMaxLineBytes + 1, 'b');
    const std::string text = "one\n\n" + at_bound + "\n" + over + "\ntwo\r\n" + over;
    // The empty line is kept, and the \r of the CRLF line stays in the line.
    const std::vector<std::string> lines = {"one", "", at_bound, "two\r"};
    // "one\n\n" is 5 bytes, so the first over-long line starts at 5 + kMaxLineBytes + 1; the
    // second starts after that line, its newline and the 5 bytes of "two\r\n".
    const int64_t second_long = static_cast<int64_t>(5 + at_bound.size() + 1 + over.size() + 1 + 5);
    const std::vector<Long> long_ones = {{static_cast<int64_t>(5 + at_bound.size() + 1), over.size()},
                                         {second_long, over.size()}};
    // Steps of 1 << 20, 4096, 7 and the whole size; at 7 bytes lines straddle piece edges, and the
    // output must be the same for every step.
    for (size_t step : {size_t{1} << 20, size_t{4096}, size_t{7}, text.size()}) {
        SCOPED_TRACE(step);
        Split got = split(text, step);
        EXPECT_EQ(got.lines, lines);
        EXPECT_EQ(got.long_ones, long_ones);
    }
}

TEST(BoundedLineReader, SkipsALongLineAndCountsTheRest) {
    const std::string over(kMaxLineBytes + 1, 'x');
    const std::string at_bound(kMaxLineBytes, 'y');
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> lines;
        std::vector<Long> long_ones;
    };
    const Case cases[] = {
        {"plain lines", "a\n\nb", {"a", "", "b"}, {}},
        {"a line at the bound", at_bound + "\nz\n", {at_bound, "z"}, {}},
        {"a long line between two", "a\n" + over + "\nb\n", {"a", "b"}, {{2, over.size()}}},
        {"a long line at the end", "a\n" + over, {"a"}, {{2, over.size()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.input);
        std::vector<Long> long_ones;
        BoundedLineReader reader(in, [&](int64_t n, int64_t length) { long_ones.emplace_back(n, length); });
        std::vector<std::string> lines;
        // next yields only the kept lines; a skipped line reaches the callback alone.
        for (std::string line; reader.next(line);) lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(long_ones, c.long_ones);
    }
}

}  // namespace
}  // namespace wexhollow
