// Following kcd.log while the test plays the game's part: appending lines,
// leaving a line unfinished, starting a new shorter log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/bridge/game_log_follower.hpp"
#include "support/process.hpp"

namespace wexhollow {
namespace {

using K = BridgeEvent::Kind;
using test::TempDir;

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

TEST(GameLogFollower, AShorterLogResetsAndIsReadFromItsFirstLine) {
    TempDir dir;
    auto log = dir / "kcd.log";
    test::write_file(log, std::string(4096, 'x') + "\n");
    GameLogFollower follower(log);
    append(log, "BRIDGE left\n");
    EXPECT_EQ(kinds(follower.poll()), (std::vector<K>{K::left}));

    test::write_file(log, "BRIDGE said again\nBRIDGE hook 2\n");  // truncates
    auto events = follower.poll();
    ASSERT_EQ(kinds(events), (std::vector<K>{K::reset, K::said, K::hook_ran}));
    EXPECT_EQ(events[1].text, "again");
    append(log, "BRIDGE talk over\n");
    EXPECT_EQ(kinds(follower.poll()), (std::vector<K>{K::talk_over}));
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
