// The engine's status file as the launcher reads it, and the rotation of
// engine logs before each start.
#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include "gui/engine_files.hpp"
#include "support/planted_file.hpp"
#include "support/process.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// The same eight members are always assigned from a parsed object. A member of the wrong type
// clears its field, as voice goes from true to false on "yes" or 1, and error 5 leaves error
// empty. state and game are not among them and keep running and up. Keys such as pid and updated
// change nothing. Input that is not a whole JSON object returns false and leaves the state exactly
// as passed in.
TEST(ReadStatus, TakesTheEightFieldsOfAJsonObject) {
    EngineState filled;
    filled.state = "running";
    filled.phase = "old";
    filled.voice = true;
    filled.game = "up";
    struct Case {
        const char* name;
        const char* text;  // null: no file
        bool read;
        EngineState expected;
    };
    EngineState ready = filled;
    ready.phase = "ready";
    ready.voice = false;  // "yes" is no boolean
    EngineState full = filled;
    full.phase = "talking";
    full.talking_to = "Adam";
    full.model = "qwen";
    full.remote_model = true;
    full.ear = true;
    full.game_log = true;
    full.voice = false;  // a number is no boolean
    full.error = "";
    const Case cases[] = {
        {"wrong types", "{\"phase\": \"ready\", \"voice\": \"yes\"}", true, ready},
        {"all members",
         "{\"phase\":\"talking\",\"talking_to\":\"Adam\",\"model\":\"qwen\",\"remote_model\":true,\"voice\":1,"
         "\"ear\":true,\"game_log\":true,\"error\":5,\"pid\":12,\"updated\":3}",
         true, full},
        {"an array", "[1, 2]", false, filled},
        {"empty", "", false, filled},
        {"cut off", "{\"phase\": \"rea", false, filled},
        {"missing", nullptr, false, filled},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.text) write_file(dir / "status.json", c.text);
        // Every case starts from the same pre-filled state, so fields left alone are visible.
        EngineState state = filled;
        EXPECT_EQ(read_status(dir / "status.json", state), c.read) << c.name;
        EXPECT_EQ(state, c.expected) << c.name;
    }
}

// A FIFO or a folder at the status file's name reads as no status, and the
// supervision's thread never waits on it; a link is read through.
TEST(ReadStatus, AStatusFileThatIsNoRegularFileIsNeverWaitedOn) {
    // Each entry pairs a planted kind with whether read_status should succeed through it.
    const std::pair<test::PlantedFile, bool> cases[] = {
        {test::PlantedFile::fifo, false}, {test::PlantedFile::folder, false}, {test::PlantedFile::link_to_file, true}};
    for (const auto& [entry, read] : cases) {
        SCOPED_TRACE(test::planted_name(entry));
        TempDir dir;
        const fs::path status = dir / "status.json";
        test::plant_file(status, entry, R"({"phase": "ready"})");
        EngineState state;
        bool got = false;
        // read_waited_on_fifo must report that no read blocked on the planted entry.
        EXPECT_FALSE(test::read_waited_on_fifo(status, [&] { got = read_status(status, state); }));
        EXPECT_EQ(got, read);
        // Failed reads leave phase at the default-constructed empty string.
        EXPECT_EQ(state.phase, read ? "ready" : "");
    }
}

class RotateLog : public ::testing::Test {
protected:
    fs::path log() const { return dir_ / "wexhollow_app.log"; }
    // Builds the suffix rotate_log adds: local time in %Y%m%d-%H%M%S form. It uses localtime_r so
    // the conversion shares no static buffer.
    static std::string stamp(int64_t t) {
        std::time_t tt = static_cast<std::time_t>(t);
        std::tm local = {};
        localtime_r(&tt, &local);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
        return buf;
    }
    // A file whose last write lies age seconds in the past.
    void old_file(const std::string& name, int age) {
        write_file(dir_ / name, name);
        // Backdates the modification time, since rotation orders copies by that time, not by name.
        fs::last_write_time(dir_ / name, fs::file_time_type::clock::now() - std::chrono::seconds(age));
    }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_.path())) out.insert(e.path().filename().string());
        return out;
    }
    TempDir dir_;
    const int64_t now_ = 1767261600;  // 2026-01-01 10:00 UTC
};

// Ages run 100 to 150 s, so the copy stamped ...05 is the oldest. The current log becomes the copy
// stamped with now_, and the fresh copy counts toward the five kept. The two oldest, 04 and 05,
// go. wexhollow.log does not start with wexhollow_app.log. and is never touched.
TEST_F(RotateLog, SixStampedLogsKeepFive) {
    // Their stamps sort the other way round from their ages: the order is by last write.
    for (int i = 0; i < 6; ++i) old_file("wexhollow_app.log.2025010" + std::to_string(i) + "-000000", 100 + i * 10);
    write_file(log(), "current");
    write_file(dir_ / "wexhollow.log", "launcher");
    rotate_log(log(), now_, 5);
    const std::string fresh = "wexhollow_app.log." + stamp(now_);
    EXPECT_EQ(names(), (std::set<std::string>{fresh, "wexhollow_app.log.20250100-000000",
                                              "wexhollow_app.log.20250101-000000", "wexhollow_app.log.20250102-000000",
                                              "wexhollow_app.log.20250103-000000", "wexhollow.log"}));
    EXPECT_EQ(read_file(dir_ / fresh), "current");
}

// Both rotations produce the same stamp, so the second replaces the first copy instead of adding a
// second one.
TEST_F(RotateLog, TwoStartsWithinOneSecond) {
    write_file(log(), "first run");
    rotate_log(log(), now_, 5);
    write_file(log(), "second run");
    rotate_log(log(), now_, 5);
    const std::string fresh = "wexhollow_app.log." + stamp(now_);
    EXPECT_EQ(names(), std::set<std::string>{fresh});
    EXPECT_EQ(read_file(dir_ / fresh), "second run");
}

// Pruning runs even with no current log. Any name with a dot after wexhollow_app.log counts as a
// copy, so .old at 200 s is the oldest of six, and keeping 2 leaves the 100 s and 101 s copies. A
// keep of -1 leaves no copies at all.
TEST_F(RotateLog, WithoutALogOldOnesArePrunedAndOtherCopiesCount) {
    for (int i = 0; i < 5; ++i) old_file("wexhollow_app.log.2025010" + std::to_string(i) + "-000000", 100 + i);
    old_file("wexhollow_app.log.old", 200);
    old_file("wexhollow_app.logs", 300);  // no dot after the name: not a stamped log
    rotate_log(log(), now_, 2);
    EXPECT_EQ(names(), (std::set<std::string>{"wexhollow_app.log.20250100-000000", "wexhollow_app.log.20250101-000000",
                                              "wexhollow_app.logs"}));
    rotate_log(log(), now_, -1);
    EXPECT_EQ(names(), std::set<std::string>{"wexhollow_app.logs"});
}

}  // namespace
}  // namespace wexhollow::gui
