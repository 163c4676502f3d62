// The Supervisor's rules against a scripted engine and clock, then with the
// real hooks and the stub engine.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <regex>
#include <thread>

#include "gui/supervisor.hpp"
#include "support/child_scripts.hpp"
#include "support/fake_xdg_open.hpp"
#include "support/stub_engine.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::read_file;
using test::write_file;
// A run length that never ends by itself; it is also the default end time of a FakeChild.
constexpr double forever = std::numeric_limits<double>::infinity();

// One engine run as the fake hooks play it.
struct EngineRun {
    // The defaults give a run that exits 0, never ends on its own, obeys /quit, spawns, writes no
    // status and leaves no marker. Short brace cases such as {3, 1} fill code and length in this
    // order.
    EngineRun(int32_t code = 0, double length = forever, bool ignores_quit = false, std::string spawn_error = {},
              std::string status = {}, bool writes_marker = false)
        : code(code), length(length), ignores_quit(ignores_quit), spawn_error(std::move(spawn_error)),
          status(std::move(status)), writes_marker(writes_marker) {}
    // The exit code wait returns when the run ends by itself or obeys /quit.
    int32_t code;
    double length;        // seconds until it exits by itself
    // When true, /quit does not end the run; only kill does.
    bool ignores_quit;
    std::string spawn_error;  // non-empty: the spawn fails with it
    std::string status;       // written as the status file at the start
    bool writes_marker;       // the stop marker appears as it exits
};

// State shared by the fake hooks and FakeChild, all guarded by mutex, because the Supervisor calls
// them from its own thread while the test reads them.
struct World {
    std::mutex mutex;
    // Fake seconds, moved forward by sleep and by polls, never by real time.
    double clock = 100;
    double step = 0.2;  // seconds a poll of an endless run takes
    // The script for each spawn, taken in order by spawned; spawns past its end get EngineRun(0,
    // 1).
    std::vector<EngineRun> runs;
    size_t spawned = 0;
    std::vector<double> sleeps;
    // Millisecond timeout of every wait call, in call order.
    std::vector<uint32_t> waits;
    std::vector<std::string> writes;
    bool game_up = false;
    int steam_asks = 0;
    // What stop_strays returns; false makes the start refuse.
    bool strays_stop = true;
    int changes = 0;
    // Run outside the mutex, so a test may call back into the Supervisor from them.
    std::function<void()> on_strays;
    std::function<void()> on_write;
    Paths paths;
};

class FakeChild : public platform::Child {
public:
    // The end time is fixed at spawn: with the clock at 100 and length 1, end_at_ is 101.
    FakeChild(World& world, EngineRun run) : world_(world), run_(std::move(run)) {
        std::lock_guard lock(world_.mutex);
        end_at_ = world_.clock + run_.length;
    }
    // Order: a killed run returns 1, and an obeyed /quit returns the code at once. A finite run
    // moves the clock to its end and exits, so a run of length 1 takes exactly 1 s. An endless run
    // moves the clock by the timeout after /quit, otherwise by step, and sleeps 1 ms for real.
    std::optional<int32_t> wait(uint32_t ms) override {
        std::unique_lock lock(world_.mutex);
        world_.waits.push_back(ms);
        if (killed_) return 1;
        if (quit_ && !run_.ignores_quit) return run_.code;
        if (std::isfinite(end_at_)) {
            world_.clock = end_at_;
            if (run_.writes_marker) write_file(world_.paths.stop, "x");
            return run_.code;
        }
        world_.clock += quit_ ? ms / 1000.0 : world_.step;
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::nullopt;
    }
    // quit_ follows the latest text, so only "/quit" as the last write counts as a quit request.
    bool write(std::string_view text) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(world_.mutex);
            world_.writes.emplace_back(text);
            quit_ = text == "/quit";
            hook = world_.on_write;
        }
        // The hook runs after the lock is released, because it may call Supervisor methods that
        // reach hooks taking the same mutex.
        if (hook) hook();
        return true;
    }
    void close_input() override {}
    // The next wait sees the flag and returns 1.
    void kill() override { killed_ = true; }
    std::string take_output() override { return {}; }

private:
    World& world_;
    EngineRun run_;
    double end_at_ = forever;
    bool quit_ = false;
    bool killed_ = false;
};

Supervisor::Hooks fake_hooks(World& w) {
    Supervisor::Hooks h;
    h.spawn = [&w](const platform::Command&, std::string* error) -> std::unique_ptr<platform::Child> {
        EngineRun run;
        {
            std::lock_guard lock(w.mutex);
            // Past the script, the run exits 0 after 1 s, so supervision ends on its own.
            run = w.spawned < w.runs.size() ? w.runs[w.spawned] : EngineRun(0, 1);
            ++w.spawned;
        }
        // A scripted spawn failure gives no child and fills the error, as the real spawn hook
        // would.
        if (!run.spawn_error.empty()) {
            *error = run.spawn_error;
            return nullptr;
        }
        // The status is written before the child exists, so the Supervisor sees that phase from
        // the run's start.
        if (!run.status.empty()) write_file(w.paths.status, run.status);
        return std::make_unique<FakeChild>(w, run);
    };
    h.game_running = [&w] {
        std::lock_guard lock(w.mutex);
        return w.game_up;
    };
    h.start_game = [&w] {
        std::lock_guard lock(w.mutex);
        ++w.steam_asks;
    };
    h.stop_strays = [&w] {
        if (w.on_strays) w.on_strays();
        return w.strays_stop;
    };
    h.seconds = [&w] {
        std::lock_guard lock(w.mutex);
        return w.clock;
    };
    // A fixed wall time, so nothing depends on the real date.
    h.now = [] { return int64_t{1700000000}; };
    // Records the pause and moves the fake clock forward without waiting, so pauses of 2 to 16 s
    // take no real time.
    h.sleep = [&w](double s) {
        std::lock_guard lock(w.mutex);
        w.sleeps.push_back(s);
        w.clock += s;
    };
    h.changed = [&w] {
        std::lock_guard lock(w.mutex);
        ++w.changes;
    };
    return h;
}

// The launcher log's lines without their time stamps.
std::vector<std::string> log_lines(const Paths& paths) {
    std::vector<std::string> lines = test::lines_of(read_file(paths.launcher_log));
    // 21 characters are cut: a 19-character date and time plus the two spaces before the text, as
    // the regex further down shows.
    for (auto& line : lines) line = line.size() > 21 ? line.substr(21) : line;
    return lines;
}

bool ends_within(Supervisor& s) {
    // The bound is in real time, well above the real time the scripted runs take.
    return test::wait_until([&] { return !s.running(); }, std::chrono::milliseconds(5000));
}

// With launch_game off, Steam is never asked, and the log starts with the line saying the game is
// not started.
Settings no_game() {
    Settings s;
    s.launch_game = false;
    return s;
}

// The shared ending after the seconds of the pause.
const std::string quick_restart_tail = "s. Wait until it is listening, then say again anything that was cut off.";

// A folder of its own for the Supervisor's files, and the world that plays there.
struct Installation {
    // The body runs after dir and paths are built, so the world gets this installation's paths.
    Installation() { world.paths = paths; }
    TempDir dir;
    Paths paths = Paths::at(dir.path(), "");
    World world;
};

// Each test gets one Installation; table tests build a fresh one for each case.
class SupervisorRules : public ::testing::Test, protected Installation {};

// Each quick exit doubles the pause: 2, 4, 8, 16. A fifth quick exit in a row gives up with state
// failed, so restarts equals the number of pauses. A run of 20 s is not quick and resets the
// count, so the next pause is 2 again. 19.9 s is still quick and is logged as 19s.
TEST_F(SupervisorRules, RestartsAfterUnaskedExitsWithGrowingPausesThenGivesUp) {
    struct Case {
        const char* name;
        std::vector<EngineRun> runs;
        std::vector<double> sleeps;
        std::string state, message;
        int32_t restarts;
        std::vector<std::pair<size_t, std::string>> lines;  // log line index, text
    };
    const std::string give_up_tail =
        " times within 20s of starting. Not starting it again; press Send bug report on the Home screen, which sends "
        "these logs.";
    const std::string failed_status = R"({"phase":"failed","error":"No model file at models/llm."})";
    // In the ctrl+c case, the exit is logged in decimal and is not restarted. In the marker case,
    // exit 3 counts as asked because the marker appears as the run exits.
    const Case cases[] = {
        {"five quick exits",
         {{3, 1}, {3, 1}, {3, 1}, {3, 1}, {3, 1}},
         {2, 4, 8, 16},
         "failed",
         "Wexhollow keeps stopping as soon as it starts.",
         4,
         {{1, "the app exited (0x00000003) after 1s. Starting it again in 2" + quick_restart_tail},
          {4, "the app exited (0x00000003) after 1s. Starting it again in 16" + quick_restart_tail},
          {5, "the app exited (0x00000003) after 1s, 5" + give_up_tail}}},
        {"a run of 20 s resets the count",
         {{3, 1}, {3, 1}, {3, 20}, {0, 1}},
         {2, 4, 2},
         "idle",
         "",
         3,
         {{3, "the app exited (0x00000003) after 20s. Starting it again in 2" + quick_restart_tail},
          {4, "app stopped (exit 0)."}}},
        {"19.9 s is quick",
         {{3, 1}, {3, 19.9}, {0, 1}},
         {2, 4},
         "idle",
         "",
         2,
         {{2, "the app exited (0x00000003) after 19s. Starting it again in 4" + quick_restart_tail}}},
        {"ctrl+c is no failure",
         {{platform::ctrl_c_exit_code, 1}},
         {},
         "idle",
         "",
         0,
         {{1, "app stopped (exit -1073741510)."}}},
        {"a stop marker counts as asked",
         {{3, 1, false, "", "", true}},
         {},
         "idle",
         "",
         0,
         {{1, "app stopped (asked to)."}}},
        {"the engine's own error",
         {{1, 1, false, "", failed_status},
          {1, 1, false, "", failed_status},
          {1, 1, false, "", failed_status},
          {1, 1, false, "", failed_status},
          {1, 1, false, "", failed_status}},
         {2, 4, 8, 16},
         "failed",
         "No model file at models/llm.",
         4,
         {}},
        {"a failed spawn is a quick exit with code 1",
         {{0, 0, false, "could not start wexhollow_app: No such file or directory"}, {0, 1}},
         {2},
         "idle",
         "",
         1,
         {{1, "could not start the app: could not start wexhollow_app: No such file or directory"},
          {2, "the app exited (0x00000001) after 0s. Starting it again in 2" + quick_restart_tail}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installation fresh;
        World& w = fresh.world;
        const Paths& case_paths = fresh.paths;
        w.runs = c.runs;
        Supervisor s(case_paths, fake_hooks(w));
        s.start(no_game(), "");
        ASSERT_TRUE(ends_within(s));
        EngineState e = s.engine_state();
        EXPECT_EQ(e.state, c.state);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.restarts, c.restarts);
        EXPECT_EQ(w.sleeps, c.sleeps);
        // Even in the marker case the marker is gone when supervision ends.
        EXPECT_FALSE(fs::exists(case_paths.stop));
        auto lines = log_lines(case_paths);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "not starting the game; the app follows its log when it appears");
        for (const auto& [index, text] : c.lines) {
            ASSERT_LT(index, lines.size());
            EXPECT_EQ(lines[index], text);
        }
    }
}

// The engine's own error must already be the message during the pause before the restart.
TEST_F(SupervisorRules, TheEnginesErrorIsTheMessageWhileRestarting) {
    world.runs = {{1, 1, false, "", R"({"phase":"failed","error":"The API refused the key."})"}, {0, 1}};
    std::string seen;
    auto hooks = fake_hooks(world);
    Supervisor* sup = nullptr;
    // sup is set before start, and sleep can only run after start, so the pointer is never null
    // here.
    hooks.sleep = [&](double) { seen = sup->engine_state().message; };
    Supervisor s(paths, hooks);
    sup = &s;
    s.start(no_game(), "");
    ASSERT_TRUE(ends_within(s));
    EXPECT_EQ(seen, "The API refused the key.");
}

// Stop writes "/quit" once, then waits 8000 ms if the status phase is ready or talking, and 1500
// ms if it is loading or there is no status. A run that ignores it is killed, then waited on for
// 1000 ms.
TEST_F(SupervisorRules, AskedStopsSendQuitAndWaitByTheEnginesPhase) {
    struct Case {
        const char* name;
        std::string status;
        bool ignores_quit;
        uint32_t quit_wait;
        std::vector<std::string> tail;
    };
    const Case cases[] = {
        {"settled engine", R"({"phase":"ready"})", false, 8000, {"app stopped (exit 0)."}},
        {"talking engine", R"({"phase":"talking"})", false, 8000, {"app stopped (exit 0)."}},
        {"loading engine", R"({"phase":"loading-model"})", false, 1500, {"app stopped (exit 0)."}},
        {"no status file", "", false, 1500, {"app stopped (exit 0)."}},
        {"ignores /quit", R"({"phase":"ready"})", true, 8000,
         {"the app did not stop when asked; ending it", "app stopped (asked to)."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installation fresh;
        World& w = fresh.world;
        const Paths& case_paths = fresh.paths;
        w.runs = {{0, forever, c.ignores_quit, "", c.status}};
        Supervisor s(case_paths, fake_hooks(w));
        s.start(no_game(), "");
        ASSERT_TRUE(test::wait_until([&] { return s.engine_state().state == "running"; },
                                     std::chrono::milliseconds(2000)));
        s.stop();
        EXPECT_FALSE(s.running());
        EXPECT_EQ(s.engine_state().state, "idle");
        EXPECT_EQ(w.writes, std::vector<std::string>{"/quit"});
        // The last one or two waits: the wait after /quit, and the wait after the kill when there
        // was one.
        std::vector<uint32_t> after_quit(w.waits.end() - (c.ignores_quit ? 2 : 1), w.waits.end());
        EXPECT_EQ(after_quit.front(), c.quit_wait);
        if (c.ignores_quit) {
            EXPECT_EQ(after_quit.back(), 1000u);
        }
        auto lines = log_lines(case_paths);
        ASSERT_GE(lines.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.tail.size()), lines.end()), c.tail);
    }
}

// Strays that will not stop end the start before any spawn or any request to Steam.
TEST_F(SupervisorRules, StrayEnginesThatStayRefuseTheStart) {
    world.strays_stop = false;
    Supervisor s(paths, fake_hooks(world));
    s.start(Settings{}, "");
    ASSERT_TRUE(ends_within(s));
    EXPECT_EQ(s.engine_state().state, "failed");
    EXPECT_EQ(s.engine_state().message,
              "A Wexhollow app that was already running would not stop. Restart the PC, then press Play.");
    EXPECT_EQ(log_lines(paths), std::vector<std::string>{
                                    "an app already running would not stop. Not starting another beside it."});
    EXPECT_EQ(world.spawned, 0u);
    EXPECT_EQ(world.steam_asks, 0);
}

// --log in the extra arguments is refused before spawning, and the same sentence goes to both the
// state and the log.
TEST_F(SupervisorRules, ExtraArgumentsThatWriteFilesRefuseTheStart) {
    Settings settings = no_game();
    settings.args = "--log /home/someone/important.txt";
    Supervisor s(paths, fake_hooks(world));
    s.start(settings, "");
    ASSERT_TRUE(ends_within(s));
    const std::string sentence =
        "The extra arguments cannot include --log, because it writes files or changes how the app runs.";
    EXPECT_EQ(s.engine_state().state, "failed");
    EXPECT_EQ(s.engine_state().message, sentence);
    EXPECT_EQ(log_lines(paths), std::vector<std::string>{sentence});
    EXPECT_EQ(world.spawned, 0u);
}

TEST_F(SupervisorRules, AStopDuringThePauseEndsIdle) {
    world.runs = {{3, 1}};
    auto hooks = fake_hooks(world);
    // Without a sleep hook, the Supervisor's real 2 s pause must be woken by stop, which the 1.5 s
    // bound checks.
    hooks.sleep = nullptr;  // the Supervisor's own wait, which a stop wakes
    Supervisor s(paths, hooks);
    s.start(no_game(), "");
    ASSERT_TRUE(test::wait_until([&] { return s.engine_state().state == "restarting"; },
                                 std::chrono::milliseconds(2000)));
    const auto before = std::chrono::steady_clock::now();
    s.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
    EXPECT_EQ(s.engine_state().state, "idle");
    EXPECT_EQ(log_lines(paths).back(), "stopped while waiting to start the app again.");
    EXPECT_EQ(world.spawned, 1u);
}

// Stop is requested from inside stop_strays, which waits until the state is "stopping". The engine
// is still spawned and polled once for 200 ms. Then it is told "/quit" and waited on for 1500 ms,
// the value used when there is no status.
TEST_F(SupervisorRules, AStopWhileStraysAreEndedStillStartsTheEngineThenQuitsIt) {
    world.runs = {{0, forever}};
    Supervisor s(paths, fake_hooks(world));
    std::thread stopper;
    std::atomic<bool> launched{false};
    world.on_strays = [&] {
        // stop blocks until supervision ends, so it runs on its own thread while this hook returns
        // to the Supervisor.
        stopper = std::thread([&] { s.stop(); });
        launched = true;
        test::wait_until([&] { return s.engine_state().state == "stopping"; }, std::chrono::milliseconds(2000));
    };
    s.start(no_game(), "");
    ASSERT_TRUE(test::wait_until([&] { return launched.load(); }, std::chrono::milliseconds(2000)));
    stopper.join();
    EXPECT_EQ(world.spawned, 1u);
    EXPECT_EQ(world.writes, std::vector<std::string>{"/quit"});
    ASSERT_GE(world.waits.size(), 2u);
    EXPECT_EQ(world.waits[0], 200u);
    EXPECT_EQ(world.waits[1], 1500u);
    EXPECT_EQ(s.engine_state().state, "idle");
    EXPECT_EQ(log_lines(paths).back(), "app stopped (exit 0).");
}

// A stop while idle still reports one change. A second start while running spawns nothing and
// reports no change.
TEST_F(SupervisorRules, StartWhileActiveCallsNoHookAndStopWithNoneCallsChangedOnce) {
    Supervisor s(paths, fake_hooks(world));
    s.stop();
    EXPECT_EQ(world.changes, 1);
    world.runs = {{0, forever}};
    s.start(no_game(), "");
    ASSERT_TRUE(test::wait_until([&] { return s.engine_state().state == "running"; },
                                 std::chrono::milliseconds(2000)));
    int changes = 0;
    {
        std::lock_guard lock(world.mutex);
        changes = world.changes;
    }
    s.start(no_game(), "");
    {
        std::lock_guard lock(world.mutex);
        EXPECT_EQ(world.changes, changes);
        EXPECT_EQ(world.spawned, 1u);
    }
    s.stop();
}

// launch_game and whether the game is up decide between joining, asking Steam once, or leaving it
// alone. The game state is cleared by stop.
TEST_F(SupervisorRules, TheGameIsJoinedAskedForOrLeftAlone) {
    struct Case {
        const char* name;
        bool launch_game, game_up;
        int steam_asks;
        std::string first_line, game;
    };
    const Case cases[] = {
        {"already running", true, true, 0, "the game is already running; joining it", "up"},
        {"asked for", true, false, 1, "asking Steam to start Kingdom Come: Deliverance 2", "starting"},
        {"launch_game off", false, false, 0, "not starting the game; the app follows its log when it appears", "down"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installation fresh;
        World& w = fresh.world;
        const Paths& case_paths = fresh.paths;
        w.game_up = c.game_up;
        w.runs = {{0, forever}};
        Supervisor s(case_paths, fake_hooks(w));
        Settings settings;
        settings.launch_game = c.launch_game;
        s.start(settings, "");
        ASSERT_TRUE(test::wait_until([&] { return s.engine_state().game == c.game; },
                                     std::chrono::milliseconds(2000)));
        s.stop();
        EXPECT_EQ(w.steam_asks, c.steam_asks);
        EXPECT_EQ(log_lines(case_paths).front(), c.first_line);
        EXPECT_EQ(s.engine_state().game, "");
    }
}

// With step at 1, each poll moves 1 fake second, so a game that never comes up turns "down"
// between 90 and 93 s after it was asked for.
TEST_F(SupervisorRules, AGameAskedForAndNeverUpIsStartingFor90Seconds) {
    world.step = 1;
    world.runs = {{0, forever}};
    std::vector<std::pair<double, std::string>> seen;
    auto hooks = fake_hooks(world);
    Supervisor* sup = nullptr;
    hooks.changed = [&] {
        // changed may fire before sup is assigned.
        if (!sup) return;
        const std::string game = sup->engine_state().game;
        if (game.empty()) return;
        std::lock_guard lock(world.mutex);
        if (seen.empty() || seen.back().second != game) seen.emplace_back(world.clock, game);
    };
    Supervisor s(paths, hooks);
    sup = &s;
    const double asked_at = world.clock;
    s.start(Settings{}, "");
    ASSERT_TRUE(test::wait_until([&] { return s.engine_state().game == "down"; }, std::chrono::milliseconds(5000)));
    s.stop();
    std::lock_guard lock(world.mutex);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].second, "starting");
    auto down = std::find_if(seen.begin(), seen.end(), [](auto& p) { return p.second == "down"; });
    ASSERT_NE(down, seen.end());
    EXPECT_GE(down->first, asked_at + 90);
    EXPECT_LT(down->first, asked_at + 93);
}

// When idle, start_game does nothing. While running with the game down, it asks Steam again and
// logs that. With the game up, it only looks. During a stop, on_write fires on "/quit" and asks
// nothing.
TEST_F(SupervisorRules, StartGameAsksSteamAgainOnlyWhileSupervising) {
    Supervisor s(paths, fake_hooks(world));
    s.start_game();  // idle
    EXPECT_EQ(world.steam_asks, 0);
    world.runs = {{0, forever}};
    s.start(no_game(), "");
    ASSERT_TRUE(test::wait_until([&] { return s.engine_state().state == "running"; },
                                 std::chrono::milliseconds(2000)));
    s.start_game();
    EXPECT_EQ(world.steam_asks, 1);
    EXPECT_EQ(s.engine_state().game, "starting");
    EXPECT_EQ(log_lines(paths).back(),
              "asking Steam to start Kingdom Come: Deliverance 2 again; the app is still running");
    {
        std::lock_guard lock(world.mutex);
        world.game_up = true;
    }
    s.start_game();  // the game runs: only a look
    EXPECT_EQ(world.steam_asks, 1);
    EXPECT_EQ(s.engine_state().game, "up");
    world.on_write = [&] { s.start_game(); };  // while stopping
    s.stop();
    EXPECT_EQ(world.steam_asks, 1);
}

// A file of 512 KiB or less is kept whole. A larger one keeps what follows the first line feed in
// its last 256 KiB, or exactly 262144 bytes if there is none. 600000 bytes with a feed 200000 from
// the end keep 199999.
TEST(LauncherLogTrim, CutsAfterALineFeedOfTheLastQuarterMegabyte) {
    struct Case {
        const char* name;
        size_t size;
        size_t feed_at;  // a line feed at this offset from the end; 0: none in the kept part
        size_t kept;
    };
    const Case cases[] = {
        {"600,000 bytes", 600000, 200000, 199999},
        {"exactly 512 KiB", 524288, 100, 524288},
        {"no line feed in the last 256 KiB", 600000, 0, 262144},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string text(c.size, 'a');
        // Filler line feeds stop more than 256 KiB plus 10 bytes before the end, so the kept
        // window only has the planted feed.
        for (size_t i = 100; i + 262144 + 10 < c.size; i += 1000) text[i] = '\n';
        if (c.feed_at) text[c.size - c.feed_at] = '\n';
        write_file(dir / "wexhollow.log", text);
        trim_launcher_log(dir / "wexhollow.log");
        const std::string kept = read_file(dir / "wexhollow.log");
        EXPECT_EQ(kept.size(), c.kept);
        EXPECT_EQ(kept, text.substr(text.size() - c.kept));
    }
}

// The real hooks: a process per run, the status file, the launcher log.
class SupervisorWithStubEngine : public ::testing::Test {
protected:
    TempDir dir;
    Paths paths = Paths::at(dir / "root", "");
    // The stub records its arguments, working folder, key, extra text and quits under the records
    // folder.
    test::StubEngine stub{dir / "root", dir / "records"};
    // Catches the Steam address the launcher opens.
    test::FakeXdgOpen opener;
};

TEST_F(SupervisorWithStubEngine, RunsTheEngineForPlayAndStopsItWithQuit) {
    fs::create_directories(paths.logs);
    write_file(paths.app_log, "the previous run\n");
    Settings settings;
    settings.api = true;
    settings.api_url = "https://api.example.com/v1";
    settings.api_model = "m";
    settings.api_extra = R"({"reasoning_effort":"low"})";
    settings.args = "--debug-timing";
    const std::string key = "sk-test-key-123";
    auto hooks = Supervisor::Hooks::system(paths);
    // A game process elsewhere on the machine (a player's, a benchmark's
    // stand-in) would be joined instead of asked for.
    hooks.game_running = [] { return false; };
    Supervisor s(paths, std::move(hooks));
    s.start(settings, key);
    ASSERT_TRUE(test::wait_until([&] { return s.engine_state().phase == "ready"; }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(s.engine_state().state, "running");
    EXPECT_TRUE(s.engine_state().game_log);
    s.stop();

    // The key is missing from the arguments; the stub receives it separately, along with
    // api_extra.
    const std::vector<std::string> expected = {"--game", "--world", "setting.txt", "--log", paths.app_log.string(),
                                               "--status", paths.status.string(), "--quit-on-eof", "--api-url",
                                               "https://api.example.com/v1", "--api-model", "m", "--debug-timing"};
    EXPECT_EQ(test::lines_of(stub.get("args")), expected);
    EXPECT_EQ(stub.get("cwd"), paths.root.string() + "\n");
    EXPECT_EQ(stub.get("key"), key);
    EXPECT_EQ(stub.get("extra"), settings.api_extra);
    EXPECT_EQ(stub.get("args").find(key), std::string::npos);
    EXPECT_EQ(stub.get("quits"), "quit\n");
    EXPECT_EQ(opener.given_text(), "steam://rungameid/1771300\n");
    const std::string log = read_file(paths.launcher_log);
    // The last line has a date and time, two spaces, then the stop line, with no key anywhere in
    // the log.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  app stopped \(exit 0\)\.\n$)")))
        << log;
    EXPECT_EQ(log.find(key), std::string::npos);
    bool rotated = false;
    // The previous app log must survive under a rotated name starting with "wexhollow_app.log.".
    for (const auto& entry : fs::directory_iterator(paths.logs))
        if (entry.path().filename().string().starts_with("wexhollow_app.log.") &&
            read_file(entry.path()) == "the previous run\n")
            rotated = true;
    EXPECT_TRUE(rotated);
    EXPECT_EQ(s.engine_state().state, "idle");
    EXPECT_EQ(s.engine_state().phase, "");
}

TEST_F(SupervisorWithStubEngine, AnEngineThatExitsAfterASecondIsStartedAgain) {
    stub.set("exit_code", "3");
    stub.set("run_seconds", "1");
    auto hooks = Supervisor::Hooks::system(paths);
    // A no-op sleep, so the restart after the stub's 1 s exit comes without the 2 s pause.
    hooks.sleep = [](double) {};
    Supervisor s(paths, hooks);
    s.start(no_game(), "");
    ASSERT_TRUE(test::wait_until([&] { return stub.runs() >= 2; }, std::chrono::milliseconds(5000)));
    s.stop();
    EXPECT_GE(s.engine_state().restarts, 1);
    // API is off in no_game, so no key reaches the stub.
    EXPECT_EQ(stub.has("key"), false);
    auto lines = log_lines(paths);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "the app exited (0x00000003) after 1s. Starting it again in 2" + quick_restart_tail);
}

}  // namespace
}  // namespace wexhollow::gui
