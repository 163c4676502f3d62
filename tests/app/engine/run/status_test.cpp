// The status file: its exact layout, writes only on change, and what happens
// when a write does not reach the disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run/status.hpp"
#include "gui/engine_files.hpp"
#include "support/file_size_limit.hpp"
#include "support/planted_part.hpp"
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
    // Backslashes are doubled twice, once for C++ and once for the regex: "\\\\" in the source
    // matches one backslash in the text.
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
    // Every write goes through a part file and a rename, so counting renames counts the writes
    // that reached the path.
    file.set_rename_step([&](const auto& from, const auto& to) {
        ++renames;
        return std::rename(from.c_str(), to.c_str()) == 0;
    });
    file.update([](Status&) {});  // the first update writes even without a change
    EXPECT_EQ(renames, 1);
    EXPECT_NE(read_file(path).find("\"phase\": \"starting\""), std::string::npos);
    file.update([](Status&) {});
    // Five identical changes make one write: only the first sees a phase different from the one
    // already written.
    for (int i = 0; i < 5; ++i) file.update([](Status& s) { s.phase = "ready"; });
    EXPECT_EQ(renames, 2);
    EXPECT_NE(read_file(path).find("\"phase\": \"ready\""), std::string::npos);
    // The part file is renamed away, so none is left next to the status file.
    EXPECT_FALSE(std::filesystem::exists(dir / "s.json.part"));
}

TEST(StatusFile, NoPathWritesNothing) {
    TempDir dir;
    // With an empty path, the record is kept in memory and current() reports it, but nothing
    // appears in the temp folder.
    StatusFile file{std::filesystem::path{}};
    file.update([](Status& s) { s.phase = "ready"; });
    EXPECT_EQ(file.current().phase, "ready");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(StatusFile, AFailedRenameIsRetriedAtTheNextUpdateAndAtTheEnd) {
    TempDir dir;
    auto path = dir / "s.json";
    StatusFile file(path);
    file.update([](Status& s) { s.phase = "warming"; });
    const std::string before = read_file(path);

    int attempts = 0;
    bool fail = true;
    file.set_rename_step([&](const auto& from, const auto& to) {
        ++attempts;
        return !fail && std::rename(from.c_str(), to.c_str()) == 0;
    });
    file.update([](Status& s) { s.phase = "failed"; });
    // One update tries the rename 5 times before giving up. The old file keeps its text and the
    // part file is removed.
    EXPECT_EQ(attempts, 5);
    EXPECT_EQ(read_file(path), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "s.json.part"));
    EXPECT_FALSE(file.on_disk());

    // Nothing changed, but the record is not on disk: try again.
    file.update([](Status& s) { s.phase = "failed"; });
    // Another 5 tries: each update that finds the record off disk retries in full, whether or not
    // it changed anything.
    EXPECT_EQ(attempts, 10);

    fail = false;
    // flush tries once more; with the rename working, this single try brings the record to disk.
    file.flush();
    EXPECT_EQ(attempts, 11);
    EXPECT_NE(read_file(path).find("\"phase\": \"failed\""), std::string::npos);
    EXPECT_TRUE(file.on_disk());
    file.flush();  // on disk: nothing more to do
    EXPECT_EQ(attempts, 11);
}

TEST(StatusFile, AnUnopenablePartFileIsNotOnDisk) {
    TempDir dir;
    auto path = dir / "s.json";
    // A folder at the part file's path cannot be opened as a file, so the write fails before any
    // rename. Once the folder is removed, flush writes.
    std::filesystem::create_directory(dir / "s.json.part");
    StatusFile file(path);
    file.update([](Status& s) { s.phase = "failed"; });
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(file.on_disk());
    std::filesystem::remove(dir / "s.json.part");
    file.flush();
    EXPECT_NE(read_file(path).find("\"phase\": \"failed\""), std::string::npos);
}

// A full disk (no file may grow): the writer gives the system's reason and
// says it once, until a write reaches the disk.
TEST(StatusFile, AFullDiskIsSaidOnceWithItsReason) {
    TempDir dir;
    auto path = dir / "s.json";
    auto part = dir / "s.json.part";
    std::vector<std::string> notes;
    StatusFile file(path, [&](std::string_view note) { notes.emplace_back(note); });
    const std::string said = "the status file could not be written: File too large";
    {
        // While in scope, files may grow to no more than 16 bytes, so the write fails with the
        // system's "File too large". Neither the status file nor its part file is left behind.
        test::FileSizeLimit full(16);
        file.update([](Status& s) { s.phase = "warming"; });
        EXPECT_EQ(file.write_error(), "File too large");
        EXPECT_FALSE(file.on_disk());
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(std::filesystem::exists(part));
        // A second failure while the first is unresolved adds no note.
        file.update([](Status& s) { s.phase = "ready"; });
    }
    EXPECT_EQ(notes, std::vector<std::string>{said});

    // A write that reaches the disk clears the error, so the next failure below is told again,
    // making two notes.
    file.update([](Status& s) { s.phase = "talking"; });
    EXPECT_EQ(file.write_error(), "");
    EXPECT_NE(read_file(path).find("\"phase\": \"talking\""), std::string::npos);
    {
        test::FileSizeLimit full(16);
        file.update([](Status& s) { s.phase = "ready"; });
    }
    EXPECT_EQ(notes, (std::vector<std::string>{said, said}));
}

TEST(StatusFile, APlantedPartNameIsNeitherFollowedNorWaitedOn) {
    test::check_planted_parts([](const std::filesystem::path& folder) {
        const auto path = folder / "status.json";
        auto file = std::make_shared<StatusFile>(path, [](std::string_view) {});
        auto writes = std::make_shared<int>(0);
        // Each write counts up the phase, so every update is a change and really writes. The
        // writer returns the write error for the helper to inspect.
        return test::PartWriter{[file, writes] {
                                    const std::string phase = "phase " + std::to_string(++*writes);
                                    file->update([&](Status& s) { s.phase = phase; });
                                    return file->write_error();
                                },
                                [path] { return path; }};
    });
}

// The engine's writer and the launcher's reader of the status file are kept
// in step by hand: every field written is read back as it was.
TEST(StatusFile, TheLauncherReadsEveryFieldTheEngineWrites) {
    Status full;
    full.phase = "talking";
    full.talking_to = "Jan \"the Smith\" z Rataj\xC3\xA9";
    full.model = "qwen/\\model";
    full.remote_model = full.voice = full.ear = full.game_log = true;
    full.error = "line one\nline two";
    for (const Status& written : {full, Status{}}) {
        TempDir dir;
        StatusFile file(dir / "s.json");
        file.update([&](Status& s) { s = written; });
        gui::EngineState read;
        // Presets the reader's four flags to !written.voice, the opposite of all four in the full
        // record, so a flag the reader fails to set shows up as a mismatch.
        read.remote_model = read.voice = read.ear = read.game_log = !written.voice;
        ASSERT_TRUE(gui::read_status(dir / "s.json", read));
        EXPECT_EQ(read.phase, written.phase);
        EXPECT_EQ(read.talking_to, written.talking_to);
        EXPECT_EQ(read.model, written.model);
        EXPECT_EQ(read.remote_model, written.remote_model);
        EXPECT_EQ(read.voice, written.voice);
        EXPECT_EQ(read.ear, written.ear);
        EXPECT_EQ(read.game_log, written.game_log);
        EXPECT_EQ(read.error, written.error);
        // A member added to the record must be added above and to the reader.
        std::set<std::string> keys;
        // Parses the file as JSON and gathers its top-level keys; any key written but not listed
        // below fails the test.
        const auto on_disk = nlohmann::json::parse(read_file(dir / "s.json"));
        for (const auto& [key, value] : on_disk.items()) keys.insert(key);
        EXPECT_EQ(keys, (std::set<std::string>{"ear", "error", "game_log", "model", "phase", "pid", "remote_model",
                                               "talking_to", "updated", "voice"}));
    }
}

}  // namespace
}  // namespace wexhollow
