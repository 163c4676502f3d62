#pragma once
// The game loop of a --game run: one thread that follows kcd.log, answers
// some lines itself and hands the rest to the Session, reports what the
// voice finished and the ear heard, lets the Session work ahead while nobody
// waits, re-warms the world prefix, writes the heartbeat and the status. Each
// task holds the loop mutex, which the main thread takes for a typed line; a
// task that held it a second or more is reported after the fact.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bridge/bridge_event.hpp"
#include "engine/bridge/game_folders.hpp"
#include "engine/bridge/game_log_follower.hpp"
#include "engine/bridge/quest_console.hpp"
#include "engine/llm/prefiller.hpp"
#include "engine/run/args.hpp"
#include "engine/run/status.hpp"
#include "engine/run/status_errors.hpp"
#include "engine/session/session.hpp"
#include "engine/voice/ear.hpp"
#include "engine/voice/speaker.hpp"
#include "engine/world/npc_database.hpp"
#include "engine/write_failure_note.hpp"

namespace wexhollow {

// What the loop, the main thread and the Session's callbacks share. The run
// owns everything referred to and outlives the loop thread; every member
// below the references is touched only under `mutex`, but for the atomic
// `main_waiting` and `quitting`.
struct GameRun {
    GameRun(const Args& args, Session& session, GameLogFollower& follower, GameFolders& mod, NpcDatabase& db,
            Prefiller& prefiller, QuestConsole& console, const std::string& world, Speaker* voice, Ear* ear)
        : args(args), session(session), follower(follower), mod(mod), db(db), prefiller(prefiller),
          console(console), world(world), voice(voice), ear(ear) {}

    const Args& args;
    Session& session;
    GameLogFollower& follower;
    GameFolders& mod;
    NpcDatabase& db;
    Prefiller& prefiller;
    QuestConsole& console;
    const std::string& world;
    Speaker* voice;
    Ear* ear;

    double prefill_rate = 0;  // tokens per second; 0 when unknown
    bool not_caching = false;

    std::deque<std::string> awaited;  // sentences given to the voice, not yet finished
    std::string pending_spoken;       // waits for the awaited lines to empty
    // Events the cut check acted on that the loop has not taken yet.
    int32_t ends_echoed = 0;
    int32_t turns_echoed = 0;
    int32_t lines_echoed = 0;
    std::optional<HeardText> stop_words;  // what the last Ear::stop returned

    bool older_mod_noted = false;
    std::string db_fingerprint;
    std::set<std::string> warned_sets;
    std::string henry_line;
    std::chrono::steady_clock::time_point last_cut_check{};
    StatusErrors errors;  // what the status's error shows
    // The events of the pass the loop is taking, and the next one it hands on.
    std::vector<BridgeEvent> taken;
    size_t next_taken = 0;
    WriteFailureNote* heartbeat_failures = nullptr;

    std::mutex mutex;
    bool stop = false;
    std::atomic<bool> main_waiting{false};
    // Set by the main thread before it waits for the mutex to stop the
    // loop, so that a reply streaming under the mutex ends at its next piece.
    std::atomic<bool> quitting{false};

    std::chrono::steady_clock::time_point now() const;
};

// "-- the loop was held %.1fs by %s" once the span from start reached 1.0 s.
void report_held(const GameRun& run, std::chrono::steady_clock::time_point start, std::string_view task);
const char* event_task_name(BridgeEvent::Kind kind);
int64_t unix_seconds();
// Speaker::hush, the awaited lines and the pending spoken tag emptied.
void hush_voice(GameRun& run);
void set_loop_status(const GameRun& run, Status& status);
// The run is stopping: the stop flag, or the main thread on its way to set it.
// Every model call of the run ends at its next piece or sign of life once
// this holds.
bool run_stopping(const GameRun& run);
// Stop, the main thread waiting, new lines in the log, the voice busy: in
// that order, the first that holds decides. Lines the loop only counts or
// keeps stop the work between two of its pieces, not inside one.
bool background_stop(GameRun& run);
// A left, a begin, a game_quit or a reset waits to be taken, in the rest of
// the pass's events or in the log: the conversation in progress is over.
bool conversation_ending(GameRun& run);
// The note of a player's line or pick that an ending event follows.
std::string dropped_line_words(std::string_view words);
// The number the event text begins with when above 0; else 12.
double sfx_seconds(std::string_view text);

// Writes the heartbeat and tells the run's note how it went.
void keep_heartbeat(GameRun& run);
// The status error of a turn file that could not be written.
std::string unwritten_turn_words(const WriteOutcome& outcome);

// A message into the status's error, kept by its rule; and every message of a
// rule let go. Each rewrites the status when the error changed.
void show_error(GameRun& run, std::string_view message, StatusErrors::Until rule);
void drop_errors(GameRun& run, StatusErrors::Until rule);

// A failure that left a task: on standard error and into the status.
void report_task_failure(GameRun& run, std::string_view task, const std::exception& error);

// One event as the loop takes it; called holding the mutex.
void handle_loop_event(GameRun& run, const BridgeEvent& event);

// One pass; false once the stop flag was seen. `again` is set when the next
// pass should follow at once, without the sleep.
bool run_loop_pass(GameRun& run, std::chrono::steady_clock::time_point& last_rewarm, bool& again);
// The thread body: passes until the stop flag is found.
void run_game_loop(GameRun& run);

}  // namespace wexhollow
