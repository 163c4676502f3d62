// The game loop and the run's callbacks in-process: a Session over a
// scripted model on a simulated game, the loop's passes run one at a time,
// and spans set by moving the steady clock the loop shares with the Session.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/engine/session/scripted_llm.hpp"
#include "engine/bridge/quest_console.hpp"
#include "engine/run/game_hooks.hpp"
#include "engine/run/game_loop.hpp"
#include "engine/run/game_run.hpp"
#include "engine/run/status.hpp"
#include "engine/world/sqlite_statement.hpp"
#include "engine/write_failure_note.hpp"
#include "support/mod_simulator.hpp"
#include "support/sample_world.hpp"
#include "support/stderr_capture.hpp"
#include "app/engine/voice/scripted_capture.hpp"
#include "app/engine/voice/scripted_transcriber.hpp"
#include "app/engine/voice/scripted_clones.hpp"
#include "app/engine/voice/test_devices.hpp"
#include "support/scoped_env.hpp"

namespace wexhollow {
namespace {

using namespace std::chrono_literals;
using Kind = BridgeEvent::Kind;
using TimePoint = std::chrono::steady_clock::time_point;

std::string stdout_of(const std::function<void()>& call) {
    ::testing::internal::CaptureStdout();
    call();
    return ::testing::internal::GetCapturedStdout();
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

Persona dorota_like() {
    Persona p;
    p.name = "Ota";
    p.sheet = "You are Ota.";
    p.greeting = "Well met.";
    p.greeting_exact = true;
    return p;
}

// Ota with an errand on offer, listening for a yes.
Persona errand_giver() {
    Persona p = dorota_like();
    p.errand.quest_id = "q_mill";
    p.errand.role = 1;
    p.errand.name = "The Mill";
    p.errand_brief.question = "Does the player agree to mend the mill?";
    p.errand_brief.on_yes = "accept";
    return p;
}

// A director that has the NPC follow the player on every ordinary line.
class FollowingDirector : public ConversationDirector {
public:
    DirectorReply guard_name_pass(Session&, std::string_view, std::string&) override { return {}; }
    DirectorReply ordinary_pass(Session&, std::string_view, std::string&) override {
        DirectorReply r;
        r.kind = 2;
        r.status = 1;
        r.turn_command = "@follow npc_a";
        r.heard_key = "npc_c";
        r.note = "[You will follow them.]";
        return r;
    }
    std::optional<DirectorReply> where_pass(Session&, std::string_view, const DirectorReply&, bool, bool) override {
        return std::nullopt;
    }
    std::string key_terms(Session&) override { return ""; }
};

// A run's shared state over the mod simulator's Session, without a voice or
// an ear; the clock is the Session's and moves only when the test moves it.
class GameLoopTest : public ::testing::Test {
protected:
    GameLoopTest()
        : mod(llm, [this](std::string_view, const Approach&, std::string_view, const SoulRecord&) -> std::optional<Persona> {
              if (persona_fails) throw std::runtime_error("the sheet is unreadable");
              return with_errand ? errand_giver() : dorota_like();
          }),
          prefiller(&llm, args.options),
          console(db),
          run(args, mod.session, mod.follower(), mod.folders(), db, prefiller, console, world, nullptr, nullptr) {
        mod.session.clock = [this] {
            std::lock_guard<std::mutex> lock(clock_mutex);
            ++clock_reads;
            if (on_clock_read) on_clock_read();
            return now;
        };
        mod.session.hooks = make_game_hooks(run);
        mod.session.guessing = false;
        install_status_file(std::make_unique<StatusFile>(std::filesystem::path{}));
    }
    ~GameLoopTest() override { install_status_file(std::make_unique<StatusFile>(std::filesystem::path{})); }

    void move_clock(std::chrono::nanoseconds by) {
        std::lock_guard<std::mutex> lock(clock_mutex);
        now += by;
    }
    // One pass of the loop, its standard output returned.
    std::string pass() {
        bool again = false;
        return stdout_of([&] { EXPECT_TRUE(run_loop_pass(run, last_rewarm, again)); });
    }
    void open() {
        mod.append("BRIDGE begin npc=npc_a");
        pass();
        ASSERT_TRUE(mod.session.open);
    }
    // A conversation with Ota listening for a yes, her sheet read in.
    void open_listening() {
        with_errand = true;
        if (!sheet_warmed) llm.replies.push_back({{""}, "", {}});  // the sheet's warm-up
        sheet_warmed = true;
        open();
        pass();
        ASSERT_TRUE(llm.replies.empty());
    }

    test::ScriptedLlm llm;
    bool persona_fails = false;
    bool with_errand = false;
    bool sheet_warmed = false;
    Args args;
    std::string world = "A world.";
    NpcDatabase db{test::sample_world()};
    test::ModSimulator mod;
    Prefiller prefiller;
    QuestConsole console;
    GameRun run;
    std::mutex clock_mutex;
    TimePoint now = TimePoint{} + 1h;
    int clock_reads = 0;
    std::function<void()> on_clock_read;
    TimePoint last_rewarm = now;
    FollowingDirector director;  // for the tests that give the Session one
};

TEST_F(GameLoopTest, HeldNotesFromOneSecondOn) {
    const std::pair<std::chrono::nanoseconds, std::string> cases[] = {
        {1s, "-- the loop was held 1.0s by the heartbeat\n"},
        {990ms, ""},
        {999'999'999ns, ""},
        {12345ms, "-- the loop was held 12.3s by the heartbeat\n"},
    };
    for (const auto& [span, expected] : cases) {
        TimePoint start = run.now();
        move_clock(span);
        EXPECT_EQ(stdout_of([&] { report_held(run, start, "the heartbeat"); }), expected);
    }
}

TEST_F(GameLoopTest, TaskNamesAndSoundEffectLengths) {
    const std::pair<Kind, std::string> names[] = {
        {Kind::begin, "the begin line"},   {Kind::look, "a look"},          {Kind::said, "the player's line"},
        {Kind::picked, "the player's pick"}, {Kind::played_turn, "a played line"}, {Kind::voice, "a voice line"},
        {Kind::left, "a line of the log"}, {Kind::sfx, "a line of the log"},
    };
    for (const auto& [kind, name] : names) EXPECT_EQ(event_task_name(kind), name);
    const std::pair<std::string, double> lengths[] = {
        {"2.5", 2.5}, {"0", 12}, {"-1", 12}, {"abc", 12}, {"", 12}, {"3s", 3}, {"inf", 12}, {"nan", 12},
    };
    for (const auto& [text, seconds] : lengths) EXPECT_EQ(sfx_seconds(text), seconds) << text;
}

TEST_F(GameLoopTest, TimingLines) {
    struct Case {
        Timing t;
        bool api;
        double rate;
        std::string expected;
    };
    auto timing = [](int32_t prompt, int32_t cached, double seconds, double held) {
        Timing t;
        t.prompt_tokens = prompt;
        t.cached_tokens = cached;
        t.prompt_seconds = seconds;
        t.reply_tokens = 7;
        t.reply_seconds = 0.5;
        t.held_seconds = held;
        return t;
    };
    Timing guessed = timing(10, -1, 0.25, 0);
    guessed.guessed = true;
    const Case cases[] = {
        {timing(120, -1, 0.25, 0), true, 0, "    [api: first word after 0.25s, 120 tok in, 7 tok out in 0.50s]\n"},
        {timing(120, 0, 0.25, 0), true, 0,
         "    [api: first word after 0.25s, 120 tok in, 0 of them cached by the server, 7 tok out in 0.50s]\n"},
        {guessed, true, 0,
         "    [api: first word after 0.25s, 10 tok in, 7 tok out in 0.50s, paid ahead of the press: guessed]\n"},
        {timing(100, -1, 0.2, 12.5), false, 0,
         "    [prefill 100 tok in 0.20s, 7 tok out in 0.50s, stood aside 12.5s while the voice spoke]\n"},
        {timing(100, -1, 0.2, 0.05), false, 0, "    [prefill 100 tok in 0.20s, 7 tok out in 0.50s]\n"},
        {timing(100, -1, 2.5, 0), false, 0,
         "    [prefill 100 tok in 2.50s, 7 tok out in 0.50s]\n"
         "    [warning: that prefill is too slow to be a cache hit]\n"},
        {timing(100, 80, 0.2, 0), false, 40,
         "    [prefill 100 tok in 0.20s, 7 tok out in 0.50s]\n"
         "    [80 of those 100 tokens were already cached, saving 2.00s]\n"},
        {timing(100, 0, 2.5, 0), false, 40,
         "    [prefill 100 tok in 2.50s, 7 tok out in 0.50s]\n"
         "    [warning: none of those 100 tokens was reused -- that is the whole prompt walked again]\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(timing_lines(c.t, c.api, c.rate, 2.0), c.expected);
    MenuOption row{2, "help", "Can I help?"};
    EXPECT_EQ(row_line(row), "   2. [help] Can I help?");
}

TEST_F(GameLoopTest, CutCheckActsOnceOnEachPendingEvent) {
    open();
    mod.append("BRIDGE skipped turn=7");
    EXPECT_TRUE(cut_check(run, 5));
    mod.follower().take_events();
    run.turns_echoed = 0;
    mod.append("BRIDGE skipped turn=3");
    bool skipped = true;
    std::string out = stdout_of([&] { skipped = cut_check(run, 5); });
    EXPECT_FALSE(skipped);
    EXPECT_EQ(out, "-- the player skipped the line; the voice is hushed\n");
    EXPECT_EQ(stdout_of([&] { cut_check(run, 5); }), "");
    // The loop takes that event without a second note, and the next skip
    // (the cut check did not see it) is its own; without a voice it prints nothing.
    mod.append("BRIDGE skipped turn=4");
    out = pass();
    EXPECT_EQ(count_of(out, "the voice is hushed"), 0u) << out;
    EXPECT_EQ(run.turns_echoed, 0);
    // Without a voice a skipped line drops nothing and says nothing; an end is still noted.
    mod.append("BRIDGE skipped line");
    mod.append("BRIDGE left");
    out = stdout_of([&] { cut_check(run, 5); });
    EXPECT_EQ(out, "-- the conversation is over; the voice is hushed\n");
    EXPECT_EQ(run.lines_echoed, 1);
    EXPECT_EQ(run.ends_echoed, 1);
    pass();
    EXPECT_EQ(run.lines_echoed, 0);
    EXPECT_EQ(run.ends_echoed, 0);
}

TEST_F(GameLoopTest, BackgroundStopTakesItsConditionsInOrder) {
    struct Case {
        bool stop, waiting, new_line, expected, read;
    };
    const Case cases[] = {
        {true, false, true, true, false},
        {false, true, true, true, false},
        {false, false, true, true, true},
        {false, false, false, false, true},
    };
    for (const auto& c : cases) {
        mod.follower().take_events();
        run.stop = c.stop;
        run.main_waiting = c.waiting;
        if (c.new_line) mod.append("BRIDGE played turn=1");
        EXPECT_EQ(background_stop(run), c.expected);
        EXPECT_EQ(!mod.follower().pending().empty(), c.new_line && c.read);
    }
    run.stop = false;
    run.main_waiting = false;
}

TEST_F(GameLoopTest, AFailedTaskIsReportedAndTheLoopGoesOn) {
    persona_fails = true;
    mod.append("BRIDGE begin npc=npc_a");
    mod.append("BRIDGE played turn=1");
    std::string err = test::stderr_of([&] { pass(); });
    EXPECT_EQ(err, "-- the begin line failed: the sheet is unreadable\n");
    EXPECT_EQ(process_status().current().error, "the sheet is unreadable");
    EXPECT_TRUE(run.mutex.try_lock());
    run.mutex.unlock();
    // The next begin line is handled.
    persona_fails = false;
    mod.append("BRIDGE begin npc=npc_a");
    pass();
    EXPECT_TRUE(mod.session.open);

    // A typed line that fails leaves the main thread reading on.
    mod.session.hooks.log = [](std::string_view) { throw std::runtime_error("the console is gone"); };
    llm.say("Fine weather.");
    err = test::stderr_of([&] { stdout_of([&] { take_typed_line(run, "Hello there."); }); });
    EXPECT_EQ(err, "-- a typed line failed: the console is gone\n");
    EXPECT_TRUE(run.mutex.try_lock());
    run.mutex.unlock();
}

TEST_F(GameLoopTest, ALongReplyHoldsTheLoop) {
    open();
    llm.before_piece = [this] { move_clock(2s); };
    llm.say("Fine weather.");
    mod.append("BRIDGE said How is the weather?");
    std::string out = pass();
    EXPECT_NE(out.find("-- the loop was held 2.0s by the player's line\n"), std::string::npos) << out;
}

TEST_F(GameLoopTest, ATypedLineHoldsTheLoopWhileItWaits) {
    open();
    std::promise<void> asked;
    bool armed = true;
    std::unique_lock<std::mutex> typed(run.mutex);
    // The loop's first read of the clock is the start of its first task,
    // taken before it asks for the mutex the typed line holds.
    {
        std::lock_guard<std::mutex> lock(clock_mutex);
        on_clock_read = [&] {
            if (armed) {
                armed = false;
                asked.set_value();
            }
        };
    }
    std::string out;
    std::thread loop([&] { out = pass(); });
    asked.get_future().wait();
    {
        std::lock_guard<std::mutex> lock(clock_mutex);
        on_clock_read = nullptr;
        now += 2s;
    }
    typed.unlock();
    loop.join();
    EXPECT_NE(out.find("-- the loop was held 2.0s by reading the log\n"), std::string::npos) << out;
}

TEST_F(GameLoopTest, RewarmWaitsForTheConversationToEnd) {
    struct Case {
        int64_t rewarm;
        bool rewarmed;
    };
    for (const auto& c : {Case{120, true}, Case{0, false}}) {
        args.rewarm = c.rewarm;
        for (int i = 0; i < 2; ++i) llm.say("");  // the prefills of a re-warm
        open();
        last_rewarm = now - 121s;
        TimePoint before = last_rewarm;
        pass();
        EXPECT_EQ(last_rewarm, before) << "no re-warm while a conversation is open";
        mod.append("BRIDGE left");
        pass();
        pass();
        EXPECT_EQ(last_rewarm != before, c.rewarmed) << c.rewarm;
    }
}

TEST_F(GameLoopTest, TheStopFlagEndsThePassAtItsNextLock) {
    mod.append("BRIDGE begin npc=npc_a");
    run.stop = true;
    bool again = false;
    EXPECT_FALSE(run_loop_pass(run, last_rewarm, again));
    EXPECT_FALSE(mod.session.open);
    run.stop = false;
}

TEST_F(GameLoopTest, StatusFollowsTheConversation) {
    pass();
    EXPECT_EQ(process_status().current().phase, "ready");
    open();
    EXPECT_EQ(process_status().current().phase, "talking");
    EXPECT_EQ(process_status().current().talking_to, "Ota");
    mod.append("BRIDGE left");
    pass();
    EXPECT_EQ(process_status().current().phase, "ready");
    EXPECT_EQ(process_status().current().talking_to, "");
}

// A heartbeat that cannot be written says why once, is tried again at the
// next pass, and says so again only after one was written.
TEST_F(GameLoopTest, AFailingHeartbeatIsSaidOnce) {
    WriteFailureNote failures("the heartbeat", print_note);
    run.heartbeat_failures = &failures;
    if (unix_seconds() % 300 > 290) std::this_thread::sleep_for(std::chrono::seconds(11));
    auto to_full = [&] {
        for (std::filesystem::path part : alive_paths(run.mod, unix_seconds() / 300)) {
            std::filesystem::create_directories(part.parent_path());
            std::filesystem::create_symlink("/dev/full", part += ".part");
        }
    };
    const std::string note = "-- the heartbeat could not be written: No space left on device\n";
    to_full();
    EXPECT_EQ(count_of(pass(), note), 1u);
    to_full();  // a failed copy takes its link with it
    EXPECT_EQ(count_of(pass(), note), 0u);
    EXPECT_FALSE(std::filesystem::exists(alive_paths(run.mod, unix_seconds() / 300)[0]));
    EXPECT_EQ(count_of(pass(), note), 0u);
    EXPECT_TRUE(std::filesystem::exists(alive_paths(run.mod, unix_seconds() / 300)[0]));
    clear_heartbeat(run.mod, unix_seconds());
    to_full();
    EXPECT_EQ(count_of(pass(), note), 1u);
}

// The error a failed turn file put in the status stays through an answered
// turn's timing and goes only with a written turn file, which leaves any
// other part's error alone.
TEST_F(GameLoopTest, AFailedTurnFileKeepsItsErrorUntilOneIsWritten) {
    Session::Hooks& h = mod.session.hooks;
    const WriteOutcome full{false, ENOSPC};
    auto error = [] { return process_status().current().error; };
    h.turn_not_written(full);
    const std::string words = error();
    EXPECT_EQ(words, unwritten_turn_words(full));
    stdout_of([&] { h.report_timing(Timing{}); });
    EXPECT_EQ(error(), words);
    h.turn_written();
    EXPECT_EQ(error(), "");

    h.turn_not_written(full);
    h.report_error("the NPC database could not be read");
    h.turn_written();
    EXPECT_EQ(error(), "the NPC database could not be read");

    const std::pair<int, std::string> words_of[] = {
        {ENOSPC, "The disk is full, so the NPC's reply could not be handed to the game (No space left on device). "
                 "Free some space on the drive with the game and its saved games."},
        {EACCES, "Wexhollow may not write into the game's folders, so the NPC's reply could not be handed to the "
                 "game (Permission denied)."},
        {EIO, "The NPC's reply could not be handed to the game (Input/output error)."},
    };
    for (const auto& [code, expected] : words_of)
        EXPECT_EQ(unwritten_turn_words({false, code}), expected);
}

// Each error stays while it still holds: a turn file's until one is written,
// a database read error's until a read of it succeeds, any other until a
// reply comes whole; the most recent first, each once, three at most.
TEST_F(GameLoopTest, TheStatusKeepsEveryErrorThatStillHolds) {
    Session::Hooks& h = mod.session.hooks;
    auto error = [] { return process_status().current().error; };
    const WriteOutcome full{false, ENOSPC};
    const std::string turn = unwritten_turn_words(full);
    const DatabaseReadError unreadable("/games/npcs.sqlite", "disk I/O error");
    const std::string db = unreadable.what();
    h.turn_not_written(full);
    h.report_error(db);
    EXPECT_EQ(error(), db + " " + turn);
    // A turn answered and written while the database still fails.
    h.turn_written();
    stdout_of([&] { h.report_timing(Timing{}); });
    EXPECT_EQ(error(), db);
    PersonaSource failing = noting_database_reads(
        run, [&](std::string_view, const Approach&, std::string_view, const SoulRecord&) -> std::optional<Persona> {
            throw unreadable;
        });
    EXPECT_THROW(failing("npc_a", {}, "", {}), DatabaseReadError);
    EXPECT_EQ(error(), db);
    PersonaSource reading = noting_database_reads(
        run, [](std::string_view, const Approach&, std::string_view, const SoulRecord&) -> std::optional<Persona> {
            return dorota_like();
        });
    reading("npc_a", {}, "", {});
    EXPECT_EQ(error(), "");

    // A task's failure goes by the same rules; a repeat moves to the front.
    test::stderr_of([&] { report_task_failure(run, "the begin line", unreadable); });
    h.report_error("the model could not be reached");
    h.turn_not_written(full);
    EXPECT_EQ(error(), turn + " the model could not be reached " + db);
    h.report_error(db);
    EXPECT_EQ(error(), db + " " + turn + " the model could not be reached");
    h.report_error("the knowledge base could not be asked");
    EXPECT_EQ(error(), "the knowledge base could not be asked " + db + " " + turn);
    stdout_of([&] { h.report_timing(Timing{}); });
    EXPECT_EQ(error(), db + " " + turn);
}

// Reading a sheet in can take minutes on a slow machine: the launcher is told
// of the begun conversation before it starts.
TEST_F(GameLoopTest, TheStatusIsWrittenBeforeBackgroundWork) {
    std::string seen;
    llm.replies.push_back({{""}, "", {}});  // the sheet's warm-up
    llm.before_piece = [&] {
        Status now_shown = process_status().current();
        seen = now_shown.phase + " " + now_shown.talking_to;
    };
    open();
    EXPECT_EQ(llm.calls.size(), 1u);
    EXPECT_EQ(seen, "talking Ota");
}

// A line the loop only counts lets the read-in's piece in progress finish and
// stops the read-in at that piece's end; the loop then takes it, and the
// read-in goes on. The player's line stops it inside the piece.
TEST_F(GameLoopTest, ALineTheLoopOnlyCountsWaitsForThePieceInProgress) {
    struct Case {
        const char* line;
        int computed;  // pieces of the read-in computed when it stopped
    };
    for (const auto& c : {Case{"BRIDGE played turn=1", 1}, Case{"BRIDGE said Good day.", 0}}) {
        mod.session.prefiller->forget();
        llm.polls_inside = true;
        llm.pieces_computed = 0;
        llm.calls.clear();
        llm.replies.push_back({{"", "", ""}, "", {}});  // the sheet's read-in, in three pieces
        llm.before_piece = [&, sent = false]() mutable {
            if (!sent) mod.append(c.line);
            sent = true;
        };
        bool again = false;
        mod.append("BRIDGE begin npc=npc_a");
        stdout_of([&] { EXPECT_TRUE(run_loop_pass(run, last_rewarm, again)); });
        EXPECT_TRUE(again) << c.line;
        EXPECT_EQ(llm.pieces_computed, c.computed) << c.line;
        ASSERT_EQ(mod.follower().pending().size(), 1u) << c.line;
        EXPECT_EQ(mod.follower().pending()[0].kind, c.computed == 1 ? Kind::played_turn : Kind::said) << c.line;
        llm.before_piece = nullptr;
        llm.replies.clear();
        llm.replies.push_back({{""}, "", {}});  // the read-in goes on, or the reply to the line
        pass();
        EXPECT_TRUE(mod.follower().pending().empty()) << c.line;
        EXPECT_EQ(llm.calls.size(), 2u) << c.line;
        if (c.computed == 1) {
            EXPECT_EQ(mod.session.turns_played, 1);
            EXPECT_TRUE(mod.session.prefiller->is_warm(mod.session.persona));
        }
        mod.append("BRIDGE left");
        pass();
    }
}

TEST_F(GameLoopTest, TheLastWordsOfAHeldTalkKeyReachTheGame) {
    test::ScriptedTranscriber lib;
    test::ScriptedMicrophone mic;
    // The last word comes only with the update the stop makes.
    lib.locked([](auto& s) {
        s.transcript = [](size_t n) {
            return std::vector<test::ScriptedLine>{{n == 0 ? "hello" : "hello there", n > 0}};
        };
        return 0;
    });
    Ear ear("/models/small-streaming-en", test::ScriptedTranscriber::api());
    run.ear = &ear;
    open();
    mod.append("BRIDGE say start");
    pass();
    ASSERT_TRUE(ear.listening());
    ASSERT_TRUE(mic.script->hand_back({std::vector<int16_t>(1600, 1), std::vector<int16_t>(1600, 2),
                                       std::vector<int16_t>(1600, 3), std::vector<int16_t>(1600, 4)}));
    ASSERT_TRUE(lib.wait_until([](const test::ScriptedTranscriber& s) { return s.count("transcribe_stream") == 1; }));
    // The call is counted as it begins; the ear keeps its text once it returns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ear.heard().text.empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pass();
    EXPECT_EQ(mod.session.heard_so_far, "hello");
    int32_t heard_hook = mod.session.last_hook;
    EXPECT_EQ(test::read_file(mod.hook_path(heard_hook)), "Wexhollow.SayHeard(\"hello\", false)\n");
    // Half a block still in the device: the stop feeds it and updates once more.
    ASSERT_TRUE(mic.script->wait_queued(4));
    ASSERT_TRUE(mic.script->fill_partly(std::vector<int16_t>(800, 5)));
    mod.append("BRIDGE say stop");
    std::string out = pass();
    EXPECT_EQ(mod.session.last_hook, heard_hook + 1);
    EXPECT_EQ(test::read_file(mod.hook_path(heard_hook + 1)), "Wexhollow.SayHeard(\"hello there\", true)\n");
    EXPECT_NE(out.find("heard (done): hello there"), std::string::npos) << out;
    // A stop the conversation's end makes sends nothing more.
    mod.append("BRIDGE say start");
    pass();
    mod.append("BRIDGE left");
    pass();
    EXPECT_EQ(mod.session.last_hook, heard_hook + 1);
    run.ear = nullptr;
}

// An ending event written while the conversation's judge or reply runs ends
// that call at its next piece: no piece more is asked for, and no turn file
// after it holds a command or a reply of the conversation left.
TEST_F(GameLoopTest, AnEndingEventEndsTheConversationsCallAtItsNextPiece) {
    struct Case {
        const char* name;
        const char* event;
        test::ScriptedReply judge;
        std::vector<std::string> reply;  // empty: the reply is never asked for
        size_t call;                     // 1 the judge, 2 the reply
        int piece;                       // the piece of that call the event comes before
        int mores;                       // "@more" files written before the event
    };
    const Case cases[] = {
        {"a left during the judge", "BRIDGE left", {{"Yes", "."}, "", {}}, {}, 1, 2, 0},
        {"a left during the reply's prefill", "BRIDGE left", {{"No."}, "", {}}, {"", "", "The mill is old. ", "Fare thee well."}, 2,
         1, 0},
        {"a left after two @more files", "BRIDGE left", {{"No."}, "", {}},
         {"The mill is old. ", "It creaks. ", "Mind it. ", "Go well."}, 2, 3, 2},
        {"a begin for another NPC during the reply", "BRIDGE begin npc=npc_b", {{"No."}, "", {}},
         {"The mill is old. ", "It creaks. ", "Mind it."}, 2, 2, 1},
    };
    mod.session.director = &director;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open_listening();
        const size_t calls_before = llm.calls.size();
        llm.replies.push_back(c.judge);
        if (!c.reply.empty()) llm.replies.push_back({c.reply, "", {}});
        const int32_t said_at = mod.session.last_turn;
        int32_t event_at = -1;
        size_t call_seen = 0;
        int piece = 0, pieces_after = 0, mores = 0;
        llm.before_piece = [&] {
            size_t call = llm.calls.size() - calls_before;
            if (call != call_seen) {
                call_seen = call;
                piece = 0;
            }
            ++piece;
            move_clock(200ms);  // every piece may write an "@more" file
            if (event_at >= 0) {
                ++pieces_after;
            } else if (call == c.call && piece == c.piece) {
                mod.append(c.event);
                event_at = mod.session.last_turn;
                for (int32_t n = said_at + 1; n <= event_at; ++n)
                    if (test::read_file(mod.turn_path(n)).find("@more") != std::string::npos) ++mores;
            }
        };
        mod.append("BRIDGE said Is the mill yours?");
        std::string out = pass();
        llm.before_piece = nullptr;
        ASSERT_GE(event_at, 0) << out;
        EXPECT_EQ(mores, c.mores) << out;
        EXPECT_EQ(pieces_after, 0) << out;
        EXPECT_EQ(llm.calls.size() - calls_before, c.call) << out;
        EXPECT_TRUE(llm.replies.empty());
        // The loop takes the ending event; the next conversation's first files
        // carry nothing of this one either.
        out += pass();
        EXPECT_EQ(mod.session.open, c.event == std::string("BRIDGE begin npc=npc_b")) << out;
        if (!mod.session.open) open();
        for (int32_t n = event_at + 1; n <= event_at + 8; ++n) {
            const std::string turn = test::read_file(mod.turn_path(n));
            for (const char* part : {"@follow", "@heard", "@quest", "mill is old", "creaks", "Mind it", "Fare thee", "Go well"})
                EXPECT_EQ(turn.find(part), std::string::npos) << "turn " << n << ": " << turn << "\n" << out;
        }
        EXPECT_NE(test::read_file(mod.turn_path(event_at + 1)).find("Well met."), std::string::npos) << out;
    }
}

// A skipped turn is the cut check's business, not an end: the judge runs on
// and the reply is asked for.
TEST_F(GameLoopTest, ASkippedTurnDoesNotEndTheJudge) {
    open_listening();
    const size_t calls = llm.calls.size();
    llm.replies.push_back(test::ScriptedLlm::cut("No.", 1));
    llm.say("The mill is old.");
    bool sent = false;
    llm.before_piece = [&] {
        if (!sent) mod.append("BRIDGE skipped turn=99");
        sent = true;
    };
    mod.append("BRIDGE said Is the mill yours?");
    std::string out = pass();
    llm.before_piece = nullptr;
    EXPECT_EQ(llm.calls.size(), calls + 2) << out;
    EXPECT_NE(out.find("-- judged \"Is the mill yours?\" as no (No.)"), std::string::npos) << out;
}

// A said line or a pick that an ending event follows, and a line typed while
// one waits, is neither judged nor answered; each is noted with its words.
TEST_F(GameLoopTest, LinesBeforeAnEndingEventAreDroppedWithANoteEach) {
    open_listening();
    const size_t calls = llm.calls.size();
    mod.append("BRIDGE said Yes, I will mend it.");
    mod.append("BRIDGE picked 2 agree -- I'll do it.");
    mod.append("BRIDGE left");
    std::string out = pass();
    EXPECT_EQ(count_of(out, "-- the conversation ended before \"Yes, I will mend it.\" was answered, so it is dropped\n"), 1u)
        << out;
    EXPECT_EQ(count_of(out, "-- the conversation ended before \"I'll do it.\" was answered, so it is dropped\n"), 1u)
        << out;
    EXPECT_FALSE(mod.session.open);
    open();
    mod.append("BRIDGE begin npc=npc_b");
    out = stdout_of([&] { take_typed_line(run, "Hello there."); });
    EXPECT_EQ(out, "-- the conversation ended before \"Hello there.\" was answered, so it is dropped\n");
    EXPECT_EQ(llm.calls.size(), calls);
    EXPECT_TRUE(mod.session.turn_journal.empty());
}

// The run's stop ends the judge at its next piece: the turn ends there, no
// failure of the model is reported, and the loop takes no further event.
TEST_F(GameLoopTest, TheRunsStopEndsTheJudgeAndTheLoopTakesNoFurtherEvent) {
    open_listening();
    const size_t calls = llm.calls.size();
    llm.replies.push_back(test::ScriptedLlm::cut("Yes.", 1));
    int pieces = 0;
    llm.before_piece = [&] {
        if (++pieces == 2) run.quitting = true;
    };
    mod.append("BRIDGE said Is the mill yours?");
    mod.append("BRIDGE said And the miller?");
    bool again = false;
    std::string out = stdout_of([&] { EXPECT_FALSE(run_loop_pass(run, last_rewarm, again)); });
    llm.before_piece = nullptr;
    run.quitting = false;
    EXPECT_EQ(pieces, 2);
    EXPECT_EQ(llm.calls.size(), calls + 1) << out;
    EXPECT_NE(out.find("-- the run is stopping, so the turn ends here\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("could not be reached"), std::string::npos) << out;
    EXPECT_EQ(out.find("And the miller?"), std::string::npos) << out;
    EXPECT_EQ(process_status().current().error, "");
    EXPECT_EQ(llm.replies.size(), 0u);
}

// The same run with a voice over the scripted engine and an instant device.
class VoicedLoopTest : public GameLoopTest {
protected:
    VoicedLoopTest() {
        run.voice = speaker.get();
        mod.session.voiced = true;
    }
    ~VoicedLoopTest() override {
        engine.state->release();
        speaker->wait_idle();
        run.voice = nullptr;
    }
    // Plays what is queued to the end and lets one pass take it.
    std::string finish() {
        engine.state->release();
        speaker->wait_idle();
        return pass();
    }
    bool spoken_npc_sent() const {
        for (int32_t n = 1; n <= mod.session.last_hook; ++n)
            if (test::read_file(mod.hook_path(n)) == "Wexhollow.Spoken(\"npc\")\n") return true;
        return false;
    }
    // Two sentences of the NPC, the first held in the making, the second queued.
    void two_sentences(const std::string& a, const std::string& b) {
        engine.state->hold = a;
        mod.session.hooks.speak(a);
        mod.session.hooks.speak(b);
        engine.state->wait_holding();
    }

    test::ScopedEnv lead{"QWEN_LEAD_MS", nullptr};
    test::ScopedEnv off{"QWEN_OFF", nullptr};
    test::TempDir voices;
    test::ScriptedEngine engine;
    test::InstantDevice device;
    std::unique_ptr<Speaker> speaker = std::make_unique<Speaker>("bm_p286", voices.path(), std::filesystem::path());
};

TEST_F(VoicedLoopTest, TheClosingLineIsNotedOnceItsSentencesHaveFinished) {
    open();
    finish();
    for (bool skip : {false, true}) {
        two_sentences("One.", "Two.");
        EXPECT_EQ(run.awaited, (std::deque<std::string>{"One.", "Two."}));
        mod.session.last_text = "One.  Two.";
        mod.append("BRIDGE voice npc One. Two.");
        pass();
        EXPECT_EQ(run.pending_spoken, "One. Two.");
        EXPECT_FALSE(spoken_npc_sent());
        // A skipped sentence counts as finished.
        if (skip) speaker->skip();
        finish();
        EXPECT_TRUE(spoken_npc_sent()) << skip;
        EXPECT_TRUE(run.awaited.empty());
        EXPECT_EQ(run.pending_spoken, "");
        for (int32_t n = 1; n <= mod.session.last_hook; ++n) std::filesystem::remove(mod.hook_path(n));
    }
}

TEST_F(VoicedLoopTest, ATypedLineEmptiesTheAwaitedLines) {
    open();
    finish();
    two_sentences("One.", "Two.");
    llm.say("Three. Four.");
    stdout_of([&] { take_typed_line(run, "Hello there."); });
    EXPECT_EQ(run.awaited, (std::deque<std::string>{"Three. Four."}));
    mod.session.last_text = "Three. Four.";
    mod.append("BRIDGE voice npc Three. Four.");
    pass();
    finish();
    EXPECT_TRUE(spoken_npc_sent());
}

TEST_F(VoicedLoopTest, TheHoldRunsTheCutCheckAtMostEveryTenthOfASecond) {
    open();
    finish();
    std::function<bool()> hold = make_hold(run);
    two_sentences("One.", "Two.");
    mod.append("BRIDGE skipped line");
    // Within the first tenth of a second the pending skip is not seen.
    move_clock(99ms);
    EXPECT_TRUE(hold());
    EXPECT_EQ(run.lines_echoed, 0);
    move_clock(1ms);
    stdout_of([&] { hold(); });
    EXPECT_EQ(run.lines_echoed, 1);
    mod.append("BRIDGE skipped line");
    move_clock(50ms);
    hold();
    EXPECT_EQ(run.lines_echoed, 1);
    // Once the run is stopping the hold gives way.
    EXPECT_TRUE(hold());
    run.quitting = true;
    EXPECT_FALSE(hold());
    run.quitting = false;
    finish();
}

TEST_F(VoicedLoopTest, SkippedLinesCountOnlyBeforeTheFirstVoiceLine) {
    open();
    finish();
    two_sentences("One.", "Two.");
    for (const char* line : {"BRIDGE skipped line", "BRIDGE skipped line", "BRIDGE voice npc Three.",
                             "BRIDGE skipped line"})
        mod.append(line);
    std::string out = stdout_of([&] { cut_check(run, 1); });
    EXPECT_EQ(count_of(out, "-- the player skipped the line; the voice drops it\n"), 2u) << out;
    EXPECT_EQ(run.lines_echoed, 2);
    EXPECT_EQ(stdout_of([&] { cut_check(run, 1); }), "");
    // The loop takes the two silently and acts on the third itself.
    out = pass();
    EXPECT_EQ(count_of(out, "the voice drops it"), 1u) << out;
    EXPECT_EQ(run.lines_echoed, 0);
    finish();
}

}  // namespace
}  // namespace wexhollow
