// The page's uninstall, log view and open calls, and the one-shot engine
// runs of the API test and the voice preview.
#include <gtest/gtest.h>

#include <mutex>

#include "app/engine/llm/scripted_server.hpp"
#include "gui/controller.hpp"
#include "platform/shell.hpp"
#include "support/build_folders.h"
#include "support/child_scripts.hpp"
#include "support/controller_parts.hpp"
#include "support/file_with_folders.hpp"
#include "support/scoped_env.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file_with_folders;
using Json = nlohmann::json;
using namespace std::chrono_literals;

using test::ok_answer;

// The uninstall with a script for the uninstaller, named by the entry file.
class Uninstall : public ::testing::Test, protected test::ControllerFixture {
protected:
    // The entry file names remove-me.sh, which records its arguments into dir/uninstaller-args.
    // The stored key sk-stored lets tests see whether the uninstall clears it.
    Uninstall() {
        test::write_script(paths.root / "remove-me.sh", test::record_arguments((dir / "uninstaller-args").string()));
        write_file_with_folders(paths.root / "uninstall-entry.txt", (paths.root / "remove-me.sh").string() + "\n");
        keys->key = "sk-stored";
    }
    // Uses the real uninstaller lookup and detached start. With window set, quit and
    // release_instance append to events; without it they stay as parts() made them.
    Controller::Parts uninstall_parts(bool window = true) {
        auto p = parts();
        p.find_uninstaller = [root = paths.root] { return platform::find_uninstaller(root); };
        p.start = [](const platform::Command& c, std::string* e) { return platform::start_detached(c, e); };
        if (window) {
            p.quit = [this] { note("quit"); };
            p.release_instance = [this] { note("release"); };
        }
        return p;
    }
    std::vector<std::string> uninstaller_args() {
        // The detached script writes its file on its own schedule, so this waits up to 3 s. After
        // a timeout it returns whatever lines the file holds.
        test::wait_until([&] { return !read_file(dir / "uninstaller-args").empty(); }, 3000ms);
        return test::lines_of(read_file(dir / "uninstaller-args"));
    }
    bool quitted() {
        // True once the last recorded event is quit, within 5 s.
        return test::wait_until([&] { return seen().size() > 0 && seen().back() == "quit"; }, 5000ms);
    }
    void note(const char* event) {
        // Every access to events holds events_mutex, so seen() can poll while the controller's
        // callbacks append.
        std::lock_guard lock(events_mutex);
        events.push_back(event);
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(events_mutex);
        return events;
    }
    void forget() {
        std::lock_guard lock(events_mutex);
        events.clear();
    }
    // The check finds the report, then an uninstall that keeps the mod runs to its end.
    void uninstall_after_check(const Json& report) {
        // The stub engine answers the check with this report, which tells the uninstall which
        // folders to clean.
        stub.set("where", report.dump());
        Controller c(uninstall_parts());
        c.run_check(false);
        ASSERT_TRUE(checked(c));
        // Events from the check are cleared, so quitted() waits for the uninstall's own quit.
        forget();
        EXPECT_EQ(c.call("uninstall", Json({{"remove_mod", false}})), ok_answer);
        // A failed ASSERT here returns only from this helper; callers check HasFatalFailure
        // afterwards.
        ASSERT_TRUE(quitted());
    }
    std::mutex events_mutex;
    // Holds "release" and "quit" in the order the callbacks ran.
    std::vector<std::string> events;
};

// Without the entry file there is no uninstaller. That error comes before remove_mod is checked,
// so a bad value gets the same answer as no value.
TEST_F(Uninstall, WithoutAnUninstallerNothingStops) {
    fs::remove(paths.root / "uninstall-entry.txt");
    write_file_with_folders(paths.config, "launch_game = off\n");
    Controller c(uninstall_parts());
    c.run_check(true);
    ASSERT_TRUE(engine_in(c, "running"));
    for (const Json& args : {Json::object(), Json({{"remove_mod", "yes"}})})
        EXPECT_EQ(c.call("uninstall", args),
                  Json({{"error", "This copy of Wexhollow was not put here by its installer, so there is no "
                                  "uninstaller to run. Delete its folder to remove it."},
                        {"ok", false}}));
    // A short wait lets any wrongful stop show before the engine and the key are checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(c.running());
    EXPECT_EQ(keys->key, "sk-stored");
}

// A bad remove_mod is refused while the engine keeps running. With true, the engine is told to
// quit, the instance is released before the window quits, the key is cleared, and only the mod's
// own folder goes.
TEST_F(Uninstall, StopsRemovesTheKeyAndTheModAndStartsTheUninstaller) {
    const fs::path game = dir / "game";
    // The manifest makes mods/wexhollow_names a real folder to remove.
    write_file_with_folders(game / "mods/wexhollow_names/mod.manifest", "m");
    write_file_with_folders(paths.config, "launch_game = off\nroot = " + game.string() + "\n");
    stub.set("where", test::StubEngine::where_report(true, "", game.string()));
    Controller c(uninstall_parts());
    c.run_check(true);
    ASSERT_TRUE(engine_in(c, "running"));
    EXPECT_EQ(c.call("uninstall", Json({{"remove_mod", 12}})),
              Json({{"error", "The page sent a bad value for remove_mod."}, {"ok", false}}));
    EXPECT_TRUE(c.running());
    EXPECT_EQ(c.call("uninstall", Json({{"remove_mod", true}})), ok_answer);
    ASSERT_TRUE(quitted());
    EXPECT_EQ(seen(), (std::vector<std::string>{"release", "quit"}));
    EXPECT_FALSE(c.running());
    EXPECT_EQ(stub.get("quits"), "quit\n");
    EXPECT_EQ(keys->key, "");
    EXPECT_FALSE(fs::exists(game / "mods/wexhollow_names"));
    EXPECT_TRUE(fs::exists(game / "mods"));
    // The uninstaller gets /SILENT and a log path in the fixture's temp folder.
    EXPECT_EQ(uninstaller_args(),
              (std::vector<std::string>{"/SILENT", "/LOG=" + (dir / "temp").string() + "/wexhollow-uninstall.log"}));
    const std::string log = read_file(paths.launcher_log);
    EXPECT_NE(log.find("  removed the mod from " + (game / "mods/wexhollow_names").string() + "\n"), std::string::npos);
    // Once the uninstaller has started, no task is shown.
    EXPECT_EQ(c.state_json()["task"]["kind"], "");
}

// The mod's place may hold a link, a dangling link, nothing, a plain file or a folder. Only the
// removal of a link to a folder is logged, and a folder stays when remove_mod is false.
TEST_F(Uninstall, WhatStandsAtTheModsPlace) {
    const fs::path game = dir / "game";
    const fs::path mod = game / "mods" / "wexhollow_names";
    struct Case {
        const char* name;
        std::function<void()> make;
        bool remove_mod;
        bool logged;
    };
    // In the dangling case, the comma operator runs create_directories and then create_symlink in
    // one expression.
    const Case cases[] = {
        {"a link to a folder",
         [&] {
             write_file_with_folders(dir / "real-mod/keep.lua", "k");
             fs::create_directories(game / "mods");
             fs::create_directory_symlink(dir / "real-mod", mod);
         },
         true, true},
        {"a dangling link", [&] { fs::create_directories(game / "mods"), fs::create_symlink(dir / "nowhere", mod); },
         true, false},
        {"no folder", [&] { fs::create_directories(game / "mods"); }, true, false},
        {"a file", [&] { write_file_with_folders(mod, "x"); }, true, false},
        {"not asked", [&] { write_file_with_folders(mod / "a.lua", "a"); }, false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts with no game folder and no launcher log.
        fs::remove_all(game);
        fs::remove(paths.launcher_log);
        k.make();
        // No check runs here, so the config's root is where the mod is looked for.
        write_file_with_folders(paths.config, "root = " + game.string() + "\n");
        Controller c(uninstall_parts());
        forget();
        EXPECT_EQ(c.call("uninstall", Json({{"remove_mod", k.remove_mod}})), ok_answer);
        ASSERT_TRUE(quitted());
        const std::string log = read_file(paths.launcher_log);
        EXPECT_EQ(log.find("removed the mod") != std::string::npos, k.logged) << log;
        if (std::string(k.name) == "a link to a folder") {
            // symlink_status looks at the link itself, so this checks that the link is gone while
            // the file behind it stays.
            EXPECT_FALSE(fs::exists(fs::symlink_status(mod)));
            EXPECT_EQ(read_file(dir / "real-mod/keep.lua"), "k");
        }
        if (std::string(k.name) == "not asked") {
            EXPECT_TRUE(fs::exists(mod / "a.lua"));
        }
    }
    // No game folder known at all: nothing is said about the mod.
    fs::remove(paths.config);
    fs::remove(paths.launcher_log);
    // With no config and a check that found no game, nothing at all is logged about the mod.
    stub.set("where", test::StubEngine::where_report(false, ""));
    Controller c(uninstall_parts());
    forget();
    EXPECT_EQ(c.call("uninstall", Json({{"remove_mod", true}})), ok_answer);
    ASSERT_TRUE(quitted());
    EXPECT_EQ(read_file(paths.launcher_log).find("the mod"), std::string::npos);
}

// The five folders the last check named: the engine's files go, and each
// wexhollow/ folder they leave empty; a file of the player's, a link and
// what stands behind a link stay.
TEST_F(Uninstall, TakesTheEnginesFilesOutOfTheModsFolders) {
    // Each of the five folders gets all eight engine files; game/Data/wexhollow is then swapped
    // for a link to another folder.
    const fs::path game = dir / "game", user = dir / "user", elsewhere = dir / "elsewhere";
    const std::vector<fs::path> folders = {user / "wexhollow", game / "wexhollow", game / "Data/wexhollow",
                                           game / "mods/wexhollow_names/Data/wexhollow",
                                           game / "mods/wexhollow_names/wexhollow"};
    // The names that count as the engine's here: a prefix, digits and an extension, some also with
    // .part.
    const std::vector<std::string> engine_files = {"turn_1.txt", "turn_244.xml", "turn_7.lua", "hook_3.txt",
                                                   "alive_5913.txt", "lip_4_1.txt", "turn_2.txt.part",
                                                   "hook_9.txt.part"};
    for (const fs::path& folder : folders)
        for (const auto& name : engine_files) write_file_with_folders(folder / name, "engine");
    // Names the engine never writes, and a file of the player's own.
    for (const char* name : {"turn_01.txt", "turn_.txt", "hook_3.json", "notes.txt"})
        write_file_with_folders(game / "wexhollow" / name, "mine");
    // A link by an engine file's name, and a folder that is a link.
    write_file_with_folders(elsewhere / "target.txt", "kept");
    write_file_with_folders(elsewhere / "linked/turn_1.txt", "kept");
    // turn_3.txt has an engine file's form but is a link, so it and its target stay.
    fs::create_symlink(elsewhere / "target.txt", user / "wexhollow" / "turn_3.txt");
    fs::remove_all(game / "Data/wexhollow");
    // A folder that is a link is left alone, along with everything behind it.
    fs::create_directory_symlink(elsewhere / "linked", game / "Data/wexhollow");

    Json listed = Json::array();
    for (const fs::path& folder : folders) listed.push_back(folder.string());
    // The relative entry is skipped, so its file stays even though it has an engine name.
    listed.push_back("relative/wexhollow");
    write_file_with_folders(game / "relative/wexhollow/turn_1.txt", "engine");
    write_file_with_folders(paths.config, "root = " + game.string() + "\n");
    uninstall_after_check(
        Json({{"ready", true}, {"game_root", game.string()}, {"items", Json::array()}, {"mod_folders", listed}}));
    // Ends the test if the helper's ASSERT failed.
    if (HasFatalFailure()) return;

    // folders[3] and [4] held only engine files, so they go, and so does mods/wexhollow_names
    // above them.
    for (const fs::path& folder : {folders[3], folders[4]}) EXPECT_FALSE(fs::exists(fs::symlink_status(folder))) << folder;
    // With no mod installed, the folders the engine made on the way go too;
    // the game's mods/ stays.
    EXPECT_FALSE(fs::exists(game / "mods/wexhollow_names"));
    EXPECT_TRUE(fs::is_directory(game / "mods"));
    std::vector<std::string> left;
    // The user's folder keeps the link. The game's folder keeps the four names that do not match:
    // one with a leading zero, one with no number, one with another extension, and a plain file.
    for (const fs::path& folder : {folders[0], folders[1]})
        for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"hook_3.json", "notes.txt", "turn_.txt", "turn_01.txt", "turn_3.txt"}));
    EXPECT_EQ(read_file(elsewhere / "target.txt"), "kept");
    EXPECT_EQ(read_file(elsewhere / "linked/turn_1.txt"), "kept");
    EXPECT_TRUE(fs::is_symlink(game / "Data/wexhollow"));
    EXPECT_EQ(read_file(game / "relative/wexhollow/turn_1.txt"), "engine");
    const std::string log = read_file(paths.launcher_log);
    // Only a folder that was emptied gets ", and the folder" in the log.
    EXPECT_NE(log.find("removed 8 file(s) of the engine from " + folders[4].string() + ", and the folder"),
              std::string::npos)
        << log;
    // Data, left empty between the removed folder and mods/wexhollow_names, is logged as made by
    // the engine.
    EXPECT_NE(log.find("removed the empty folder " + (game / "mods/wexhollow_names/Data").string() +
                       " that the engine made\n"),
              std::string::npos)
        << log;
}

// The state cache the last check named: its own files go, and the folder
// once they leave it empty; a file of the player's, a link by a state's
// name, and a relative folder stay.
TEST_F(Uninstall, TakesTheStateCacheOut) {
    // emptied holds only cache files, shared also holds the player's files, and elsewhere holds a
    // link's target.
    const fs::path emptied = dir / "install/state-cache", shared = dir / "shared", elsewhere = dir / "elsewhere";
    // A current state name: a number, 64 c's, 16 e's and .state.
    const std::string state = "480-" + std::string(64, 'c') + "-" + std::string(16, 'e') + ".state";
    // The first version's names, without the identity's hash, too.
    const std::string first_version = "12-" + std::string(64, '0') + ".state";
    // Each state name also appears followed by a number and .part, or by a number alone.
    const std::vector<std::string> cache_files = {state, first_version, state + ".4242.part", state + ".4242",
                                                  first_version + ".77.part"};
    for (const fs::path& folder : {emptied, shared})
        for (const auto& name : cache_files) write_file_with_folders(folder / name, "state");
    // These stay: a plain file, a hash one character short, and a .part with no number before it.
    for (const std::string& name : {std::string("notes.txt"), "480-" + std::string(63, 'c') + ".state", state + ".part"})
        write_file_with_folders(shared / name, "mine");
    write_file_with_folders(elsewhere / "target.state", "kept");
    // A link with a state's name stays, and so does its target.
    fs::create_symlink(elsewhere / "target.state", shared / ("7-" + std::string(64, 'd') + ".state"));
    write_file_with_folders(dir / "relative-cache" / state, "state");
    // game_root is empty, so only the cache folders are cleaned; the relative one is skipped.
    uninstall_after_check(Json({{"ready", true}, {"game_root", ""}, {"items", Json::array()},
                                {"cache_folders", Json::array({emptied.string(), shared.string(), "relative-cache"})}}));
    if (HasFatalFailure()) return;

    EXPECT_FALSE(fs::exists(fs::symlink_status(emptied)));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(shared)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"480-" + std::string(63, 'c') + ".state", state + ".part",
                                              "7-" + std::string(64, 'd') + ".state", "notes.txt"}));
    EXPECT_EQ(read_file(elsewhere / "target.state"), "kept");
    EXPECT_EQ(read_file(dir / "relative-cache" / state), "state");
    const std::string log = read_file(paths.launcher_log);
    // Each folder logs five removed files; only the emptied one adds ", and the folder".
    EXPECT_NE(log.find("removed 5 file(s) of the state cache from " + emptied.string() + ", and the folder"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("removed 5 file(s) of the state cache from " + shared.string() + "\n"), std::string::npos)
        << log;
}

// An uninstaller that cannot start ends the task with the start error, which is also logged in
// lower case. By then the key is cleared and the instance released, but no quit follows. A second
// uninstaller started without a window does run.
TEST_F(Uninstall, AnUninstallerThatWillNotStartAndOneWithoutAWindow) {
    // A text file without execute bits cannot be started.
    write_file_with_folders(paths.root / "remove-me.sh", "not a program");
    ::chmod((paths.root / "remove-me.sh").c_str(), 0644);
    {
        Controller c(uninstall_parts());
        EXPECT_EQ(c.call("uninstall", Json::object()), ok_answer);
        // The task shows as running first; on a loaded machine it may still be.
        ASSERT_TRUE(test::wait_until(
            [&] {
                const Json task = c.state_json()["task"];
                return task["kind"] == "uninstall" && task["running"] == false;
            },
            5000ms));
        const Json task = c.state_json()["task"];
        EXPECT_EQ(task["title"], "Removing Wexhollow");
        const std::string error = task["error"];
        // ASSERT, because the log check below takes a substring of this error.
        ASSERT_TRUE(error.starts_with("The uninstaller would not start: could not start remove-me.sh")) << error;
        EXPECT_NE(read_file(paths.launcher_log).find("  the uninstaller would not start: " +
                                                     error.substr(std::string("The uninstaller would not start: ").size())),
                  std::string::npos);
        // Clearing the key and the release happen before the start is tried; no quit is recorded.
        EXPECT_EQ(keys->key, "");
        EXPECT_EQ(seen(), (std::vector<std::string>{"release"}));
    }
    test::write_script(paths.root / "remove-me.sh",
                       "printf started > '" + (dir / "uninstaller-args").string() + "'");
    // Without a window no quit or release is recorded, and the uninstaller still runs.
    Controller c(uninstall_parts(false));
    EXPECT_EQ(c.call("uninstall", Json::object()), ok_answer);
    EXPECT_EQ(uninstaller_args(), std::vector<std::string>{"started"});
    // Nothing quits this Controller, so the test shuts it down itself.
    c.shutdown();
}

// The log view reads fixture files.
class ReadLog : public ::testing::Test, protected test::ControllerFixture {
protected:
    // Sends readLog. A missing which, or any value other than exactly "launcher", reads the app
    // log.
    Json read(Controller& c, Json args) { return c.call("readLog", args); }
};

// readLog returns a piece of a log, the offset to ask from next, and reset, which tells the page
// to drop what it shows. From past the end, or with no usable from, it starts over. A file longer
// than 98304 bytes is read from its last 98304, dropping bytes up to and including the first line
// feed there.
TEST_F(ReadLog, PiecesOfTheTwoLogs) {
    Controller c(parts());
    const std::string app_log = paths.app_log.string();
    // With no log yet, the answer is an empty text, next 0 and reset.
    EXPECT_EQ(read(c, Json::object()), Json({{"text", ""}, {"next", 0}, {"reset", true}, {"file", app_log}}));

    fs::create_directories(paths.logs);
    std::string lines;
    while (lines.size() < 200000) lines += "line " + std::to_string(lines.size()) + "\n";
    lines.resize(200000);
    lines.back() = '\n';
    struct Case {
        const char* name;
        std::string content;
        Json args;
        std::string text;
        int64_t next;
        bool reset;
    };
    const std::string small = "first\nsecond\n";
    // The window starts at 200000 − 98304 = 101696, and the partial line found there is dropped.
    const size_t start = 200000 - 98304;
    const std::string tail = lines.substr(start);
    // A file of exactly 98304 bytes is read whole. 150000 bytes with no line feed give an empty
    // text, with next at the end. A from of 1.5 counts as none, and which 3 reads the app log. An
    // unfinished UTF-8 sequence at the end is held back, and next stops before it.
    const Case cases[] = {
        {"from equal to the size", small, {{"from", 13}}, "", 13, false},
        {"from above the size", small, {{"from", 50}}, small, 13, true},
        {"a small log from the start", small, {{"from", -1}}, small, 13, true},
        {"98304 bytes from the start", std::string(98303, 'a') + "\n", Json::object(), std::string(98303, 'a') + "\n",
         98304, true},
        {"200000 bytes", lines, {{"from", -1}}, tail.substr(tail.find('\n') + 1), 200000, true},
        {"a tail with no line feed", std::string(150000, 'b'), Json::object(), "", 150000, true},
        {"a continuation", small, {{"from", 6}}, "second\n", 13, false},
        {"a character cut at the end", "ab\xE2\x82", {{"from", 0}}, "ab", 2, false},
        {"a four-byte character cut", "ab\xF0\x9F\x98", {{"from", 0}}, "ab", 2, false},
        {"a whole character", "ab\xE2\x82\xAC", {{"from", 0}}, "ab\xE2\x82\xAC", 5, false},
        {"from that is not an integer", small, {{"from", 1.5}, {"which", 3}}, small, 13, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        write_file_with_folders(paths.app_log, k.content);
        EXPECT_EQ(read(c, k.args), Json({{"text", k.text}, {"next", k.next}, {"reset", k.reset}, {"file", app_log}}));
    }
    // A start that falls just after a line feed still drops that whole line.
    std::string aligned = std::string(1999, 'x') + "\n" + std::string(98301, 'y') + "\nz\n";
    // 2000 bytes of x's and their line feed come first, then 98302 of y's with theirs, then "z\n":
    // 100304 bytes in all. So the window starts at byte 2000, right after the first line feed, and
    // the y line is still dropped.
    write_file_with_folders(paths.app_log, aligned);
    EXPECT_EQ(read(c, Json::object())["text"], "z\n");
    // The held-back byte comes with the next call once the character is whole.
    write_file_with_folders(paths.app_log, "ab\xE2\x82");
    // next stops at 2, before the two bytes of the unfinished sequence.
    EXPECT_EQ(read(c, {{"from", 0}})["next"], 2);
    write_file_with_folders(paths.app_log, "ab\xE2\x82\xAC!");
    // Asked from 2, the finished three-byte sequence and the new byte come together, with next at
    // 6.
    EXPECT_EQ(read(c, {{"from", 2}}), Json({{"text", "\xE2\x82\xAC!"}, {"next", 6}, {"reset", false}, {"file", app_log}}));

    // 1 MiB after the offset comes a piece of 262144 bytes at a time.
    write_file_with_folders(paths.app_log, std::string(1048576, 'c'));
    // Four calls walk the 1048576-byte file, and each next lies 262144 bytes further on.
    int64_t from = 0;
    for (int k = 1; k <= 4; ++k) {
        const Json piece = read(c, {{"from", from}});
        EXPECT_EQ(piece["text"].get<std::string>().size(), 262144u);
        from = piece["next"];
        EXPECT_EQ(from, 262144 * k);
    }

    write_file_with_folders(paths.launcher_log, "launcher\n");
    write_file_with_folders(paths.app_log, "engine\n");
    // which is case sensitive: "LAUNCHER", "" and "app" all read the app log.
    for (const Json& which : {Json("launcher"), Json("app"), Json(""), Json("LAUNCHER")}) {
        const bool launcher = which == "launcher";
        const Json got = read(c, {{"which", which}, {"from", 0}});
        EXPECT_EQ(got["text"], launcher ? "launcher\n" : "engine\n") << which;
        EXPECT_EQ(got["file"], launcher ? paths.launcher_log.string() : app_log);
    }
}

// Opening places with the stand-in xdg-open.
class OpenCall : public ::testing::Test, protected test::ControllerFixture {};

// Upper-case or missing names, and "task" with no task, give "nothing to open"; a non-string name
// is a bad value.
TEST_F(OpenCall, ThePlacesAndTheirFallbacks) {
    auto p = parts();
    p.open = [](const std::string& target) { return platform::open_with_shell(target); };
    fs::create_directories(paths.logs);
    write_file_with_folders(paths.root / "README.md", "r");
    write_file_with_folders(paths.root / "LICENSES/README.txt", "l");
    write_file_with_folders(paths.root / "installer/LICENSES/README.txt", "i");
    Controller c(std::move(p));
    const Json nothing = {{"error", "There is nothing to open."}, {"ok", false}};
    EXPECT_EQ(c.call("open", {{"what", "LOGS"}}), nothing);
    EXPECT_EQ(c.call("open", Json::object()), nothing);
    EXPECT_EQ(c.call("open", {{"what", "task"}}), nothing);
    EXPECT_EQ(c.call("open", {{"what", 3}}), Json({{"error", "The page sent a bad value for what."}, {"ok", false}}));
    EXPECT_EQ(c.call("open", {{"what", "logs"}}), ok_answer);
    EXPECT_EQ(c.call("open", {{"what", "readme"}}), ok_answer);
    // licences opens LICENSES/README.txt in the root, not the installer's copy.
    EXPECT_EQ(c.call("open", {{"what", "licences"}}), ok_answer);
    EXPECT_EQ(c.call("open", {{"what", "home"}}), ok_answer);
    // The opener receives one target per line, in call order.
    EXPECT_EQ(opener.given_text(), paths.logs.string() + "\n" + (paths.root / "README.md").string() + "\n" +
                                       (paths.root / "LICENSES/README.txt").string() + "\n" + paths.root.string() +
                                       "\n");
    fs::remove(paths.root / "README.md");
    // Without README.md, readme has nothing to open.
    EXPECT_EQ(c.call("open", {{"what", "readme"}}), nothing);
    // A place that is gone: the opener refuses it.
    write_file_with_folders(paths.config, "root = " + (dir / "no-game").string() + "\n");
    auto q = parts();
    q.open = [](const std::string& target) { return platform::open_with_shell(target); };
    Controller d(std::move(q));
    // A game folder that does not exist is still passed to the opener, and its refusal gives ok
    // false with no error text.
    EXPECT_EQ(d.call("open", {{"what", "game"}}), Json({{"ok", false}}));
    EXPECT_TRUE(opener.given_text().ends_with((dir / "no-game").string() + "\n"));
}

// The one-shot runs of the real engine.
class EngineTrials : public ::testing::Test, protected test::ControllerFixture {
protected:
    // Sanitizer builds have no wexhollow_app in the build folder, so the tests that need it skip.
    static bool no_engine() { return !fs::exists(fs::path(build_bin_dir()) / "wexhollow_app"); }
    Controller::Parts real_engine() {
        auto p = parts();
        // Points the app path at the build's bin folder, so the real engine runs.
        p.paths = Paths::at(paths.root, build_bin_dir());
        return p;
    }
    // "(none)" marks a request without an Authorization header.
    static std::string authorization(const test::SeenRequest& r) {
        auto it = r.headers.find("Authorization");
        return it == r.headers.end() ? "(none)" : it->second;
    }
};

// Three API tests run against a streaming loopback server. A typed key is trimmed and used, a
// missing key falls back to the stored one, and an empty key sends no header. The key reaches the
// engine only through WEXHOLLOW_API_KEY.
TEST_F(EngineTrials, TheApiTestPassesTheEnginesReportAndTheKeyOnlyInItsEnvironment) {
    if (no_engine()) GTEST_SKIP() << "a sanitizer build has no engine";
    test::ScriptedServer server;
    // The server streams one chunk with "ready" and then [DONE].
    server.on("/v1/chat/completions",
              {test::ScriptedServer::chunks({"data: {\"choices\":[{\"delta\":{\"content\":\"ready\"},"
                                             "\"finish_reason\":\"stop\"}]}\n\n",
                                             "data: [DONE]\n\n"})});
    keys->key = "sk-stored";
    std::vector<platform::Command> commands;
    auto p = real_engine();
    // Records each command, then runs it for real.
    p.run = [&](const platform::Command& cmd, int64_t limit, const std::function<bool()>& cancel) {
        commands.push_back(cmd);
        return platform::run_command(cmd, limit, cancel);
    };
    Controller c(std::move(p));
    const Json form = {{"api_url", server.url("/v1")}, {"api_model", "m"}, {"api", false}};
    Json with_key = form;
    with_key["key"] = "  sk-typed \t";
    Json empty_key = form;
    empty_key["key"] = "";
    for (const Json& args : {with_key, form, empty_key}) {
        const Json answer = c.call("testApi", args);
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        EXPECT_EQ(answer["model"], "m at 127.0.0.1 (API)");
        EXPECT_EQ(answer["reply"], "ready");
        EXPECT_TRUE(answer["seconds"].is_number());
        EXPECT_EQ(answer["reasons"], false);
    }
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(authorization(seen[0]), "Bearer sk-typed");
    EXPECT_EQ(authorization(seen[1]), "Bearer sk-stored");
    EXPECT_EQ(authorization(seen[2]), "(none)");
    ASSERT_EQ(commands.size(), 3u);
    // The arguments carry the address and the model but never the key.
    EXPECT_EQ(commands[0].args, (std::vector<std::string>{"--api-test", "--json", "--api-url", server.url("/v1"),
                                                          "--api-model", "m"}));
    EXPECT_EQ(commands[0].folder, paths.root);
    // The first run's environment holds the trimmed key and an empty extra.
    EXPECT_EQ(commands[0].env,
              (std::vector<std::pair<std::string, std::string>>{{"WEXHOLLOW_API_KEY", "sk-typed"},
                                                               {"WEXHOLLOW_API_EXTRA", ""}}));
}

TEST_F(EngineTrials, TheApiTestsOtherAnswers) {
    struct Case {
        const char* name;
        Json args;
        std::string output;  // what the scripted run prints
        bool started, finished;
        int exit;
        Json answer;
        bool runs;
    };
    const Json form = {{"api_url", "https://api.example.com/v1"}, {"api_model", "m"}};
    // Copies the form and overwrites the members given.
    auto with = [&](Json extra) {
        Json a = form;
        a.update(extra);
        return a;
    };
    // A refusal report that the test expects to reach the page unchanged.
    const std::string report = R"({"ok": false, "error": "no", "status": 401, "kind": 2})";
    const Case cases[] = {
        {"no address", with({{"api_url", ""}}), "", true, true, 0, {{"error", "Enter the API's address."}, {"ok", false}}, false},
        {"another scheme", with({{"api_url", "ftp://x"}}), "", true, true, 0,
         {{"error", "The API's address should start with https://"}, {"ok", false}}, false},
        {"plain http", with({{"api_url", "http://127.0.0.1:9/v1"}}), R"({"ok": true})", true, true, 0, {{"ok", true}}, true},
        {"no model", with({{"api_model", ""}}), "", true, true, 0,
         {{"error", "Enter the name of the model to ask for."}, {"ok", false}}, false},
        {"extra as an array", with({{"api_extra", "[1]"}}), "", true, true, 0,
         {{"error", "The extra request JSON should be a JSON object, like {\"reasoning_effort\": \"low\"}."},
          {"ok", false}},
         false},
        {"not started", form, "", false, false, -1,
         {{"error", "The Wexhollow app could not be started: could not start wexhollow_app: gone"}, {"ok", false}}, true},
        {"no object", form, "-- asking\nthe end\n", true, true, 0,
         {{"error", "The test gave no answer. the end"}, {"ok", false}}, true},
        {"no ok member", form, "{\"model\": \"m\"}\n", true, true, 0,
         {{"error", "The test gave no answer. {\"model\": \"m\"}"}, {"ok", false}}, true},
        {"nothing printed", form, "", true, true, 1, {{"error", "The test gave no answer. "}, {"ok", false}}, true},
        {"a refusal with exit 1", form, "-- asking\n" + report + "\n", true, true, 1, Json::parse(report), true},
        {"past the limit, half a report", form, "{\"ok\": ", true, false, -1,
         {{"error", "The API did not answer in time."}, {"ok", false}}, true},
        {"past the limit, a whole report", form, report, true, false, -1, Json::parse(report), true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        int runs = 0;
        int64_t limit = 0;
        auto p = parts();
        p.run = [&](const platform::Command&, int64_t l, const std::function<bool()>&) {
            ++runs;
            limit = l;
            platform::Ran r;
            r.started = k.started;
            r.finished = k.finished;
            r.exit = k.exit;
            r.output = k.output;
            r.error = k.started ? "" : "could not start wexhollow_app: gone";
            return r;
        };
        Controller c(std::move(p));
        EXPECT_EQ(c.call("testApi", k.args), k.answer);
        // Validation failures never run the engine; every other case runs it once, with a limit of
        // 150000.
        EXPECT_EQ(runs, k.runs ? 1 : 0);
        if (k.runs) {
            EXPECT_EQ(limit, 150000);
        }
    }
    // Without the app file, both calls refuse before running anything.
    fs::remove(paths.app);
    Controller c(parts());
    EXPECT_EQ(c.call("testApi", form),
              Json({{"error", "The Wexhollow app is missing, so nothing can be asked."}, {"ok", false}}));
    EXPECT_EQ(c.call("previewVoice", Json::object()),
              Json({{"error", "The Wexhollow app is missing, so the voice cannot be played."}, {"ok", false}}));
}

// A missing, blank or non-string voice falls back to orwick. A name is trimmed and may hold
// non-ASCII bytes, but "..", a slash, a backslash or a tab refuses it with nothing run. Exit 1
// adds the output's last line to the error, and an unfinished run reports that it took too long.
TEST_F(EngineTrials, TheVoicePreview) {
    struct Case {
        Json args;
        std::string actor;  // "" when nothing may run
        bool finished;
        int exit;
        std::string output;
        Json answer;
    };
    const Json refused = {{"error", "The voice name is not valid."}, {"ok", false}};
    const Case cases[] = {
        {Json::object(), "orwick", true, 0, "", ok_answer},
        {{{"voice", "   "}}, "orwick", true, 0, "", ok_answer},
        {{{"voice", 7}}, "orwick", true, 0, "", ok_answer},
        {{{"voice", " sofie "}}, "sofie", true, 0, "", ok_answer},
        {{{"voice", "M\xC3\xA4rta"}}, "M\xC3\xA4rta", true, 0, "", ok_answer},
        {{{"voice", "a..b"}}, "", true, 0, "", refused},
        {{{"voice", "a/b"}}, "", true, 0, "", refused},
        {{{"voice", "a\\b"}}, "", true, 0, "", refused},
        {{{"voice", "a\tb"}}, "", true, 0, "", refused},
        {Json::object(), "orwick", true, 1, "", {{"error", "The voice could not be played."}, {"ok", false}}},
        {Json::object(), "orwick", true, 1, "voice: x\nwexhollow_app: no voice\n",
         {{"error", "The voice could not be played. wexhollow_app: no voice"}, {"ok", false}}},
        {Json::object(), "orwick", false, -1, "", {{"error", "The voice took too long to play."}, {"ok", false}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.args.dump());
        std::vector<platform::Command> commands;
        int64_t limit = 0;
        auto p = parts();
        p.run = [&](const platform::Command& cmd, int64_t l, const std::function<bool()>&) {
            commands.push_back(cmd);
            limit = l;
            platform::Ran r;
            r.started = true;
            r.finished = k.finished;
            r.exit = k.exit;
            r.output = k.output;
            return r;
        };
        Controller c(std::move(p));
        EXPECT_EQ(c.call("previewVoice", k.args), k.answer);
        // A refused name must not run anything.
        if (k.actor.empty()) {
            EXPECT_TRUE(commands.empty());
            continue;
        }
        ASSERT_EQ(commands.size(), 1u);
        // The preview runs once, with a limit of 30000, the fixed phrase, the root folder and no
        // environment.
        EXPECT_EQ(limit, 30000);
        EXPECT_EQ(commands[0].args, (std::vector<std::string>{"--no-phrase-cache", "--speak",
                                                              "God be with you. Have you heard any news from the road?",
                                                              "--actor", k.actor}));
        EXPECT_TRUE(commands[0].env.empty());
        EXPECT_EQ(commands[0].folder, paths.root);
    }
}

TEST_F(EngineTrials, TheRealEnginesPreviewWithTheFileAudioDevice) {
    if (no_engine()) GTEST_SKIP() << "a sanitizer build has no engine";
    // Sends the engine's audio to a WAV file in the test folder.
    test::ScopedEnv out("WEXHOLLOW_AUDIO_OUT", ("file:" + (dir / "preview.wav").string()).c_str());
    Controller c(real_engine());
    const Json answer = c.call("previewVoice", Json::object());
    // No Kavrel model is installed: the engine's reason reaches the page.
    EXPECT_EQ(answer, Json({{"error", "The voice could not be played. voice: no kavrel model (models/kavrel, or "
                                      "KAVREL_MODEL_DIR; scripts/fetch_models --only kavrel), so nothing will be spoken"},
                            {"ok", false}}))
        << answer.dump();
}

}  // namespace
}  // namespace wexhollow::gui
