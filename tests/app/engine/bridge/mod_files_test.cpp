// The mod's files in its five folders: atomic copies, a copy that cannot be
// written, the heartbeat buckets and the clean-up at the start of a run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bridge/mod_files.hpp"
#include "engine/llm/collapse_spaces.hpp"
#include "support/file_size_limit.hpp"
#include "support/process.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

// Each FakeGame owns its own TempDir, so no two tests share game or user folders. mod_id sets the
// folder name under mods/ that the fourth and fifth copies use.
struct FakeGame {
    TempDir dir;
    GameFolders folders;
    FakeGame() {
        folders.root = dir / "game";
        folders.user = dir / "user";
        folders.mod_id = "wexhollow_names";
    }
};

// Walks every entry below dir, at any depth, and stops at the first path whose extension is
// ".part". The checks use it to prove that no temporary copy was left behind. The directory
// iterator throws if dir does not exist.
bool any_part_file(const fs::path& dir) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().extension() == ".part") return true;
    return false;
}

// turn_paths, hook_paths and alive_paths all list the same five folders in one fixed order: the
// user folder, the game root, root/Data, the mod's Data folder under mods/<mod_id>, and the mod's
// own folder. Index 4 is therefore the mod folder, and index 2 is root/Data.
TEST(ModFiles, TheFiveFolders) {
    FakeGame g;
    fs::path root = g.dir / "game";
    ModPaths expected = {g.dir / "user/wexhollow/turn_3.txt", root / "wexhollow/turn_3.txt",
                         root / "Data/wexhollow/turn_3.txt", root / "mods/wexhollow_names/Data/wexhollow/turn_3.txt",
                         root / "mods/wexhollow_names/wexhollow/turn_3.txt"};
    EXPECT_EQ(turn_paths(g.folders, 3), expected);
    EXPECT_EQ(hook_paths(g.folders, 12)[4], root / "mods/wexhollow_names/wexhollow/hook_12.txt");
    EXPECT_EQ(alive_paths(g.folders, 7)[2], root / "Data/wexhollow/alive_7.txt");

    // With no user folder, copy 0 loses its base directory and becomes the relative path
    // wexhollow/turn_N.txt.
    g.folders.user.clear();
    EXPECT_EQ(turn_paths(g.folders, 1)[0], fs::path("wexhollow/turn_1.txt"));
}

// Spaces, tabs, CR and LF runs become one space, and leading and trailing ones are dropped.
// Vertical tab and form feed are left as they are, as the fourth case shows.
TEST(ModFiles, CollapseWhitespace) {
    const std::pair<const char*, const char*> cases[] = {
        {"  Hello\n\n  there\t ", "Hello there"},
        {"", ""},
        {" \r\n\t ", ""},
        {"a\vb\fc", "a\vb\fc"},
        {"@beat  a\r\nb", "@beat a b"},
    };
    // The input is streamed into the failure message, so a failing case names itself.
    for (const auto& [in, out] : cases) EXPECT_EQ(collapse_spaces(in), out) << in;
}

TEST(ModFiles, ATurnGoesToEveryFolderAndABlockedCopyKeepsItsOldFile) {
    FakeGame g;
    // Writing "old" first means every copy already exists, so a blocked copy can be shown to keep
    // its previous text.
    ASSERT_TRUE(write_turn_file(g.folders, 3, "old"));
    ModPaths paths = turn_paths(g.folders, 3);
    // The tests run as root, so permissions stop nothing: a folder standing
    // where the copy's ".part" file goes makes that one copy fail.
    fs::create_directory(fs::path(paths[2]) += ".part");

    // The call still reports success, because four of the five copies are written. Each copy is
    // collapsed and gets one newline added at the end.
    EXPECT_TRUE(write_turn_file(g.folders, 3, "  Hello\n\n  there\t "));
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(read_file(paths[i]), i == 2 ? "old\n" : "Hello there\n") << paths[i];
    // The blocking folder is removed first, so any .part found afterwards can only be a leftover
    // from the writer.
    fs::remove(fs::path(paths[2]) += ".part");
    EXPECT_FALSE(any_part_file(g.dir.path()));

    // A hook file keeps its inner newline and, like a turn file, gains one trailing newline.
    ASSERT_TRUE(write_hook_file(g.folders, 4, "Wexhollow.SayDeaf()\nreturn 1"));
    EXPECT_EQ(read_file(hook_paths(g.folders, 4)[3]), "Wexhollow.SayDeaf()\nreturn 1\n");
    // write_mod_file stores the text exactly as given, with no newline added.
    ASSERT_TRUE(write_mod_file(g.folders, "lip_a_1.txt", "no line end"));
    EXPECT_EQ(read_file(mod_folders(g.folders)[1] / "lip_a_1.txt"), "no line end");
    EXPECT_FALSE(any_part_file(g.dir.path()));

    // remove_turn_file, remove_hook and remove_mod_file clear every folder they wrote to. A name
    // that was never written, like never_there.txt, is passed over without stopping the others.
    remove_turn_file(g.folders, 3);
    remove_hook(g.folders, 4);
    remove_mod_file(g.folders, {"lip_a_1.txt", "never_there.txt"});
    for (const fs::path& dir : mod_folders(g.folders)) EXPECT_TRUE(fs::is_empty(dir)) << dir;
}

TEST(ModFiles, NoFolderWritableLeavesEveryOldFile) {
    FakeGame g;
    ASSERT_TRUE(write_turn_file(g.folders, 1, "kept"));
    // Every copy's .part name is taken by a folder, so no copy can be written at all.
    for (const fs::path& p : turn_paths(g.folders, 1)) fs::create_directory(fs::path(p) += ".part");
    // With all five copies failing, the call reports failure and every file keeps "kept\n".
    EXPECT_FALSE(write_turn_file(g.folders, 1, "new"));
    for (const fs::path& p : turn_paths(g.folders, 1)) EXPECT_EQ(read_file(p), "kept\n");

    // A folder that cannot be made (a file stands in its way) is one failed copy.
    TempDir other;
    // A plain file named blocker stands where a parent folder must be made, so creating
    // blocker/sub fails.
    test::write_file(other / "blocker", "");
    WriteOutcome blocked = write_file_atomically(other / "blocker" / "sub" / "turn_1.txt", "x");
    EXPECT_FALSE(blocked);
    // reason() gives the system's error text for that failure, here "Not a directory".
    EXPECT_EQ(blocked.reason(), "Not a directory");
}

// A full disk (no file may grow), and folders at the ".part" names of some
// copies: the reason given is the first failed copy's, and the old files stand.
TEST(ModFiles, AFullDiskSaysWhy) {
    // Each Case gives a disk state (full or not), which copies are blocked by a folder, and the
    // result expected from the write.
    struct Case {
        const char* name;
        bool full;
        std::vector<const char*> parts;  // per copy: "folder" or "" (nothing there)
        bool written;
        std::string reason;
    };
    // In case 2, copy 0 is blocked by a folder and the disk is full. The reported reason is copy
    // 0's "Is a directory", not the full disk's error. In case 3, only copy 2 is free and the disk
    // is not full, so that one copy makes the write succeed with an empty reason.
    const Case cases[] = {
        {"every copy on a full disk", true, {"", "", "", "", ""}, false, "File too large"},
        {"the first failure decides", true, {"folder", "", "", "", ""}, false, "Is a directory"},
        {"one copy is enough", false, {"folder", "folder", "", "folder", "folder"}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGame g;
        ASSERT_TRUE(write_turn_file(g.folders, 1, "kept"));
        const ModPaths paths = turn_paths(g.folders, 1);
        for (size_t i = 0; i < paths.size(); ++i)
            if (std::string_view(c.parts[i]) == "folder") fs::create_directory(fs::path(paths[i]) += ".part");
        WriteOutcome wrote;
        {
            // The size limit exists only inside this block, so it ends before the files are read
            // back.
            std::optional<test::FileSizeLimit> full;
            if (c.full) full.emplace(2);
            wrote = write_turn_file(g.folders, 1, "new");
        }
        EXPECT_EQ(wrote.written, c.written);
        EXPECT_EQ(wrote.reason(), c.reason);
        for (size_t i = 0; i < paths.size(); ++i) {
            // A copy holds the new text only if the write as a whole succeeded and no folder
            // blocked that copy.
            bool fresh = c.written && std::string_view(c.parts[i]).empty();
            EXPECT_EQ(read_file(paths[i]), fresh ? "new\n" : "kept\n") << i;
            // Even a copy that failed on the full disk leaves no .part behind.
            if (std::string_view(c.parts[i]).empty()) {
                EXPECT_FALSE(fs::exists(fs::path(paths[i]) += ".part")) << i;
            }
        }
    }

    // A heartbeat of which no copy was written is tried again at the next call.
    FakeGame g;
    // 300 * 1000 is the start of bucket 1000, so each bucket spans 300 of these time units. t +
    // 300 falls in bucket 1001, and t + 600 in bucket 1002.
    const int64_t t = 300 * 1000;
    WriteOutcome beat;
    {
        test::FileSizeLimit full(2);
        beat = heartbeat(g.folders, t);
    }
    EXPECT_FALSE(beat);
    EXPECT_EQ(beat.reason(), "File too large");
    // After a failed heartbeat the remembered bucket stays -1, so the next call is not mistaken
    // for one already written in this bucket.
    EXPECT_EQ(g.folders.alive_bucket, -1);
    // t + 1 lies in bucket 1000 like t, yet it is written, because the failure was not remembered.
    // The file holds the time of this successful call.
    EXPECT_TRUE(heartbeat(g.folders, t + 1));
    EXPECT_EQ(read_file(alive_paths(g.folders, 1000)[0]), "alive 300001\n");
}

TEST(ModFiles, WithNoUserFolderTheFirstCopyIsRelative) {
    FakeGame g;
    g.folders.user.clear();
    // The working directory is changed so the relative first copy lands inside the temp folder.
    fs::path before = fs::current_path();
    fs::current_path(g.dir.path());
    // The result is taken before the directory is restored. The directory is restored before any
    // check, so later tests run from the original directory.
    bool ok = static_cast<bool>(write_turn_file(g.folders, 2, "x"));
    fs::current_path(before);
    EXPECT_TRUE(ok);
    EXPECT_EQ(read_file(g.dir / "wexhollow/turn_2.txt"), "x\n");
}

TEST(ModFiles, HeartbeatBuckets) {
    FakeGame g;
    // Only copy 0 is checked; the writes go to every folder.
    auto alive = [&](int64_t k) { return fs::exists(alive_paths(g.folders, k)[0]); };
    const int64_t t = 300 * 1000;  // the start of bucket 1000

    // t + 10 falls in bucket 1000, so alive_1000.txt holds "alive 300010".
    heartbeat(g.folders, t + 10);
    EXPECT_EQ(read_file(alive_paths(g.folders, 1000)[4]), "alive " + std::to_string(t + 10) + "\n");
    heartbeat(g.folders, t + 250);  // same bucket: nothing is written
    EXPECT_EQ(read_file(alive_paths(g.folders, 1000)[0]), "alive " + std::to_string(t + 10) + "\n");

    // Moving to bucket 1001 and then 1002 deletes the file two buckets back (1000). The previous
    // bucket's file (1001) stays beside the current one.
    heartbeat(g.folders, t + 300);
    heartbeat(g.folders, t + 600);
    EXPECT_FALSE(alive(1000));
    EXPECT_TRUE(alive(1001));
    EXPECT_TRUE(alive(1002));
    EXPECT_EQ(g.folders.alive_bucket, 1002);

    // clear_heartbeat deletes both remaining bucket files and resets alive_bucket to -1.
    clear_heartbeat(g.folders, t + 601);
    EXPECT_FALSE(alive(1001));
    EXPECT_FALSE(alive(1002));
    EXPECT_EQ(g.folders.alive_bucket, -1);

    heartbeat(g.folders, t + 610);
    // clear_mod_files deletes the alive file too. The next heartbeat writes again, which shows the
    // remembered bucket is forgotten as well.
    clear_mod_files(g.folders);
    EXPECT_FALSE(alive(1002));
    heartbeat(g.folders, t + 620);  // within the bucket already written, yet written again
    EXPECT_TRUE(alive(1002));
}

// Index 3 is the mod's Data folder under mods/<mod_id>.
TEST(ModFiles, ClearModFilesSparesWhatIsNotItsOwn) {
    FakeGame g;
    fs::path dir = mod_folders(g.folders)[3];
    fs::create_directories(dir);
    // Every name the engine writes, and the ".part" a run cut short leaves of it, whatever the number.
    const char* doomed[] = {"turn_1.txt",      "turn_4096.txt",       "turn_4097.txt",   "turn_123456789.txt.part",
                            "turn_7.txt.part", "turn_7.xml",          "turn_7.lua",      "alive_5.txt",
                            "alive_5.txt.part", "hook_99999.txt",     "hook_5.txt.part", "lip_henry_3.txt",
                            "lip_7_2.txt.part", "hook_.txt"};
    const char* spared[] = {"notes.txt",  "notes.txt.part", "alive_5.log", "my_hook_1.txt", "turn_0.txt",
                            "turn_07.txt", "turn_x.txt",    "turn_7.json", "Lip_x.txt",     "mod.manifest"};
    // The names are seeded as equal groups: each pattern the engine writes (turn_N with .txt, .xml
    // or .lua, alive_N.txt, hook_N.txt, lip_..._N.txt) plus its .part, against look-alikes.
    for (const char* name : doomed) test::write_file(dir / name, "x");
    for (const char* name : spared) test::write_file(dir / name, "x");
    // Spared names include a zero or zero-led number (turn_0, turn_07), a non-number, another
    // extension, a different capital (Lip_), an extra prefix (my_hook_), and a .part of a foreign
    // name. hook_.txt, with no number, is still removed.
    clear_mod_files(g.folders);
    for (const char* name : doomed) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const char* name : spared) EXPECT_TRUE(fs::exists(dir / name)) << name;
}

}  // namespace
}  // namespace wexhollow
