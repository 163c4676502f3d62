/*
 * Carries out the game loop declared beside it. Each pass takes the events the follower read from
 * the game's log and answers some of them here: switches, console lines, voice echoes, sound
 * effects and skips. It hands the rest to the Session, then reports the voice's finished lines and
 * the ear's words, lets the Session work ahead while the voice is idle, re-warms the world prefix
 * on its interval, and writes the heartbeat and status. Every step runs as its own locked task on
 * the run's mutex, so the main thread's typed lines can slip in between steps; the echo counters
 * and the awaited lines tie these steps to the cut check made in the hooks.
 */
#include "engine/run/game_loop.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

#include "engine/bridge/console_commands.hpp"
#include "engine/bridge/lua_chunks.hpp"
#include "engine/bridge/mod_files.hpp"
#include "engine/console.hpp"
#include "engine/llm/collapse_spaces.hpp"
#include "engine/llm/llm.hpp"
#include "engine/run/game_hooks.hpp"
#include "engine/voice/lip_cues.hpp"
#include "engine/voice/voice_choice.hpp"
#include "engine/world/sqlite_statement.hpp"

namespace wexhollow {

namespace {

using Kind = BridgeEvent::Kind;
using TimePoint = std::chrono::steady_clock::time_point;

// False with no voice at all, so a run without one never waits on it.
bool voice_busy(const GameRun& run) { return run.voice && run.voice->busy(); }

// Runs one locked task; false when the stop flag was found at the lock. A
// failure is reported after the task's held note and the run goes on.
template <typename Task>
bool locked_task(GameRun& run, TimePoint start, std::string_view name, Task&& task) {
    std::lock_guard<std::mutex> lock(run.mutex);
    // The stop flag is read only after the lock is won, so a stop set while this thread waited for
    // the main thread ends the pass before the task runs.
    if (run_stopping(run)) return false;
    try {
        task();
    } catch (const std::exception& error) {
        report_held(run, start, name);
        report_task_failure(run, name, error);
        return true;
    }
    report_held(run, start, name);
    return true;
}

// The text splits at commas and empty pieces are skipped: "a,,b," gives {a, b}, and an empty text
// gives an empty set.
void take_switches(GameRun& run, const BridgeEvent& event) {
    std::set<std::string> off;
    std::string_view text = event.text;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = std::min(text.find(',', start), text.size());
        if (end > start) off.emplace(text.substr(start, end - start));
        start = end + 1;
    }
    run.console.take_switches(std::move(off));
    bool wanted = run.args.all_quests;
    // `all` is present only when the mod reports it; a mod already in the wanted state needs no
    // hook, and a differing one is sent the wanted state.
    if (event.all) {
        if (*event.all == wanted) return;
        print_out(wanted ? "-- experimental quests: turning every quest on for this run of the game\n"
                         : "-- experimental quests off: the game goes back to the save's switches\n");
        run.session.send_hook(quest_all_lua(wanted), wanted ? "every quest on (experimental quests)"
                                                            : "the save's switches (experimental quests off)");
    } else if (wanted && !run.older_mod_noted) {
        // Without that state the mod cannot be driven, so the note is printed at most once per
        // run, and only when every quest is wanted on.
        run.older_mod_noted = true;
        print_out(
            "-- the game's mod is older than the experimental-quests setting and cannot be told to turn every "
            "quest on; /enable all does it by hand until the mod is sent again\n");
    }
}

void warn_quest_set(GameRun& run, const BridgeEvent& event) {
    const std::string& theirs = event.approach.quest_set;
    // No warning when either side has no fingerprint, or when both agree.
    if (theirs.empty() || run.db_fingerprint.empty() || theirs == run.db_fingerprint) return;
    // warned_sets keeps each differing set, so a set warns and sends its hook once per run however
    // many begins and looks follow.
    if (!run.warned_sets.insert(theirs).second) return;
    print_line("-- WARNING: the game's mod was built from a different quest set (mod qset=" + theirs +
               ", this database " + run.db_fingerprint +
               "): errands offered here will not reach the journal until the mod is made again from this database "
               "by its own generator (not part of this project) and sent again.");
    run.session.send_hook(quest_set_warning_lua(), "the quest-set mismatch warning");
}

void say(GameRun& run, std::string_view speaker, std::string_view text, const std::string& code) {
    const Persona& persona = run.session.persona;
    // The voice is chosen from the speaker, the persona's voice and the voice set for Henry; the
    // mouth target carries the speaker, the lip code and the line's key.
    std::string voice = voice_for_actor(speaker, persona.voice, run.args.henry_voice);
    run.voice->say(text, voice, MouthTarget{std::string(speaker), code, static_cast<int32_t>(line_key(speaker, text))});
}

void take_voice_line(GameRun& run, const BridgeEvent& event) {
    std::string words = collapse_spaces(event.text);
    // Henry's typed line was voiced when it was taken, in the said case below; its echo clears
    // henry_line and is swallowed once.
    if (event.word == "henry" && !run.henry_line.empty() && run.henry_line == words) {
        run.henry_line.clear();
        return;
    }
    // An NPC line equal to the Session's last text is already with the voice. It only becomes the
    // pending spoken tag, which goes to the Session at once when no sentences are awaited, and
    // later otherwise.
    if (event.word == "npc" && !run.session.last_text.empty() && collapse_spaces(run.session.last_text) == words) {
        run.pending_spoken = words;
        if (run.awaited.empty()) {
            run.session.notify_spoken(run.pending_spoken);
            run.pending_spoken.clear();
        }
        return;
    }
    std::string code;
    if (event.word == "henry") {
        code = "tmck";
    } else if (!event.npc.empty()) {
        try {
            // An NPC with no soul sheet, or whose read fails, keeps an empty code and is still
            // spoken; a read that succeeds lets go of any database-read error in the status.
            if (auto sheet = run.db.load_soul(event.npc)) code = voice_code_for_number(sheet->voice_number);
            drop_errors(run, StatusErrors::Until::database_read);
        } catch (const DatabaseReadError& error) {
            run.session.log_failure("the voice of " + event.npc + " could not be read", error);
        }
    } else {
        code = run.session.persona.voice_code;
    }
    say(run, event.word, event.text, code);
}

// A held talk key let go: the ear's last update may carry words the game
// has not been sent yet, so the mod's line ends with all that was heard.
void take_say_stop(GameRun& run, const BridgeEvent& event) {
    // Taken before the event is handled, since handling it may change them.
    std::string sent = run.session.heard_so_far;
    bool sent_done = run.session.heard_done;
    // Emptied so that a value present after handle_event was set while this stop was handled.
    run.stop_words.reset();
    run.session.handle_event(event);
    if (!run.stop_words) return;
    std::string words = collapse_spaces(run.stop_words->text);
    run.stop_words.reset();
    // Nothing more goes out when nothing was heard, or when the same words were already sent
    // marked done. "hello" sent unfinished and then "hello" heard gives one more hook, now marked
    // done.
    if (words.empty() || (words == sent && sent_done)) return;
    run.session.send_hook(say_heard_lua(words, true), "heard (done): " + words);
}

// What the loop only counts or keeps (a line shown or skipped, a hook run,
// the save's record of a soul) waits for the piece of work in progress: given
// up inside it, the piece would be computed again.
bool waits_for_the_piece(const BridgeEvent& event) {
    switch (event.kind) {
        case Kind::played_turn:
        case Kind::skipped_turn:
        case Kind::skipped_line:
        case Kind::hook_ran:
        case Kind::soul_state:
        case Kind::soul_memory:
        case Kind::soul_known:
            return true;
        default:
            return false;
    }
}

bool ends_conversation(Kind kind) {
    return kind == Kind::left || kind == Kind::begin || kind == Kind::game_quit || kind == Kind::reset;
}

// A line or a pick of the player's that an ending event follows is not
// judged, directed or answered.
bool drop_before_ending(GameRun& run, const BridgeEvent& event) {
    // A closed conversation or an empty line is never dropped.
    if (!run.session.open || event.text.empty()) return false;
    // A leave or say pick goes through even with an ending ahead.
    if (event.kind == Kind::picked && (event.word == "leave" || event.word == "say")) return false;
    if (!conversation_ending(run)) return false;
    run.session.log(dropped_line_words(event.text));
    return true;
}

void quit_canned(GameRun& run) {
    print_out("-- the game quit; a canned app has no business outliving it, stopping\n");
    run.stop = true;
    // The heartbeat is cleared first, as stop_loop does on a normal stop.
    clear_heartbeat(run.mod, unix_seconds());
    // No destructors run below, so the launcher must not be left reading a stale phase.
    apply_status([](Status& s) {
        s.phase = "stopped";
        s.talking_to.clear();
    });
    // _Exit is not promised to flush stream buffers, so the status and every stream are flushed by
    // hand first.
    process_status().flush();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

// A clock set on the session replaces the steady clock for every span the loop measures, held
// notes and the re-warm interval included.
TimePoint GameRun::now() const { return session.clock ? session.clock() : std::chrono::steady_clock::now(); }

void report_held(const GameRun& run, TimePoint start, std::string_view task) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(run.now() - start);
    double seconds = static_cast<double>(ns.count()) / 1e9;
    // A task held 1.26 s prints "held 1.3s"; one held 0.99 s prints nothing.
    if (seconds >= 1.0) print_out("-- the loop was held %.1fs by %s\n", seconds, std::string(task).c_str());
}

const char* event_task_name(Kind kind) {
    switch (kind) {
        case Kind::begin: return "the begin line";
        case Kind::look: return "a look";
        case Kind::said: return "the player's line";
        case Kind::picked: return "the player's pick";
        case Kind::played_turn: return "a played line";
        case Kind::voice: return "a voice line";
        default: return "a line of the log";
    }
}

int64_t unix_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// With no voice, the awaited lines and the pending tag are left as they are.
void hush_voice(GameRun& run) {
    if (!run.voice) return;
    run.voice->hush();
    run.awaited.clear();
    run.pending_spoken.clear();
}

void set_loop_status(const GameRun& run, Status& status) {
    if (run.session.open) {
        status.phase = "talking";
        status.talking_to = run.session.persona.name;
    } else {
        status.phase = "ready";
        status.talking_to.clear();
    }
    status.game_log = run.follower.is_open();
}

bool run_stopping(const GameRun& run) { return run.stop || run.quitting.load(); }

bool background_stop(GameRun& run) {
    if (run_stopping(run)) return true;
    // A typed line waiting for the mutex wins over background work.
    if (run.main_waiting.load()) return true;
    if (run.follower.collect()) {
        const auto& pending = run.follower.pending();
        // New events stop the work unless it is inside a piece and every pending event is one the
        // piece may wait for.
        if (!inside_a_piece() || !std::all_of(pending.begin(), pending.end(), waits_for_the_piece)) return true;
    }
    return voice_busy(run);
}

bool conversation_ending(GameRun& run) {
    // Events of this pass not yet handed on come first. next_taken moves before each event is
    // handled, so the event in hand is not counted.
    for (size_t i = run.next_taken; i < run.taken.size(); ++i)
        if (ends_conversation(run.taken[i].kind)) return true;
    // Then the events the follower has read but the loop has not yet taken.
    run.follower.collect();
    const auto& pending = run.follower.pending();
    return std::any_of(pending.begin(), pending.end(), [](const BridgeEvent& e) { return ends_conversation(e.kind); });
}

std::string dropped_line_words(std::string_view words) {
    return "the conversation ended before \"" + std::string(words) + "\" was answered, so it is dropped";
}

double sfx_seconds(std::string_view text) {
    // strtod needs a terminated string, which a string_view does not promise; hence the copy.
    std::string copy(text);
    const char* begin = copy.c_str();
    char* end = nullptr;
    double value = std::strtod(begin, &end);
    // "3.5 thunder" gives 3.5; "abc", "0", "-2", "inf", "nan" and "" each give 12.
    if (copy.empty() || end == begin || !std::isfinite(value) || !(value > 0)) return 12.0;
    return value;
}

void keep_heartbeat(GameRun& run) {
    WriteOutcome beat = heartbeat(run.mod, unix_seconds());
    // A run without a note still writes the heartbeat but keeps no record of how it went.
    if (run.heartbeat_failures) run.heartbeat_failures->record(beat.written, beat.reason());
}

std::string unwritten_turn_words(const WriteOutcome& outcome) {
    const std::string why = " (" + outcome.reason() + ")";
    // The error number picks the words: a full disk or quota, a refused or read-only write, or a
    // plain note. Each carries the outcome's reason in brackets.
    switch (outcome.error) {
        case ENOSPC:
        case EDQUOT:
            return "The disk is full, so the NPC's reply could not be handed to the game" + why +
                   ". Free some space on the drive with the game and its saved games.";
        case EACCES:
        case EPERM:
        case EROFS:
            return "Wexhollow may not write into the game's folders, so the NPC's reply could not be handed to the "
                   "game" + why + ".";
        default:
            return "The NPC's reply could not be handed to the game" + why + ".";
    }
}

void show_error(GameRun& run, std::string_view message, StatusErrors::Until rule) {
    // The status is rewritten only when add reports a change, so a repeated message costs no
    // write.
    if (run.errors.add(message, rule)) apply_status([&run](Status& s) { s.error = run.errors.text(); });
}

void drop_errors(GameRun& run, StatusErrors::Until rule) {
    if (run.errors.clear(rule)) apply_status([&run](Status& s) { s.error = run.errors.text(); });
}

void report_task_failure(GameRun& run, std::string_view task, const std::exception& error) {
    std::string message = error.what();
    std::cerr << ("-- " + std::string(task) + " failed: " + message + "\n");
    std::cerr.flush();
    // The rule for how long the message stays comes from the message's own text.
    show_error(run, message, rule_of_message(message));
}

void handle_loop_event(GameRun& run, const BridgeEvent& event) {
    switch (event.kind) {
        case Kind::game_quit:
            // A canned run exits the process here; otherwise a quit goes on through the checks
            // below to the Session.
            if (run.args.canned) quit_canned(run);
            break;
        case Kind::switches:
            // Switches and console lines are answered here alone, and the Session never sees them.
            take_switches(run, event);
            return;
        case Kind::console_line:
            handle_console_line(run.console, run.session, event.text);
            return;
        default:
            break;
    }
    const Kind k = event.kind;
    if (k == Kind::begin || k == Kind::look) warn_quest_set(run, event);
    // Anything that starts, ends or answers a line silences the voice and forgets the awaited
    // lines.
    if (k == Kind::begin || k == Kind::left || k == Kind::said || k == Kind::reset || k == Kind::picked ||
        k == Kind::talk_over)
        hush_voice(run);
    // A dropped line reaches neither the voice nor the Session.
    if ((k == Kind::said || k == Kind::picked) && drop_before_ending(run, event)) return;
    // The echo counters stand for events the cut check already acted on; taking such an event uses
    // up a count instead of acting twice.
    if ((k == Kind::left || k == Kind::talk_over) && run.ends_echoed > 0) --run.ends_echoed;
    if (k == Kind::skipped_turn) {
        // A skip already met by the cut check is only counted, with no note; either way the voice
        // is hushed.
        if (run.turns_echoed > 0) --run.turns_echoed;
        else if (run.voice) print_out("-- the player skipped the line; the voice is hushed\n");
        hush_voice(run);
    }
    // A skipped line goes to Speaker::skip rather than a full hush, and only when the cut check
    // has not met it already.
    if (k == Kind::skipped_line) {
        if (run.lines_echoed > 0) {
            --run.lines_echoed;
        } else if (run.voice) {
            print_out("-- the player skipped the line; the voice drops it\n");
            run.voice->skip();
        }
    }
    // The player's own line is voiced as Henry while a conversation is open; an empty line or
    // "..." is not.
    if (k == Kind::said && run.voice && run.session.open && !event.text.empty() && event.text != "...") {
        say(run, "henry", event.text, "tmck");
        run.henry_line = collapse_spaces(event.text);
    }
    if (k == Kind::voice && run.voice) take_voice_line(run, event);
    // The effect plays for the number at the front of the event text, or 12 s when there is none.
    if (k == Kind::sfx) Speaker::play_sfx(event.word, sfx_seconds(event.text));
    // take_say_stop hands the event to the Session itself, so this return keeps it from being
    // handled twice.
    if (k == Kind::say_stop) {
        take_say_stop(run, event);
        return;
    }
    run.session.handle_event(event);
}

bool run_loop_pass(GameRun& run, TimePoint& last_rewarm, bool& again) {
    again = false;
    if (!locked_task(run, run.now(), "reading the log", [&] {
            run.taken = run.follower.take_events();
            run.next_taken = 0;
        }))
        return false;

    // Only this thread changes the pass's events, each time under the mutex.
    for (size_t at = 0; at < run.taken.size(); ++at)
        if (!locked_task(run, run.now(), event_task_name(run.taken[at].kind), [&] {
                // Set before handling, so conversation_ending sees only the events after this one.
                run.next_taken = at + 1;
                handle_loop_event(run, run.taken[at]);
            }))
            return false;

    // Finished sentences go to the Session after every event of the pass, in one locked task.
    if (run.voice && !locked_task(run, run.now(), "the lines the voice had finished", [&] {
            for (const auto& line : finished_lines(run)) run.session.notify_spoken(line);
        }))
        return false;

    if (run.ear && run.ear->listening()) {
        // The ear is asked outside the lock, but the held time counts from before that call.
        TimePoint start = run.now();
        HeardText heard = run.ear->heard();
        if (!locked_task(run, start, "the words heard so far",
                         [&] { run.session.notify_heard(heard.text, heard.complete); }))
            return false;
    }

    {
        TimePoint start = run.now();
        std::unique_lock<std::mutex> lock(run.mutex);
        if (run_stopping(run)) return false;
        // Working ahead waits while the voice speaks, since background_stop would stop it at once.
        if (run.session.has_background_work() && !voice_busy(run)) {
            // The launcher shows a begun conversation at once, not after the work.
            apply_status([&run](Status& s) { set_loop_status(run, s); });
            const char* name = "a guess at the next reply, or a fold of what is remembered";
            bool more = false;
            try {
                more = run.session.speculate([&run] { return background_stop(run); });
                report_held(run, start, name);
            } catch (const std::exception& error) {
                report_held(run, start, name);
                report_task_failure(run, name, error);
            }
            // With more to do and the voice still idle, the re-warm, the heartbeat and the sleep
            // are skipped, and the next pass follows at once.
            if (more && !voice_busy(run)) {
                again = true;
                return true;
            }
        }
    }

    if (run.args.rewarm > 0 && run.now() - last_rewarm >= std::chrono::seconds(run.args.rewarm)) {
        if (!locked_task(run, run.now(), "checking the world prefix", [&] {
                // Never during a conversation; the early return leaves last_rewarm alone, so the
                // check comes again on the next pass.
                if (run.session.open) return;
                run.prefiller.forget();
                Timing t = run.prefiller.rewarm(run.world, [&run] { return run_stopping(run); });
                if (run_stopping(run)) return;
                int32_t cached = t.estimate_cached(run.prefill_rate);
                // Less than half the prompt cached counts as lost. With 4000 tokens and 1000
                // estimated cached, 2000 < 4000, and the note says 3000 of 4000 are gone; an
                // unknown rate prints nothing.
                if (run.prefill_rate > 0 && 2 * cached < t.prompt_tokens)
                    print_out(
                        "-- the world prefix had been lost (%d of %d tokens gone); prefilled it again in %.2fs, "
                        "which is that much off the next conversation\n",
                        t.prompt_tokens - cached, t.prompt_tokens, t.prompt_seconds);
                last_rewarm = run.now();
            }))
            return false;
    }

    {
        TimePoint start = run.now();
        std::lock_guard<std::mutex> lock(run.mutex);
        if (run_stopping(run)) return false;
        const char* name = "the heartbeat";
        try {
            // A heartbeat failure is reported, and the status is still written on every pass.
            keep_heartbeat(run);
        } catch (const std::exception& error) {
            report_task_failure(run, name, error);
        }
        report_held(run, start, name);
        apply_status([&run](Status& s) { set_loop_status(run, s); });
    }
    return true;
}

void run_game_loop(GameRun& run) {
    TimePoint last_rewarm = run.now();
    bool again = false;
    // 150 ms between passes, except when a pass asks for the next one at once.
    while (run_loop_pass(run, last_rewarm, again))
        if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

}  // namespace wexhollow
