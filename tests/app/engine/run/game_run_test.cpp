// The --game run of the program beside a fake game: the test appends the
// mod's BRIDGE lines to kcd.log, reads the files the engine leaves in the
// mod's folders, and runs the hook chunks in Lua 5.1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <map>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "engine/bridge/console_commands.hpp"
#include "engine/bridge/game_folders.hpp"
#include "engine/bridge/lua_chunks.hpp"
#include "engine/bridge/mod_files.hpp"
#include "engine/bridge/quest_console.hpp"
#include "engine/world/npc_database.hpp"
#include "support/background_process.hpp"
#include "support/build_folders.h"
#include "support/lua_stub_game.hpp"
#include "support/peak_memory.hpp"
#include "support/process.hpp"
#include "support/sample_world.hpp"
#include "support/scoped_env.hpp"
#include "support/engine_files.hpp"
#include "app/engine/voice/kavrel_fixture.hpp"
#include "app/engine/llm/paced_server.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::BackgroundProcess;
using test::read_file;
using test::TempDir;
using test::write_file;

using test::engine_files::kApp;
using test::engine_files::kWorld;
using test::engine_files::kBegin;

// Substring test used by every wait and check below; an empty part always counts as found, because
// find of an empty string returns 0.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A game tree with kcd.log, a user folder and an empty home without Steam.
class GameTree {
public:
    // Builds the game folder, the user folder and an empty home, and writes an empty kcd.log so
    // the program has a log to follow from its first moment. The folders_ root and user are the
    // same paths the program is given with --root and --user, so turn_paths, hook_paths and
    // mod_folders name the files the program itself writes.
    GameTree() {
        fs::create_directories(game());
        fs::create_directories(user());
        fs::create_directories(dir_ / "home");
        write_file(log(), "");
        folders_.root = game();
        folders_.user = user();
    }

    // Every path hangs off the temporary root; the status file sits beside the game and user
    // folders rather than inside them, so clearing the mod's folders cannot touch it.
    fs::path game() const { return dir_ / "game"; }
    fs::path user() const { return dir_ / "user"; }
    fs::path log() const { return game() / "kcd.log"; }
    fs::path status() const { return dir_ / "s.json"; }
    const fs::path& dir() const { return dir_.path(); }
    const GameFolders& folders() const { return folders_; }

    // The quiet flags come first and the extra ones last. A test replaces quiet to turn a part
    // back on; for example {"--canned", "--no-mic"} leaves the voice enabled, and dropping
    // "--canned" lets --api-url or --ollama choose a model server instead.
    std::vector<std::string> words(const std::vector<std::string>& extra = {},
                                   const std::vector<std::string>& quiet = {"--canned", "--no-voice", "--no-mic"}) const {
        std::vector<std::string> w = {"--game",   "--root",   game().string(),        "--user",
                                      user().string(), "--world", kWorld,                 "--personas",
                                      test::sample_world(), "--status", status().string(), "--log",
                                      (dir_ / "l.txt").string()};
        w.insert(w.end(), quiet.begin(), quiet.end());
        w.insert(w.end(), extra.begin(), extra.end());
        return w;
    }
    // HOME points at the empty home folder made in the constructor; this map sets no other
    // variable.
    std::map<std::string, std::string> env() const { return {{"HOME", (dir_ / "home").string()}}; }

    // The stream is opened in append mode for each line and closed at the end of the call, so the
    // line is on disk before send returns and the program's log follower can see it. Binary mode
    // keeps the "\n" untranslated, as the game's own lines would be.
    void send(const std::string& line) const {
        std::ofstream out(log(), std::ios::app | std::ios::binary);
        out << line << "\n";
    }
    std::string status_text() const { return read_file(status()); }
    // Returns an empty string while the status file is unwritten or holds no phase. The pattern
    // accepts only lowercase letters and hyphens, which covers the phases these tests expect:
    // "ready", "talking", "stopped" and "failed".
    std::string phase() const {
        std::smatch m;
        std::string s = status_text();
        return std::regex_search(s, m, std::regex("\"phase\": \"([a-z-]+)\"")) ? std::string(m[1]) : "";
    }
    // Only the first of the paths for turn or hook n is read; the tests treat an empty result as
    // "not written yet" and poll on it.
    std::string turn(int n) const { return read_file(turn_paths(folders_, n)[0]); }
    std::string hook(int n) const { return read_file(hook_paths(folders_, n)[0]); }
    // The bytes of every file in the five folders.
    uintmax_t mod_bytes() const {
        uintmax_t n = 0;
        for (const fs::path& folder : mod_folders(folders_)) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(folder, ec))
                if (entry.is_regular_file()) n += entry.file_size();
        }
        return n;
    }
    // Every alive_ file in each of the five folders.
    std::vector<int> alive_counts() const {
        std::vector<int> counts;
        for (const fs::path& folder : mod_folders(folders_)) {
            int n = 0;
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(folder, ec))
                if (entry.path().filename().string().starts_with("alive_")) ++n;
            counts.push_back(n);
        }
        return counts;
    }

private:
    // Owns the whole tree on disk; folders_ is filled in the constructor and then only read.
    TempDir dir_;
    GameFolders folders_;
};

// Each test gets a fresh GameTree, so no log, turn file or status file leaks from one test into
// another.
class GameRunProgram : public ::testing::Test {
protected:
    // Starts the program in the background with the tree's arguments, working folder and
    // environment, then waits for "following the log.", which is printed once setup is done.
    // EXPECT rather than ASSERT is used so a timeout reports the program's output and the test
    // still gets the process back to stop it.
    std::unique_ptr<BackgroundProcess> start(const std::vector<std::string>& extra = {},
                                             const std::vector<std::string>& quiet = {"--canned", "--no-voice",
                                                                                      "--no-mic"}) {
        auto p = std::make_unique<BackgroundProcess>(kApp, tree.words(extra, quiet), tree.dir(), tree.env(), true);
        EXPECT_TRUE(until(*p, [&] { return contains(p->out(), "following the log."); })) << p->out() << p->err();
        return p;
    }
    // A 60 s default limit; returns whether the condition became true within it.
    bool until(BackgroundProcess& p, const std::function<bool()>& ready, std::chrono::milliseconds limit = 60s) {
        return p.wait_for(ready, limit);
    }

    GameTree tree;
};

TEST_F(GameRunProgram, OneConversationFromTheSetUpToTheQuit) {
    // A game already under way: twelve turns and three hooks since its last start.
    std::string past = "CSystem::Quit invoked\n";
    for (int i = 1; i <= 12; ++i) past += "BRIDGE played turn=" + std::to_string(i) + "\n";
    for (int i = 1; i <= 3; ++i) past += "BRIDGE hook " + std::to_string(i) + " ran\n";
    write_file(tree.log(), past);
    // A memory file from an older scheme; the program is expected to delete it and say so.
    write_file(tree.user() / "wexhollow_met.txt", "old");

    auto p = start();
    std::string out = p->out();
    // Each expected line is checked on its own, so a failure names exactly the line that is absent
    // from the output.
    for (const std::string& line :
         {"game at \"" + tree.game().string() + "\"\n", "writing turns under \"" + tree.user().string() + "\"\n",
          std::string("prefilling the world\n"), std::string("world:      "), std::string("cache:      ours"),
          "removed:    \"" + (tree.user() / "wexhollow_met.txt").string() + "\" -- the save keeps this now\n",
          std::string("memory:     in the saved game, dumped by the mod before each conversation\n"),
          std::string("greetings:  written where there are any, so the opening line is instant\n"),
          std::string("-- joining a game that has played 12 turns already; the next is 13\n"),
          std::string("-- the game has run 3 hooks already; the next is 4\n"),
          std::string("following the log. Type what the player says here, or in the game once their line is up; "
                      "/help for the commands.\n")})
        EXPECT_TRUE(contains(out, line)) << line << "\n---\n" << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("personas: [0-9]+ named souls in \"[^\"]+npcs.sqlite\"\n"))) << out;
    EXPECT_FALSE(fs::exists(tree.user() / "wexhollow_met.txt"));
    EXPECT_TRUE(until(*p, [&] { return tree.phase() == "ready"; })) << tree.status_text();
    EXPECT_TRUE(contains(tree.status_text(), "\"voice\": false")) << tree.status_text();
    EXPECT_TRUE(contains(tree.status_text(), "\"ear\": false")) << tree.status_text();
    // While the program runs, every mod folder holds exactly one alive_ file.
    EXPECT_EQ(tree.alive_counts(), (std::vector<int>{1, 1, 1, 1, 1}));

    // The first turn written after the begin line is 13, and turn 12 stays unwritten; together
    // these prove the numbering carried on from the existing log instead of restarting.
    tree.send(kBegin);
    EXPECT_TRUE(until(*p, [&] { return !tree.turn(13).empty(); })) << p->out();
    EXPECT_TRUE(tree.turn(12).empty());
    EXPECT_TRUE(until(*p, [&] { return tree.phase() == "talking"; })) << tree.status_text();
    EXPECT_TRUE(contains(tree.status_text(), "\"talking_to\": \"Dorota Kralova\"")) << tree.status_text();
    // The mod reports turns 13 and 14 as played, so the reply to the player's line lands in turn
    // 15.
    tree.send("BRIDGE played turn=13");
    tree.send("BRIDGE played turn=14");
    tree.send("BRIDGE said How is the weather treating you?");
    EXPECT_TRUE(until(*p, [&] { return !tree.turn(15).empty(); })) << p->out();
    tree.send("BRIDGE left");
    EXPECT_TRUE(until(*p, [&] { return tree.phase() == "ready"; })) << tree.status_text();

    // On /quit the exit code is 0, the phase becomes "stopped", talking_to is cleared and every
    // alive_ file is gone. Standard error carries nothing except the line naming the log file.
    p->type("/quit\n");
    EXPECT_EQ(p->wait(60s), 0) << p->err();
    EXPECT_EQ(tree.phase(), "stopped");
    EXPECT_TRUE(contains(tree.status_text(), "\"talking_to\": \"\"")) << tree.status_text();
    EXPECT_EQ(tree.alive_counts(), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(p->err(), "log:        " + (tree.dir() / "l.txt").string() + "\n");
}

TEST_F(GameRunProgram, ASecondStartFindsNoOldMemoryFile) {
    write_file(tree.user() / "wexhollow_met.txt", "old");
    for (int run = 0; run < 2; ++run) {
        // With --quit-on-eof and no input, each run sets up and then stops on its own. Only the
        // first run has the old file to remove, so only that run prints "removed:".
        auto r = test::run_program(kApp, tree.words({"--quit-on-eof"}), "", tree.dir(), tree.env());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(contains(r.out, "removed:    "), run == 0) << r.out;
    }
}

TEST_F(GameRunProgram, WaysToEnd) {
    struct Case {
        std::string input;
        bool quit_on_eof;
        std::vector<std::string> printed;
    };
    // "/quit\r\n" must be accepted like "/quit\n". A leading space turns the same word into an
    // unknown command. Text typed with nobody in conversation gets the "nobody is listening" hint.
    // Without --quit-on-eof, only /quit can end the run before input closes.
    const Case cases[] = {
        {"/quit\n", false, {}},
        {"/quit\r\n", false, {}},
        {"", true, {"the keyboard closed (--quit-on-eof); stopping\n"}},
        {" /quit\n", true, {"\"/quit\" is not a command.\n", "the keyboard closed (--quit-on-eof); stopping\n"}},
        {"hello there\n", true, {"-- nobody is listening; walk up to someone and talk to them\n"}},
    };
    // All the cases reuse one tree, so each run starts from the files the previous run left
    // behind.
    for (const auto& c : cases) {
        std::vector<std::string> extra;
        if (c.quit_on_eof) extra.push_back("--quit-on-eof");
        auto r = test::run_program(kApp, tree.words(extra), c.input, tree.dir(), tree.env());
        EXPECT_EQ(r.exit_code, 0) << c.input << r.err;
        EXPECT_EQ(tree.phase(), "stopped") << c.input;
        EXPECT_EQ(tree.alive_counts(), (std::vector<int>{0, 0, 0, 0, 0})) << c.input;
        for (const auto& line : c.printed) EXPECT_TRUE(contains(r.out, line)) << c.input << "\n" << r.out;
        // The "no more typed input" notice belongs only to a run without --quit-on-eof whose input
        // closes; none of these runs may print it.
        EXPECT_FALSE(contains(r.out, "no more typed input")) << r.out;
    }
}

TEST_F(GameRunProgram, WithoutQuitOnEofItFollowsTheLogUntilTheCannedGameQuits) {
    auto p = std::make_unique<BackgroundProcess>(kApp, tree.words(), tree.dir(), tree.env(), true);
    // Input is closed before the program is ready. Without --quit-on-eof the program must keep
    // following the log rather than stop.
    p->close_input();
    EXPECT_TRUE(until(*p, [&] { return contains(p->out(), "no more typed input; still following the log. Stop me to quit.\n"); }))
        << p->out() << p->err();
    // The log was empty before this, so the conversation's first turn is 1.
    tree.send(kBegin);
    EXPECT_TRUE(until(*p, [&] { return !tree.turn(1).empty(); })) << p->out();
    EXPECT_TRUE(until(*p, [&] { return tree.phase() == "talking"; })) << tree.status_text();
    // In canned mode, the game's Quit line in the log is what ends the run, and it ends with exit
    // code 0.
    tree.send("CSystem::Quit invoked");
    EXPECT_EQ(p->wait(60s), 0) << p->err();
    EXPECT_TRUE(contains(p->out(), "-- the game quit; a canned app has no business outliving it, stopping\n")) << p->out();
    EXPECT_EQ(tree.phase(), "stopped") << tree.status_text();
    EXPECT_TRUE(contains(tree.status_text(), "\"talking_to\": \"\"")) << tree.status_text();
    EXPECT_EQ(tree.alive_counts(), (std::vector<int>{0, 0, 0, 0, 0}));
    // The log's copy of standard output was flushed before the process ended.
    EXPECT_TRUE(contains(read_file(tree.dir() / "l.txt"), "a canned app has no business outliving it"));
}

// One typed line of 64 MiB: said and skipped, never held whole, and the
// next line is taken as usual.
TEST_F(GameRunProgram, ATypedLineOverTheBoundIsSkipped) {
    auto p = start();
    ASSERT_TRUE(until(*p, [&] { return tree.phase() == "ready"; })) << tree.status_text();
    const int64_t before = test::peak_memory(p->pid());
    // A 1 MiB chunk typed 64 times with no newline, then a newline, makes one line of 64 × 1048576
    // = 67108864 bytes, the number the expected message quotes.
    const std::string mib(1 << 20, 'a');
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(p->type(mib));
    ASSERT_TRUE(p->type("\nhello there\n"));
    EXPECT_TRUE(until(*p, [&] { return contains(p->out(), "-- nobody is listening"); })) << p->out().substr(0, 4096);
    // Peak memory is measured before the line and after it; the test bounds the growth between the
    // two readings, not the absolute peak.
    const int64_t peak = test::peak_memory(p->pid()) - before;
    EXPECT_TRUE(contains(p->out(), "-- typed line 1 is 67108864 bytes long, more than the 1048576 a line may hold; "
                                   "it was skipped\n"))
        << p->out().substr(0, 4096);
    // 16 << 20 is 16 MiB, a quarter of the line's size, so the line cannot have been held whole.
    EXPECT_LT(peak, 16 << 20);
    std::printf("the engine's peak memory grew by %.1f MiB over a typed line of 64 MiB\n", peak / 1048576.0);
    p->type("/quit\n");
    EXPECT_EQ(p->wait(60s), 0) << p->err();
}

// The status file and a turn file cannot be written while folders stand at
// their ".part" names. Each says why, once; the turn's reason stays in the
// status until a turn file is written again.
TEST_F(GameRunProgram, AnUnwritableFileSaysWhyAndGoesOn) {
    // A directory placed at the file's ".part" name makes writing that file fail with "Is a
    // directory". The path is taken by value, so += does not change the caller's path.
    auto block = [](fs::path part, bool blocked) {
        part += ".part";
        if (blocked)
            fs::create_directories(part);
        else
            fs::remove(part);
    };
    // The status file is written many times while it is blocked; the test counts this line at the
    // end and expects exactly one copy of it.
    const std::string once = "-- the status file could not be written: Is a directory\n";
    block(tree.status(), true);
    auto p = start();
    EXPECT_TRUE(until(*p, [&] { return contains(p->out(), once); })) << p->out();
    block(tree.status(), false);
    EXPECT_TRUE(until(*p, [&] { return tree.phase() == "ready"; })) << tree.status_text();
    // Made now: the start clears the mod's folders of ".part" names.
    const ModPaths turn_3 = turn_paths(tree.folders(), 3);
    // Every path of turn 3 is blocked, so the reply that would land there cannot be written
    // anywhere.
    for (const fs::path& turn : turn_3) block(turn, true);
    // The begin line writes turn 1 and "played turn=1" leads to turn 2. With turn 2 played, the
    // reply to the player's line is due in turn 3, which is blocked.
    tree.send(kBegin);
    EXPECT_TRUE(until(*p, [&] { return !tree.turn(1).empty(); })) << p->out();
    tree.send("BRIDGE played turn=1");
    EXPECT_TRUE(until(*p, [&] { return !tree.turn(2).empty(); })) << p->out();
    tree.send("BRIDGE played turn=2");
    tree.send("BRIDGE said How is the weather treating you?");
    EXPECT_TRUE(until(*p, [&] { return contains(p->out(), "-- turn 3 could not be written: "); })) << p->out();
    p->type("/help\n");  // answered once the loop has finished with the line
    EXPECT_TRUE(until(*p, [&] { return contains(p->out(), "commands:\n"); })) << p->out();
    EXPECT_TRUE(contains(p->out(), "-- turn 3 could not be written: Is a directory\n")) << p->out();
    // The status carries a reason for the player alongside the raw error text.
    EXPECT_TRUE(contains(tree.status_text(),
                         "\"error\": \"The NPC's reply could not be handed to the game (Is a directory).\""))
        << tree.status_text();

    // Once turn 3 is unblocked, the next reply is written there, and the status error goes back to
    // an empty string.
    for (const fs::path& turn : turn_3) block(turn, false);
    tree.send("BRIDGE said And the mill?");
    EXPECT_TRUE(until(*p, [&] { return !tree.turn(3).empty(); })) << p->out();
    EXPECT_TRUE(until(*p, [&] { return contains(tree.status_text(), "\"error\": \"\""); })) << tree.status_text();
    p->type("/quit\n");
    EXPECT_EQ(p->wait(60s), 0) << p->err();
    const std::string out = p->out();
    size_t n = 0;
    // Each search starts one past the last match, so overlapping copies are still counted and the
    // loop always moves forward.
    for (size_t at = out.find(once); at != std::string::npos; at = out.find(once, at + 1)) ++n;
    EXPECT_EQ(n, 1u) << out;
}

TEST_F(GameRunProgram, ConsoleCommandsTypedAndFromTheGame) {
    // The expected reply is built in this process from the same sample world, so it matches what
    // the program prints for /quests.
    NpcDatabase db(test::sample_world());
    QuestConsole console(db);
    ConsoleReply reply = run_console_command(console, "/quests");
    auto p = start();
    p->type("/quests\n");
    EXPECT_TRUE(until(*p, [&] { return contains(p->out(), reply.text + "\n"); })) << p->out();
    tree.send("BRIDGE console line /quests");
    // The game's console asked for /quests, so the answer has to come back as hook 1 as well as in
    // the program's output.
    EXPECT_TRUE(until(*p, [&] { return !tree.hook(1).empty(); })) << p->out();
    EXPECT_TRUE(contains(p->out(), "-- the game's console asked: /quests\n" + reply.text + "\n")) << p->out();
    std::string expected;
    // Blank lines of the reply are dropped. Each remaining line becomes one Log call, and the
    // chunk's last act is returning "answered".
    for (const auto& line : test::lines_of(reply.text))
        if (!line.empty()) expected += "Log " + test::lua_str(line) + "\n";
    expected += "return " + test::lua_str("answered") + "\n";
    test::LuaStubGame lua;
    // Each hook chunk is paired with the calls and the return value the stub game should see when
    // it runs that chunk.
    lua.add(tree.hook(1), expected);
    lua.run_all();
    p->type("/quit\n");
    EXPECT_EQ(p->wait(60s), 0);
}

TEST_F(GameRunProgram, QuestSwitchesAndQuestSets) {
    NpcDatabase db(test::sample_world());
    auto p = start({"--all-quests"});
    // Five switches lines, several of them malformed or missing the all field. The test expects,
    // across all five, a single notice that the mod is older than the setting and two notices
    // turning every quest on, each of those two becoming a hook.
    tree.send("BRIDGE switches off=a,,b all=0");
    tree.send("BRIDGE switches off=a all=0");
    tree.send("BRIDGE switches off=a");
    tree.send("BRIDGE switches off=");
    tree.send("BRIDGE switches off=a all=1");
    EXPECT_TRUE(until(*p, [&] { return !tree.hook(2).empty() && contains(p->out(), "is older than"); })) << p->out();
    std::string out = p->out();
    size_t older = 0, on = 0;
    // ++at steps one past each match so the next search cannot find the same one again.
    for (size_t at = 0; (at = out.find("the game's mod is older than the experimental-quests setting", at)) != std::string::npos; ++at) ++older;
    for (size_t at = 0; (at = out.find("-- experimental quests: turning every quest on for this run of the game\n", at)) != std::string::npos; ++at) ++on;
    EXPECT_EQ(older, 1u) << out;
    EXPECT_EQ(on, 2u) << out;

    // The two fingerprints written here cannot equal the sample world's, unlike the last begin
    // line. The same foreign fingerprint is sent twice with a left line between, then a second
    // foreign one, then the matching one. The test expects two warnings and two info-text hooks
    // from these three mismatched begins, and nothing more for the matching one.
    const std::string foreign = "BRIDGE begin npc=sw_dorota hour=10.5 rain=0 in=false rch=0.5 qset=0123456789abcdef";
    tree.send(foreign);
    tree.send("BRIDGE left");
    tree.send(foreign);
    tree.send("BRIDGE left");
    tree.send("BRIDGE begin npc=sw_dorota hour=10.5 rain=0 in=false rch=0.5 qset=fedcba9876543210");
    tree.send("BRIDGE begin npc=sw_dorota hour=10.5 rain=0 in=false rch=0.5 qset=" + db.quest_set_fingerprint());
    EXPECT_TRUE(until(*p, [&] { return !tree.hook(4).empty(); })) << p->out();
    // A pause that gives a further hook time to appear, since hook 5 being absent is checked next.
    std::this_thread::sleep_for(500ms);
    out = p->out();
    size_t warnings = 0;
    for (size_t at = 0; (at = out.find("-- WARNING: the game's mod was built from a different quest set", at)) != std::string::npos; ++at) ++warnings;
    EXPECT_EQ(warnings, 2u) << out;
    // The matching fingerprint produces no hook, so hook 5 stays unwritten.
    EXPECT_TRUE(tree.hook(5).empty()) << tree.hook(5);

    test::LuaStubGame lua;
    lua.add(tree.hook(1), "QuestAll b:true\nreturn nil\n");
    lua.add(tree.hook(2), "QuestAll b:true\nreturn nil\n");
    const std::string info = "SendInfoText " +
                             test::lua_str("[Wexhollow] The game's mod and the conversation app were built from "
                                           "different quest data. Errands accepted now will not reach the journal "
                                           "until the mod is made again by its own generator (not part of this "
                                           "app) and sent again.") +
                             " b:true nil n:10\nreturn nil\n";
    lua.add(tree.hook(3), info);
    lua.add(tree.hook(4), info);
    lua.run_all();
    p->type("/quit\n");
    EXPECT_EQ(p->wait(60s), 0);
}

TEST_F(GameRunProgram, SoundEffectsPlayWithoutAVoice) {
    TempDir out;
    // The audio goes to files in a temporary folder instead of a device, so the sound effect can
    // be read back. The default quiet flags keep the voice off.
    auto p = std::make_unique<BackgroundProcess>(
        kApp, tree.words(), tree.dir(),
        std::map<std::string, std::string>{{"HOME", (tree.dir() / "home").string()},
                                           {"WEXHOLLOW_AUDIO_OUT", "file:" + out.path().string()}},
        true);
    EXPECT_TRUE(until(*p, [&] { return contains(p->out(), "following the log."); })) << p->out();
    tree.send("BRIDGE sfx cellar_footsteps 2.5");
    fs::path wav;
    EXPECT_TRUE(until(*p, [&] {
        std::error_code ec;
        // Any .wav in the output folder counts; the error_code form treats an unreadable or absent
        // folder as empty.
        for (const auto& e : fs::directory_iterator(out.path(), ec))
            if (e.path().extension() == ".wav") wav = e.path();
        return !wav.empty();
    }, 30s));
    ASSERT_FALSE(wav.empty());
    std::string bytes = read_file(wav);
    // 44 bytes is the size of a canonical WAV header, so the file must hold at least that much.
    ASSERT_GE(bytes.size(), 44u);
    // Reads a little-endian 32-bit value. Each byte is cast through unsigned char first so a byte
    // above 127 is not sign-extended into the high bits.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
    };
    // Offset 24 of a canonical WAV header is the sample rate. The data is 60000 samples of two
    // bytes each, and 60000 / 24000 = 2.5 s, the length asked for in the sfx line.
    EXPECT_EQ(u32(24), 24000u);
    EXPECT_EQ(bytes.size() - 44, 60000u * 2);
    p->type("/quit\n");
    EXPECT_EQ(p->wait(60s), 0);
}

TEST_F(GameRunProgram, NoGameAndABadModIdFailBeforeAnythingIsWritten) {
    // A file that is not the mod's, and a stale turn file, both of which must survive a start that
    // fails.
    write_file(tree.user() / "keep.txt", "");
    fs::create_directories(tree.user() / "wexhollow");
    write_file(tree.user() / "wexhollow" / "turn_1.txt", "old\n");
    // No --root, and HOME points at an empty folder, so there is nowhere left to find the game.
    std::vector<std::string> no_root = {"--game",   "--user",     tree.user().string(), "--world", kWorld,
                                        "--status", tree.status().string(), "--canned", "--no-voice", "--no-mic"};
    auto r = test::run_program(kApp, no_root, "", tree.dir(), tree.env());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "wexhollow_app: cannot find the game. Pass --root.\n");
    // The status still gets written even when the start fails: phase "failed" with a message for
    // the player, while standard error gets the terse form.
    EXPECT_EQ(tree.phase(), "failed");
    EXPECT_TRUE(contains(tree.status_text(), "\"error\": \"The game was not found. Choose its folder in Settings.\""))
        << tree.status_text();
    // A start that fails must leave the mod's old turn file untouched.
    EXPECT_EQ(read_file(tree.user() / "wexhollow" / "turn_1.txt"), "old\n");

    // ".." as a mod folder name is rejected before any folder under the user tree is touched.
    r = test::run_program(kApp, tree.words({"--modid", ".."}), "", tree.dir(), tree.env());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.err, "wexhollow_app: --modid takes the mod's folder name")) << r.err;
    EXPECT_EQ(tree.phase(), "failed");
    EXPECT_EQ(read_file(tree.user() / "wexhollow" / "turn_1.txt"), "old\n");
}

// With the voice left on but no Kavrel model anywhere the engine looks, the
// run has no voice and says so once: nothing claims a voice that is never heard.
TEST_F(GameRunProgram, WithoutAKavrelModelTheRunHasNoVoice) {
    test::ScopedEnv engine_on{"QWEN_OFF", nullptr};  // the child takes this process's environment
    std::map<std::string, std::string> env = tree.env();
    // Empty values for both variables, so neither names a place to look for a model.
    for (const char* unset : {"KAVREL_MODEL_DIR", "LOCALAPPDATA"}) env[unset] = "";
    // The quiet flags leave out --no-voice, so the program tries to find a voice and has to report
    // that it found none.
    auto p = std::make_unique<BackgroundProcess>(kApp, tree.words({}, {"--canned", "--no-mic"}), tree.dir(), env, true);
    ASSERT_TRUE(until(*p, [&] { return contains(p->out(), "following the log."); })) << p->out() << p->err();
    EXPECT_TRUE(until(*p, [&] { return tree.phase() == "ready"; })) << tree.status_text();
    EXPECT_TRUE(contains(tree.status_text(), "\"voice\": false")) << tree.status_text();
    tree.send(kBegin);
    EXPECT_TRUE(until(*p, [&] { return !tree.turn(1).empty(); })) << p->out();
    tree.send("BRIDGE played turn=1");
    tree.send("BRIDGE played turn=2");
    tree.send("BRIDGE said How is the weather treating you?");
    EXPECT_TRUE(until(*p, [&] { return !tree.turn(3).empty(); })) << p->out();
    // No turn file may mark its line as voiced when no voice exists.
    for (int n : {1, 2, 3}) EXPECT_FALSE(contains(tree.turn(n), "@voiced")) << tree.turn(n);
    p->type("/quit\n");
    EXPECT_EQ(p->wait(60s), 0) << p->err();
    const std::string out = p->out(), err = p->err();
    EXPECT_TRUE(contains(err, "voice: no kavrel model (models/kavrel, or KAVREL_MODEL_DIR; scripts/fetch_models "
                              "--only kavrel), so nothing will be spoken\n"))
        << err;
    for (const char* claim : {"cloned voices", "spoken by Kavrel", "produced no audio", "warmed up"})
        EXPECT_FALSE(contains(out + err, claim)) << claim << "\n" << out << err;
}

// The Kavrel fixture speaks, the transcriber fixture listens to a clip on the
// file microphone; the fixture's words are not English, so the hooks are
// checked, not the words.
TEST_F(GameRunProgram, VoiceAndEarInAGameRun) {
    // A fake game data folder holding a lexicon and four facial clips; the four lines are what the
    // "mouth: 4" message counts.
    const fs::path voices = tree.dir() / "data" / "kcd2" / "voices";
    fs::create_directories(voices);
    fs::copy_file(fs::path(build_fixtures_dir()) / "lexicon.tsv", voices / "lexicon.tsv");
    write_file(voices / "facials.txt", "m talk_a 2.0\nm talk_b 1.5\nf talk_c 2.0\nm idle_a 1.0 000\n");
    const fs::path model = test::real_kavrel(tree.dir());
    const fs::path stt = tree.dir() / "small-streaming-en";
    fs::copy(fs::path(build_fixtures_dir()) / "stt-streaming", stt, fs::copy_options::recursive);
    const fs::path out = tree.dir() / "out";
    std::map<std::string, std::string> env = tree.env();
    env["KAVREL_MODEL_DIR"] = model.string();
    env["WEXHOLLOW_AUDIO_OUT"] = "file:" + out.string();
    env["WEXHOLLOW_AUDIO_IN"] =
        "file:/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav";
    // Only --canned is quiet, so both the voice and the microphone are live. The file microphone
    // plays a recorded clip in place of a real one.
    env["WEXHOLLOW_ORT_SINGLE_THREAD"] = "1";
    auto p = std::make_unique<BackgroundProcess>(kApp, tree.words({"--stt-model", stt.string()}, {"--canned"}),
                                                 tree.dir(), env, true);
    // Loading the model can take a while, so setup gets 120 s instead of 60.
    ASSERT_TRUE(until(*p, [&] { return contains(p->out(), "following the log."); }, 120s)) << p->out() << p->err();
    EXPECT_TRUE(contains(p->out(), "mouth: 4 of the game's facial clips to borrow while a line is spoken\n")) << p->out();
    EXPECT_TRUE(contains(p->out(), "ear: small-streaming-en listens while the talk button is held\n")) << p->out();
    EXPECT_TRUE(until(*p, [&] { return tree.phase() == "ready"; })) << tree.status_text();
    EXPECT_TRUE(contains(tree.status_text(), "\"voice\": true")) << tree.status_text();
    EXPECT_TRUE(contains(tree.status_text(), "\"ear\": true")) << tree.status_text();

    // Counts the .wav files the voice has written to the output folder so far.
    auto wavs = [&] {
        size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(out, ec))
            if (e.path().extension() == ".wav") ++n;
        return n;
    };
    tree.send(kBegin);
    EXPECT_TRUE(until(*p, [&] { return !tree.turn(1).empty(); })) << p->out();
    // The mod shows the line and has it voiced.
    tree.send("BRIDGE played turn=1");
    // The mod asks for a voiced line; a new .wav in the output folder shows it was spoken.
    tree.send("BRIDGE voice npc soul=sw_dorota Mind the tubs, the water's scalding.");
    EXPECT_TRUE(until(*p, [&] { return wavs() >= 1; }, 120s)) << p->out() << p->err();

    // Scans hooks 1 to 200 for a substring; hooks not yet written read as empty and never match.
    auto hooks_with = [&](const std::string& part) {
        std::vector<int> found;
        for (int n = 1; n <= 200; ++n)
            if (contains(tree.hook(n), part)) found.push_back(n);
        return found;
    };
    // Holding the talk button should produce a hook ending in ", true)" and at least one SayHeard
    // hook carrying what the ear heard.
    tree.send("BRIDGE say start");
    EXPECT_TRUE(until(*p, [&] { return !hooks_with(", true)").empty(); }, 120s)) << p->out() << p->err();
    EXPECT_FALSE(hooks_with("Wexhollow.SayHeard(").empty());
    tree.send("BRIDGE say stop");
    tree.send("BRIDGE said ...");
    tree.send("BRIDGE said Hello there.");
    // After the button is released and two lines are said, the test expects exactly one
    // Spoken("henry") hook, not one per said line.
    EXPECT_TRUE(until(*p, [&] { return !hooks_with("Wexhollow.Spoken(\"henry\")").empty(); }, 120s))
        << p->out() << p->err();
    EXPECT_EQ(hooks_with("Wexhollow.Spoken(\"henry\")").size(), 1u);
    p->type("/quit\n");
    EXPECT_EQ(p->wait(120s), 0) << p->err();
}

using test::PacedServer;
using Reply = std::function<void(PacedServer::Answer&)>;

// Answers the API check and every other request at once, and the reply to
// each line as its case streams it. A later line is looked for first: the
// history of its request holds the earlier ones.
PacedServer::Script api_script(std::vector<std::pair<std::string, Reply>> replies) {
    // The scan runs from the last pair to the first, because a later line's request also carries
    // the earlier lines in its history. Only a body asking for 512 max_tokens counts as the reply
    // to a line; the API check and any other request get a complete "Hm." at once.
    return [replies = std::move(replies)](const std::string&, const std::string& body, PacedServer::Answer& answer) {
        for (auto it = replies.rbegin(); it != replies.rend(); ++it)
            if (contains(body, it->first) && contains(body, "\"max_tokens\":512")) return it->second(answer);
        answer.send(test::chat_event("Hm.") + test::kChatEnd);
    };
}

class RemoteGameRun : public GameRunProgram {
protected:
    // Dropping "--canned" from the quiet flags lets --api-url choose the fake server. The begin
    // line and turn 1 are done here, so each test starts mid-conversation.
    std::unique_ptr<BackgroundProcess> start_on(const PacedServer& server) {
        auto p = start({"--api-url", server.url() + "/v1", "--api-model", "m"}, {"--no-voice", "--no-mic"});
        tree.send(kBegin);
        EXPECT_TRUE(until(*p, [&] { return !tree.turn(1).empty(); })) << p->out() << p->err();
        return p;
    }
    // A typed command waits for the loop's mutex: once it is answered, the
    // reply the loop was busy with has been taken to its end.
    void after_the_loop(BackgroundProcess& p) {
        ++barriers_;
        p.type("/help\n");
        EXPECT_TRUE(until(p, [&] {
            std::string out = p.out();
            int n = 0;
            for (size_t at = out.find("commands:\n"); at != std::string::npos; at = out.find("commands:\n", at + 1)) ++n;
            return n >= barriers_;
        })) << p.out();
    }
    // A reply can land in any turn from 1 to 64, so each is read in turn.
    bool turn_with(const std::string& text) const {
        for (int n = 1; n <= 64; ++n)
            if (contains(tree.turn(n), text)) return true;
        return false;
    }
    // True once any request body the server recorded contains the line.
    static bool asked(const PacedServer& server, const std::string& line) {
        for (const auto& body : server.bodies())
            if (contains(body, line)) return true;
        return false;
    }
    // Returns "?" when the status has no error field at all, which keeps it distinct from "", the
    // value after an error is cleared.
    std::string status_error() const {
        std::smatch m;
        std::string s = tree.status_text();
        return std::regex_search(s, m, std::regex("\"error\": \"([^\"]*)\"")) ? std::string(m[1]) : "?";
    }

    int barriers_ = 0;
};

TEST_F(RemoteGameRun, AFailurePartWayStaysInTheStatusUntilAReplyComesWhole) {
    // The first reply sends part of its text, pauses, then breaks the connection; the second
    // arrives whole.
    PacedServer server(api_script({{"Tell me of the mill.",
                                    [](PacedServer::Answer& a) {
                                        a.send(test::chat_event("The mill stands by the river. "));
                                        a.pause(1s);  // long enough for the text to be shown, even on a loaded machine
                                        a.reset();
                                    }},
                                   {"And the miller?",
                                    [](PacedServer::Answer& a) {
                                        a.send(test::chat_event("He is a kind man.") + test::kChatEnd);
                                    }}}),
                       1 << 20, 30s);
    auto p = start_on(server);
    tree.send("BRIDGE said Tell me of the mill.");
    EXPECT_TRUE(until(*p, [&] { return contains(p->out(), "-- the model could not be reached: "); })) << p->out();
    after_the_loop(*p);
    // The part that did arrive stays on screen, and the status keeps the part-way failure until a
    // whole reply comes.
    EXPECT_TRUE(contains(p->out(), "Dorota Kralova> The mill stands by the river.")) << p->out();
    EXPECT_TRUE(contains(status_error(), "stopped answering part-way through.")) << tree.status_text();

    tree.send("BRIDGE said And the miller?");
    EXPECT_TRUE(until(*p, [&] { return contains(p->out(), "Dorota Kralova> He is a kind man."); })) << p->out();
    after_the_loop(*p);
    // A reply that arrives whole clears the error to an empty string, not to a missing field.
    EXPECT_EQ(status_error(), "") << tree.status_text();
    p->type("/quit\n");
    EXPECT_EQ(p->wait(60s), 0) << p->err();
}

TEST_F(RemoteGameRun, AnEightMegabyteReplyIsCutAndWritesLittle) {
    // Appends 13-byte pieces until there are at least 1,000,000 bytes, which takes 76924 pieces
    // and gives 1,000,012 bytes.
    const std::string mb = [] {
        std::string words;
        while (words.size() < 1'000'000) words += "la la la la. ";
        return words;
    }();
    PacedServer server(api_script({{"Sing me a long song.",
                                    [&mb](PacedServer::Answer& a) {
                                        a.send(test::chat_event("Here is a song for you. "));
                                        a.pause(1s);
                                        // Eight such events make about 8 MB after the opening
                                        // line. The loop stops early once a send fails, which is
                                        // expected once the program stops reading.
                                        for (int i = 0; i < 8; ++i)
                                            if (!a.send(test::chat_event(mb))) return;
                                        a.send(test::kChatEnd);
                                    }}}),
                       9 << 20, 30s);
    auto p = start_on(server);
    // Measured after turn 1 exists, so only what this reply writes is counted.
    const uintmax_t before = tree.mod_bytes();
    tree.send("BRIDGE said Sing me a long song.");
    // Only the request is awaited here; after_the_loop then waits until the program has finished
    // handling the reply.
    EXPECT_TRUE(until(*p, [&] { return asked(server, "Sing me a long song."); })) << p->out();
    after_the_loop(*p);
    EXPECT_TRUE(contains(status_error(), "sent more than the 512 tokens asked for; the reply was cut there"))
        << tree.status_text();
    EXPECT_TRUE(contains(p->out(), "Dorota Kralova> Here is a song for you.")) << p->out().substr(0, 4096);
    // The text so far is the line: a megabyte at most, in a few turn files of five copies each.
    EXPECT_LT(tree.mod_bytes() - before, 16u << 20);
    // Standard output must stay under 3 MiB, so the cut reply was not echoed in full.
    EXPECT_LT(p->out().size(), 3u << 20);
    p->type("/quit\n");
    EXPECT_EQ(p->wait(60s), 0) << p->err();
}

TEST_F(RemoteGameRun, QuitEndsAReplyThatStreamsWithoutEnd) {
    PacedServer server(api_script({{"Talk to me forever.",
                                    [](PacedServer::Answer& a) {
                                        a.send(test::chat_event("I will talk. "));
                                        // Sends a piece every 200 ms until a pause or a send
                                        // fails, so the stream only ends when the server gives up
                                        // or the program hangs up.
                                        while (a.pause(200ms) && a.send(test::chat_event("And more. "))) {
                                        }
                                    }}}),
                       1 << 20, 30s);
    auto p = start_on(server);
    tree.send("BRIDGE said Talk to me forever.");
    EXPECT_TRUE(until(*p, [&] { return turn_with("I will talk."); })) << p->out();
    // Timed from the moment /quit is typed, to show the run did not wait for the stream to end.
    const auto typed = std::chrono::steady_clock::now();
    p->type("/quit\n");
    // The server streams on for 30 s; the run stops long before.
    EXPECT_EQ(p->wait(10s), 0) << p->out() << p->err();
    EXPECT_LT(std::chrono::steady_clock::now() - typed, 10s);
    EXPECT_TRUE(contains(p->out(), "-- the run is stopping; the reply ends where it was on the screen\n")) << p->out();
    EXPECT_EQ(tree.phase(), "stopped");
}

// An Ollama that sends the first line of the reply and then nothing for 30 s,
// as one does while it computes: /quit is obeyed at once all the same.
TEST_F(RemoteGameRun, QuitEndsASilentOllamaStream) {
    // Ollama sends newline-separated JSON objects, each carrying a piece of the message with done
    // false until the last one.
    auto line = [](const std::string& content) {
        return "{\"message\":{\"role\":\"assistant\",\"content\":\"" + content + "\"},\"done\":false}\n";
    };
    PacedServer server(
        [&line](const std::string& head, const std::string& body, PacedServer::Answer& a) {
            // A GET is answered with an empty model list; only a body with "num_predict":512 and
            // the line is the reply request, and every other request gets a complete "Hm." at
            // once.
            if (head.starts_with("GET")) {
                a.send("{\"models\":[]}");
            } else if (contains(body, "Tell me of the mill.") && contains(body, "\"num_predict\":512")) {
                a.send(line("The mill. "));
                a.pause(30s);
            } else {
                a.send(line("Hm.") + "{\"done\":true}\n");
            }
        },
        1 << 20, 40s);
    auto p = start({"--ollama", "--host", server.url()}, {"--no-voice", "--no-mic"});
    tree.send(kBegin);
    EXPECT_TRUE(until(*p, [&] { return !tree.turn(1).empty(); })) << p->out() << p->err();
    tree.send("BRIDGE said Tell me of the mill.");
    EXPECT_TRUE(until(*p, [&] { return asked(server, "Tell me of the mill."); })) << p->out();
    std::this_thread::sleep_for(1s);  // well into the silence
    const auto typed = std::chrono::steady_clock::now();
    p->type("/quit\n");
    EXPECT_EQ(p->wait(40s), 0) << p->out() << p->err();
    // Stopping must take under a second even though the stream is silent, not closed.
    EXPECT_LT(std::chrono::steady_clock::now() - typed, 1s);
    EXPECT_TRUE(contains(p->out(), "-- the run is stopping; the reply ends where it was on the screen\n")) << p->out();
    // The first piece of text was already shown, and it is kept in a turn file.
    EXPECT_TRUE(turn_with("The mill.")) << p->out();
}

// The judge of a conversation listening for a yes, its server silent however
// it falls silent: /quit ends the run long before the silence does, and the
// judge is not reported as failing.
TEST_F(RemoteGameRun, QuitEndsASilentJudge) {
    // Three ways for the judge's server to fall silent, each tried against both APIs, making six
    // runs in total on one shared tree.
    enum class Silence { no_byte, head_only, one_piece };
    const std::pair<Silence, const char*> silences[] = {
        {Silence::no_byte, "no byte at all"},
        {Silence::head_only, "headers, then silence"},
        {Silence::one_piece, "one piece, then silence"},
    };
    auto ollama_line = [](const std::string& content) {
        return "{\"message\":{\"role\":\"assistant\",\"content\":\"" + content + "\"},\"done\":false}\n";
    };
    const std::string said = "Will you have some bread?";
    for (bool ollama : {false, true}) {
        for (const auto& [silence, name] : silences) {
            SCOPED_TRACE(std::string(ollama ? "Ollama, " : "OpenAI-compatible, ") + name);
            PacedServer server(
                [&, silence = silence](const std::string& head, const std::string& body, PacedServer::Answer& a) {
                    if (ollama && head.starts_with("GET")) {
                        a.send("{\"models\":[]}");
                        return;
                    }
                    // Reply requests ask for 512 tokens and are answered in full at once, like any
                    // request that lacks the player's line. What remains is the judge's request,
                    // which gets the chosen kind of silence.
                    const bool reply = contains(body, ollama ? "\"num_predict\":512" : "\"max_tokens\":512");
                    if (!contains(body, said) || reply) {
                        a.send(ollama ? ollama_line("Hm.") + "{\"done\":true}\n" : test::chat_event("Hm.") + test::kChatEnd);
                        return;
                    }
                    if (silence == Silence::head_only) a.head();
                    if (silence == Silence::one_piece) a.send(ollama ? ollama_line("Y") : test::chat_event("Y"));
                    // A 30 s pause keeps the judge's request open far longer than the 10 s the
                    // test allows for stopping.
                    a.pause(30s);
                },
                1 << 20, 40s);
            auto p = ollama ? start({"--ollama", "--host", server.url()}, {"--no-voice", "--no-mic"})
                            : start({"--api-url", server.url() + "/v1", "--api-model", "m"}, {"--no-voice", "--no-mic"});
            tree.send(kBegin);
            // The judge starts listening once the conversation begins, so the player's line is
            // only sent after that.
            EXPECT_TRUE(until(*p, [&] { return contains(p->out(), "listening for a yes"); })) << p->out() << p->err();
            tree.send("BRIDGE said " + said);
            EXPECT_TRUE(until(*p, [&] { return asked(server, said); })) << p->out();
            std::this_thread::sleep_for(1s);  // well into the silence
            const auto typed = std::chrono::steady_clock::now();
            p->type("/quit\n");
            // The server stays silent for 30 s; the run stops long before.
            EXPECT_EQ(p->wait(10s), 0) << p->out() << p->err();
            const auto took = std::chrono::steady_clock::now() - typed;
            EXPECT_LT(took, 10s);
            std::printf("[ /quit during a silent judge (%s, %s): %.2fs ]\n", ollama ? "Ollama" : "OpenAI-compatible",
                        name, std::chrono::duration<double>(took).count());
            // The turn ends with the stopping message, and the interrupted judge must not be
            // reported as a server that could not be reached.
            EXPECT_TRUE(contains(p->out(), "-- the run is stopping, so the turn ends here\n")) << p->out();
            EXPECT_FALSE(contains(p->out(), "could not be reached")) << p->out();
            EXPECT_EQ(tree.phase(), "stopped");
        }
    }
}

}  // namespace
}  // namespace wexhollow
