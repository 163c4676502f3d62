// The status file: its exact layout, writes only on change, and what happens
// when a write does not reach the disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <string>

#include "engine/status.hpp"
#include "support/process.hpp"

namespace wexhollow {
namespace {

using test::read_file;
using test::TempDir;

TEST(StatusJson, LayoutIsFixed) {
    Status s;
    s.phase = "talking";
    s.talking_to = "Adam \"the\" \\ miller \xff";
    s.model = "caf\xc3\xa9";
    s.voice = true;
    s.error = "tab\there\x01";
    std::string text = status_json(s);
    std::regex layout(
        "\\{\n"
        "  \"ear\": false,\n"
        "  \"error\": \"tab\\\\there\\\\u0001\",\n"
        "  \"game_log\": false,\n"
        "  \"model\": \"caf\xc3\xa9\",\n"
        "  \"phase\": \"talking\",\n"
        "  \"pid\": " + std::to_string(::getpid()) + ",\n"
        "  \"remote_model\": false,\n"
        "  \"talking_to\": \"Adam \\\\\"the\\\\\" \\\\\\\\ miller \xef\xbf\xbd\",\n"
        "  \"updated\": \\d+,\n"
        "  \"voice\": true\n"
        "\\}\n");
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

TEST(StatusFile, WritesOnlyOnChange) {
    TempDir dir;
    auto path = dir / "s.json";
    StatusFile file(path);
    int renames = 0;
    // The hook replaces the final rename of the .part file onto s.json, so renames counts
    // completed writes.
    file.set_rename_step([&](const auto& from, const auto& to) {
        ++renames;
        return std::rename(from.c_str(), to.c_str()) == 0;
    });
    file.update([](Status&) {});  // the first update writes even without a change
    EXPECT_EQ(renames, 1);
    // A fresh Status has the phase "starting", as the first write shows.
    EXPECT_NE(read_file(path).find("\"phase\": \"starting\""), std::string::npos);
    // After a successful write, an update that changes nothing renames nothing. Of the five
    // updates that set "ready", only the first changes the record, so renames goes from 1 to 2.
    file.update([](Status&) {});
    for (int i = 0; i < 5; ++i) file.update([](Status& s) { s.phase = "ready"; });
    EXPECT_EQ(renames, 2);
    EXPECT_NE(read_file(path).find("\"phase\": \"ready\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "s.json.part"));
}

// With an empty path the record lives only in memory: current() takes the update, and the
// temporary directory stays empty.
TEST(StatusFile, NoPathWritesNothing) {
    TempDir dir;
    StatusFile file{std::filesystem::path{}};
    file.update([](Status& s) { s.phase = "ready"; });
    EXPECT_EQ(file.current().phase, "ready");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(StatusFile, AFailedRenameIsRetriedAtTheNextUpdateAndAtTheEnd) {
    TempDir dir;
    auto path = dir / "s.json";
    StatusFile file(path);
    // This first write uses the default rename step, so before holds a "warming" record that is on
    // disk.
    file.update([](Status& s) { s.phase = "warming"; });
    const std::string before = read_file(path);

    int attempts = 0;
    bool fail = true;
    // While fail is set, the hook counts an attempt and reports failure without touching either
    // file.
    file.set_rename_step([&](const auto& from, const auto& to) {
        ++attempts;
        return !fail && std::rename(from.c_str(), to.c_str()) == 0;
    });
    file.update([](Status& s) { s.phase = "failed"; });
    // One update tries the rename five times before it gives up. s.json keeps the old record, the
    // .part file is removed, and on_disk() reports false.
    EXPECT_EQ(attempts, 5);
    EXPECT_EQ(read_file(path), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "s.json.part"));
    EXPECT_FALSE(file.on_disk());

    // Nothing changed, but the record is not on disk: try again.
    file.update([](Status& s) { s.phase = "failed"; });
    // This update's value equals the record, but the record is not on disk, so update retries:
    // five more attempts, 5 + 5 = 10.
    EXPECT_EQ(attempts, 10);

    fail = false;
    // With fail cleared, flush succeeds on its first attempt: 10 + 1 = 11.
    file.flush();
    EXPECT_EQ(attempts, 11);
    EXPECT_NE(read_file(path).find("\"phase\": \"failed\""), std::string::npos);
    EXPECT_TRUE(file.on_disk());
    file.flush();  // on disk: nothing more to do
    EXPECT_EQ(attempts, 11);
}

// A directory named s.json.part makes the temporary file impossible to open. The write therefore
// fails before any rename, and s.json never appears. Once the directory is removed, flush writes
// the record.
TEST(StatusFile, AnUnopenablePartFileIsNotOnDisk) {
    TempDir dir;
    auto path = dir / "s.json";
    std::filesystem::create_directory(dir / "s.json.part");
    StatusFile file(path);
    file.update([](Status& s) { s.phase = "failed"; });
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(file.on_disk());
    std::filesystem::remove(dir / "s.json.part");
    file.flush();
    EXPECT_NE(read_file(path).find("\"phase\": \"failed\""), std::string::npos);
}

}  // namespace
}  // namespace wexhollow
