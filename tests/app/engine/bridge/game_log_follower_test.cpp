// Following kcd.log while the test plays the game's part: appending lines,
// leaving a line unfinished, starting a new shorter log, moving the log away
// for a new one, writing a line without end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/bridge/game_log_follower.hpp"
#include "support/peak_memory.hpp"
#include "support/process.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using K = BridgeEvent::Kind;
using test::TempDir;

const std::string kBeginLine = "BRIDGE begin npc=sw_dorota hour=10.5 rain=0 in=false rch=0.5";

void append(const std::filesystem::path& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::vector<K> kinds(const std::vector<BridgeEvent>& events) {
    std::vector<K> out;
    for (const auto& e : events) out.push_back(e.kind);
    return out;
}

TEST(GameLogFollower, StartsAtTheEndAndReadsWhatFollows) {
    TempDir dir;
    auto log = dir / "kcd.log";
    test::write_file(log, "BRIDGE said old\nBRIDGE left\n");
    GameLogFollower follower(log);
    EXPECT_TRUE(follower.is_open());
    EXPECT_TRUE(follower.poll().empty());

    append(log, "noise\n\nBRIDGE said hello\r\nBRIDGE played turn=3\n");
    auto events = follower.poll();
    ASSERT_EQ(kinds(events), (std::vector<K>{K::said, K::played_turn}));
    EXPECT_EQ(events[0].text, "hello");
    EXPECT_TRUE(follower.poll().empty());
}

TEST(GameLogFollower, ALogThatAppearsLaterIsReadFromItsStart) {
    TempDir dir;
    auto log = dir / "kcd.log";
    GameLogFollower follower(log);
    EXPECT_FALSE(follower.is_open());
    EXPECT_TRUE(follower.poll().empty());
    EXPECT_EQ(follower.position(), 0);
    test::write_file(log, "BRIDGE left\n");
    EXPECT_EQ(kinds(follower.poll()), (std::vector<K>{K::left}));
}

// The log truncated in place and written again before the next poll, to
// less than was read or to more: every line of the new content, once.
TEST(GameLogFollower, AShorterLogResetsAndIsReadFromItsFirstLine) {
    struct Case {
        std::string content;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"BRIDGE said again\nBRIDGE hook 2\n", {"again"}},
        {"BRIDGE said first\n" + std::string(5000, 'y') + "\nBRIDGE hook 2\nBRIDGE said last\n", {"first", "last"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto log = dir / "kcd.log";
        test::write_file(log, std::string(4096, 'x') + "\n");
        GameLogFollower follower(log);
        append(log, "BRIDGE left\n");
        EXPECT_EQ(kinds(follower.poll()), (std::vector<K>{K::left}));

        test::write_file(log, c.content);  // truncates the same file
        auto events = follower.poll();
        std::vector<K> expected{K::reset};
        std::vector<std::string> said;
        for (const auto& e : events)
            if (e.kind == K::said) said.push_back(e.text);
        ASSERT_FALSE(events.empty()) << c.content.size();
        EXPECT_EQ(events[0].kind, K::reset) << c.content.size();
        EXPECT_EQ(said, c.said) << c.content.size();
        EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const BridgeEvent& e) { return e.kind == K::hook_ran; }), 1)
            << c.content.size();
        append(log, "BRIDGE talk over\n");
        EXPECT_EQ(kinds(follower.poll()), (std::vector<K>{K::talk_over}));
        EXPECT_TRUE(follower.poll().empty());
    }
}

// The game started again: its old log moved away and a new one, already
// longer than the old one was read, begun at the path.
TEST(GameLogFollower, ANewFileAtThePathIsReadFromItsStart) {
    TempDir dir;
    auto log = dir / "kcd.log";
    auto old = dir / "kcd-old.log";
    test::write_file(log, std::string(100, 'x') + "\n");
    GameLogFollower follower(log);
    append(log, "BRIDGE left\n");
    EXPECT_EQ(kinds(follower.poll()), (std::vector<K>{K::left}));

    fs::rename(log, old);
    append(old, "BRIDGE talk over\n");
    EXPECT_EQ(kinds(follower.poll()), (std::vector<K>{K::talk_over}));  // nothing at the path: the old file goes on

    test::write_file(log, std::string(4096, 'y') + "\n" + kBeginLine + "\n");
    append(old, "BRIDGE skipped line\n");
    auto events = follower.poll();
    EXPECT_EQ(kinds(events), (std::vector<K>{K::skipped_line, K::reset, K::begin}));
    append(log, "BRIDGE said hello\n");
    append(old, "BRIDGE said from the old file\n");
    events = follower.poll();
    ASSERT_EQ(kinds(events), (std::vector<K>{K::said}));
    EXPECT_EQ(events[0].text, "hello");
}

TEST(GameLogFollower, AnUnfinishedLineWaitsForItsLineFeedOrSettles) {
    TempDir dir;
    auto log = dir / "kcd.log";
    test::write_file(log, "");
    GameLogFollower follower(log);

    // Finished within the settling time: one event, when the line feed comes.
    append(log, "BRIDGE said hal");
    EXPECT_TRUE(follower.poll().empty());
    append(log, "lo\n");
    auto events = follower.poll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, "hallo");

    // Left unfinished: taken as it stands once unchanged for 300 ms; what the
    // game appends later is a line of its own.
    append(log, "BRIDGE said one");
    EXPECT_TRUE(follower.poll().empty());
    EXPECT_TRUE(follower.poll().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(320));
    events = follower.poll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, "one");
    append(log, " BRIDGE left\n");
    EXPECT_EQ(kinds(follower.poll()), (std::vector<K>{K::left}));

    // A line that keeps changing starts its wait again.
    append(log, "BRIDGE said a");
    EXPECT_TRUE(follower.poll().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(320));
    append(log, "b");
    EXPECT_TRUE(follower.poll().empty());
}

TEST(GameLogFollower, CollectKeepsEventsForTakeEvents) {
    TempDir dir;
    auto log = dir / "kcd.log";
    test::write_file(log, "");
    GameLogFollower follower(log);
    EXPECT_FALSE(follower.collect());
    append(log, "BRIDGE left\n");
    EXPECT_TRUE(follower.collect());
    append(log, "BRIDGE talk over\n");
    EXPECT_TRUE(follower.collect());
    append(log, "BRIDGE skipped line\n");
    EXPECT_EQ(kinds(follower.take_events()), (std::vector<K>{K::left, K::talk_over, K::skipped_line}));
    EXPECT_TRUE(follower.take_events().empty());
}

// A line just within the bound is read; one byte more and it is skipped,
// said once with where it began and its length, whether it ends with a line
// feed or stays unfinished until it settles.
TEST(GameLogFollower, ALineOverTheBoundIsSkippedAndSaidOnce) {
    struct Case {
        const char* name;
        size_t length;
        bool finished;
        std::vector<K> kinds;
        bool said;
    };
    const Case cases[] = {
        {"at the bound", kMaxLineBytes, true, {K::left, K::said}, false},
        {"a byte over", kMaxLineBytes + 1, true, {K::said}, true},
        {"over and unfinished", 2 * kMaxLineBytes, false, {K::said}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto log = dir / "kcd.log";
        test::write_file(log, "BRIDGE said before\n");
        std::vector<std::string> notes;
        GameLogFollower follower(log, [&](std::string_view note) { notes.emplace_back(note); });
        std::string line = "BRIDGE left";
        line.resize(c.length, ' ');
        append(log, line);
        EXPECT_TRUE(follower.poll().empty());
        if (c.finished) {
            append(log, "\nBRIDGE said after\n");
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(320));
            EXPECT_TRUE(follower.poll().empty());  // settled: taken as ended, and skipped
            append(log, "BRIDGE said after\n");
        }
        EXPECT_EQ(kinds(follower.poll()), c.kinds);
        std::vector<std::string> expected;
        if (c.said)
            expected.push_back("the line at byte 19 of " + log.string() + " is " + std::to_string(c.length) +
                               " bytes long, more than the 1048576 a line may hold; it was skipped");
        EXPECT_EQ(notes, expected);
    }
}

// 64 MiB of zero bytes without a line end, written while the follower
// polls, then a line feed and a begin: the begin is read, and neither the
// follower nor the start-up scan holds the long line.
TEST(GameLogFollower, AnEndlessLineIsNeverHeld) {
    TempDir dir;
    auto log = dir / "kcd.log";
    test::write_file(log, "");
    std::vector<std::string> notes;
    auto note = [&](std::string_view text) { notes.emplace_back(text); };
    GameLogFollower follower(log, note);
    const std::string mib(1 << 20, '\0');
    const int64_t grown_by = 16 << 20;
    ASSERT_TRUE(test::reset_peak_memory());
    const int64_t before = test::peak_memory();
    for (int i = 1; i <= 64; ++i) {
        append(log, mib);
        if (i % 16 == 0) {
            EXPECT_TRUE(follower.poll().empty());
        }
    }
    append(log, "\n" + kBeginLine + "\nBRIDGE played turn=7\n");
    EXPECT_EQ(kinds(follower.poll()), (std::vector<K>{K::begin, K::played_turn}));
    EXPECT_EQ(scan_log_tail(log, 1 << 27, note), std::make_pair(7, 0));
    const int64_t peak = test::peak_memory() - before;
    EXPECT_LT(peak, grown_by);
    std::printf("peak memory grew by %.1f MiB over a 64 MiB line (follower and scan)\n", peak / 1048576.0);
    const std::string said = "the line at byte 0 of " + log.string() +
                             " is 67108864 bytes long, more than the 1048576 a line may hold; it was skipped";
    EXPECT_EQ(notes, (std::vector<std::string>{said, said}));
}

TEST(ScanLogTail, CountsSinceTheGameLastQuit) {
    TempDir dir;
    auto log = dir / "kcd.log";
    EXPECT_EQ(scan_log_tail(log, 1 << 20), std::make_pair(0, 0));

    test::write_file(log,
                     "BRIDGE played turn=5\nBRIDGE hook 3\n[System] CSystem::Quit invoked\n"
                     "BRIDGE played turn=2\nBRIDGE said BRIDGE played turn=99\n");
    EXPECT_EQ(scan_log_tail(log, 67108864), std::make_pair(2, 0));

    // Only the tail is read: the quit line lies before the last 80 bytes.
    std::string tail = "BRIDGE played turn=4\nBRIDGE hook 9\nBRIDGE played turn=3\nBRIDGE hook 1";
    test::write_file(log, "BRIDGE played turn=50\nCSystem::Quit invoked\n" + std::string(200, '-') + "\n" + tail);
    EXPECT_EQ(scan_log_tail(log, static_cast<int64_t>(tail.size()) + 1), std::make_pair(4, 9));
    EXPECT_EQ(scan_log_tail(log, 1 << 20), std::make_pair(4, 9));
    // Cutting inside a line reads its end like any other line.
    EXPECT_EQ(scan_log_tail(log, static_cast<int64_t>(tail.size()) - 5), std::make_pair(3, 9));
}

}  // namespace
}  // namespace wexhollow
