// Finding the game on a fake Steam tree: libraries from libraryfolders.vdf,
// the game folder, the user folder in the game's Proton prefix, and the
// command line's --root, --user and --modid over them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "engine/bridge/game_folders.hpp"
#include "engine/bridge/mod_files.hpp"
#include "support/process.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;

// Both are relative paths: kGame hangs under a library root, and kUser hangs under a library's
// compatdata prefix, which is named by the same number that standard_vdf lists in lib2's apps
// block.
const char* const kGame = "steamapps/common/KingdomComeDeliverance2";
const char* const kUser = "steamapps/compatdata/1771300/pfx/drive_c/users/steamuser/Saved Games/kingdomcome2";

// The same folder, however it is spelled (links, "..", a trailing "/").
::testing::AssertionResult same_folder(const fs::path& a, const fs::path& b) {
    // weakly_canonical resolves links and ".." in the part of the path that exists, so a path
    // reached through the ~/.steam/steam link compares equal to the real folder.
    if (fs::weakly_canonical(a) == fs::weakly_canonical(b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " is not " << b;
}

// Each test gets its own TempDir. HOME points into that TempDir for the test's length, so the
// searches under test see only the fake tree built here.
class FakeSteam : public ::testing::Test {
protected:
    void SetUp() override {
        // If HOME is unset, old_home_ stays empty and TearDown unsets HOME again rather than
        // setting it to an empty string.
        if (const char* home = std::getenv("HOME")) old_home_ = home;
        // The home folder itself is not created here: make_steam or the test must create it.
        setenv("HOME", home().c_str(), 1);
    }
    void TearDown() override {
        if (old_home_) setenv("HOME", old_home_->c_str(), 1);
        else unsetenv("HOME");
    }

    // The home folder lies inside dir_, so everything the tests make stays under the TempDir.
    fs::path home() const { return dir_ / "home"; }
    fs::path steam() const { return home() / ".local/share/Steam"; }

    // The usual layout: ~/.steam/steam is a link to ~/.local/share/Steam,
    // which lists itself and two more libraries.
    void make_steam(const std::string& vdf) {
        fs::create_directories(steam() / "steamapps");
        fs::create_directories(home() / ".steam");
        // This throws if ~/.steam/steam already exists, so each test calls make_steam at most
        // once. The link must follow the two create_directories calls, since its target and its
        // parent must already be there.
        fs::create_directory_symlink(steam(), home() / ".steam/steam");
        test::write_file(steam() / "steamapps/libraryfolders.vdf", vdf);
    }
    // This is the newer nested layout. Library 0 is steam() itself. Library 1 is lib2, written
    // with a trailing "/" and listing 1771300 in its apps. Library 2 is lib3, which has no apps
    // block.
    std::string standard_vdf() const {
        return "\"libraryfolders\"\n{\n"
               "\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam().string() + "\"\n\t\t\"label\"\t\t\"\"\n"
               "\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"1\"\n\t\t}\n\t}\n"
               "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + (dir_ / "lib2").string() + "/\"\n\t\t\"apps\"\n\t\t{\n"
               "\t\t\t\"1771300\"\t\t\"1\"\n\t\t}\n\t}\n"
               "\t\"2\"\n\t{\n\t\t\"path\"\t\t\"" + (dir_ / "lib3").string() + "\"\n\t}\n}\n";
    }

    // dir_ is the root under which home(), lib2, lib3 and the test's other folders are made.
    test::TempDir dir_;
    // old_home_ holds the caller's HOME so TearDown can restore it.
    std::optional<std::string> old_home_;
};

TEST_F(FakeSteam, FindsTheGameAndItsUserFolderInTheProtonPrefix) {
    make_steam(standard_vdf());
    // The game folder exists in both lib2 and lib3, and only lib3 has a kcd.log, yet the expected
    // root below is lib2's.
    fs::create_directories(dir_ / "lib2" / kGame);  // no kcd.log yet: still the game
    fs::create_directories(dir_ / "lib3" / kGame);
    test::write_file(dir_ / "lib3" / kGame / "kcd.log", "");
    // The prefix is made only in steam()'s compatdata.
    fs::create_directories(steam() / "steamapps/compatdata/1771300/pfx");

    std::vector<fs::path> libs = steam_library_roots();
    ASSERT_EQ(libs.size(), 3u);
    // The first root keeps the ~/.steam/steam spelling rather than the link's target, so EXPECT_EQ
    // compares it exactly. lib2 goes through same_folder because the vdf spells it with a trailing
    // "/".
    EXPECT_EQ(libs[0], home() / ".steam/steam");
    EXPECT_TRUE(same_folder(libs[1], dir_ / "lib2"));
    EXPECT_EQ(libs[2], dir_ / "lib3");

    GameFolders folders;
    EXPECT_TRUE(same_folder(folders.root, dir_ / "lib2" / kGame));
    // The prefix of the library where the game lies, though the game never ran.
    EXPECT_TRUE(same_folder(folders.user, dir_ / "lib2" / kUser));
    EXPECT_EQ(folders.mod_id, "wexhollow_names");
    EXPECT_EQ(game_log_path(folders), folders.root / "kcd.log");

    // The five candidate places for turn 1 are checked in order: user folder, root, root/Data, the
    // mod folder's Data, and the mod folder itself.
    ModPaths turns = turn_paths(folders, 1);
    EXPECT_EQ(turns[0], folders.user / "wexhollow/turn_1.txt");
    EXPECT_EQ(turns[1], folders.root / "wexhollow/turn_1.txt");
    EXPECT_EQ(turns[2], folders.root / "Data/wexhollow/turn_1.txt");
    EXPECT_EQ(turns[3], folders.root / "mods/wexhollow_names/Data/wexhollow/turn_1.txt");
    EXPECT_EQ(turns[4], folders.root / "mods/wexhollow_names/wexhollow/turn_1.txt");
}

TEST_F(FakeSteam, TheCommandLineWins) {
    make_steam(standard_vdf());
    fs::create_directories(dir_ / "lib2" / kGame);
    fs::create_directories(steam() / "steamapps/compatdata/1771300/pfx");

    struct Case {
        std::string root, user, mod_id;
        fs::path want_root, want_user;
        std::string want_mod_id;
    };
    // searched is what the search alone finds, so the case with empty options must reproduce it
    // unchanged.
    GameFolders searched;
    const Case cases[] = {
        {"", "", "", searched.root, searched.user, "wexhollow_names"},
        // Outside every library: the first library that has a prefix.
        {(dir_ / "copy").string(), "", "", dir_ / "copy", steam() / kUser, "wexhollow_names"},
        // Inside a library: that library's prefix.
        {(dir_ / "lib3" / kGame).string(), "", "", dir_ / "lib3" / kGame, dir_ / "lib3" / kUser, "wexhollow_names"},
        {(dir_ / "copy").string(), (dir_ / "me").string(), "my_mod", dir_ / "copy", dir_ / "me", "my_mod"},
        {"", (dir_ / "me").string(), "", searched.root, dir_ / "me", "wexhollow_names"},
    };
    // Each case starts from a fresh search, so no case sees the options of the one before.
    for (const Case& c : cases) {
        GameFolders folders;
        apply_folder_options(folders, c.root, c.user, c.mod_id);
        // Streaming c.root tags a failure with the case it came from.
        EXPECT_EQ(folders.root, c.want_root) << c.root;
        EXPECT_TRUE(same_folder(folders.user, c.want_user)) << c.root;
        EXPECT_EQ(folders.mod_id, c.want_mod_id) << c.root;
    }
}

TEST_F(FakeSteam, ModIdMustBeOneFolderName) {
    // The bad names cover both separators, "." and "..", a relative climb, nested names and an
    // absolute path.
    for (const char* bad : {"/", "\\", ".", "..", "../up", "a/b", "a\\b", "/abs"}) {
        EXPECT_THROW(check_mod_id(bad), std::runtime_error) << bad;
        GameFolders folders;
        // folders.root is set first so the test can show that a rejected mod id leaves every field
        // as it was, even when a new root is given.
        folders.root = "/kept";
        EXPECT_THROW(apply_folder_options(folders, "/other", "", bad), std::runtime_error) << bad;
        EXPECT_EQ(folders.root, "/kept");
    }
    // Dots inside or across a whole name, spaces and the empty string pass. An empty id leaves the
    // default, as the first case of TheCommandLineWins shows.
    for (const char* good : {"", "wexhollow_names", "my.mod", "...", "a b"}) EXPECT_NO_THROW(check_mod_id(good)) << good;
}

TEST_F(FakeSteam, WithoutSteamEverySearchIsEmpty) {
    fs::create_directories(home());
    GameFolders folders;
    EXPECT_TRUE(folders.root.empty());
    EXPECT_TRUE(folders.user.empty());
    // With an empty root, empty / "kcd.log" leaves a bare relative "kcd.log".
    EXPECT_EQ(game_log_path(folders), fs::path("kcd.log"));

    // The searches with HOME unset must return empty rather than throw. TearDown puts HOME back.
    unsetenv("HOME");
    EXPECT_TRUE(steam_library_roots().empty());
    EXPECT_TRUE(find_game_root().empty());
    EXPECT_TRUE(find_user_dir(dir_ / "lib2" / kGame).empty());
}

TEST_F(FakeSteam, AFileInPlaceOfTheUserFolderGivesNone) {
    make_steam(standard_vdf());
    fs::create_directories(dir_ / "lib2" / kGame);
    fs::path user = dir_ / "lib2" / kUser;
    fs::create_directories(user.parent_path());
    // A regular file sits exactly where the user folder would be.
    test::write_file(user, "not a folder");
    EXPECT_TRUE(find_user_dir().empty());
    fs::remove(user);
    fs::create_directory(user);
    // Once the file is replaced by a folder, the same search finds it.
    EXPECT_TRUE(same_folder(find_user_dir(), dir_ / "lib2" / kUser));
}

TEST_F(FakeSteam, OlderLibraryFileAndTwoSteamFolders) {
    // No link between the two Steam folders; the older file layout with
    // comments and escaped quotes, listing a library twice by two names.
    fs::create_directories(steam() / "steamapps");
    // Here ~/.steam/steam is a real folder rather than a link, so it and steam() come back as two
    // separate roots.
    fs::create_directories(home() / ".steam/steam/steamapps");
    fs::create_directories(dir_ / "lib\"q");
    // The file has a // comment line, a capitalised top key, a non-numeric TimeNextStatsReport
    // entry and flat path strings. Its quote in the folder name is escaped with a backslash. Its
    // two entries name one folder, which yields a single plainly spelled root.
    test::write_file(steam() / "steamapps/libraryfolders.vdf",
                     "// written by Steam\n\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1\"\n"
                     "\t\"1\"\t\t\"" + (dir_ / "lib\\\"q").string() + "\"\n"
                     "\t\"2\"\t\t\"" + (dir_ / "x/../lib\\\"q").string() + "\"\n}\n");
    std::vector<fs::path> libs = steam_library_roots();
    ASSERT_EQ(libs.size(), 3u);
    EXPECT_EQ(libs[0], home() / ".steam/steam");
    EXPECT_EQ(libs[1], steam());
    EXPECT_EQ(libs[2], dir_ / "lib\"q");
}

}  // namespace
}  // namespace wexhollow
