/*
 * Wires a GameRun to the session's hooks. Each hook is a lambda that holds the run by reference
 * and routes the session's calls to the console, the voice, the ear and the status. cut_check
 * counts the bridge follower's pending events and compares them with echo counters on the run, so
 * it acts only on events beyond those already handled. finished_lines matches the voice's finished
 * lines against the queue that speak fills, and tells the session a tag was spoken once that queue
 * drains. The run must outlive the hooks and the hold from make_hold.
 */
#include "engine/run/game_hooks.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "engine/bridge/mod_files.hpp"
#include "engine/console.hpp"
#include "engine/llm/collapse_spaces.hpp"
#include "engine/llm/prefiller.hpp"
#include "engine/run/status.hpp"
#include "engine/voice/lip_cues.hpp"
#include "engine/voice/voice_choice.hpp"

namespace wexhollow {

namespace {

using Kind = BridgeEvent::Kind;

template <typename... A>
std::string printf_text(const char* pattern, A... args) {
    char buffer[1024];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
#pragma GCC diagnostic pop
    if (n < 0) return "";
    // Output longer than the buffer is cut to 1023 bytes; for example, an n of 1500 keeps 1023
    // characters. A negative snprintf result gives an empty string.
    return std::string(buffer, static_cast<size_t>(std::min(n, static_cast<int>(sizeof buffer) - 1)));
}

}  // namespace

bool cut_check(GameRun& run, int32_t turn) {
    // The whole pending list is counted on every call, so the echo counters on the run decide how
    // many events are new. Example: with two skipped turns pending and turns_echoed at 1, one more
    // hush is done.
    run.follower.collect();
    int32_t skipped_turns = 0, skipped_lines = 0, ends = 0;
    bool voice_seen = false, result = false;
    for (const BridgeEvent& e : run.follower.pending()) {
        switch (e.kind) {
            case Kind::skipped_turn:
                ++skipped_turns;
                // Only a skip of the asked turn or a later one makes the result true. With turn 0,
                // as make_hold passes, any skipped turn numbered 0 or more counts, though the hold
                // ignores the result.
                if (e.number >= turn) result = true;
                break;
            case Kind::skipped_line:
                // Only skipped lines seen before the first voice event in the list are counted.
                if (!voice_seen) ++skipped_lines;
                break;
            case Kind::voice:
                voice_seen = true;
                break;
            case Kind::left:
            case Kind::talk_over:
                ++ends;
                break;
            default:
                break;
        }
    }
    while (run.turns_echoed < skipped_turns) {
        ++run.turns_echoed;
        print_out("-- the player skipped the line; the voice is hushed\n");
        hush_voice(run);
    }
    while (run.ends_echoed < ends) {
        ++run.ends_echoed;
        print_out("-- the conversation is over; the voice is hushed\n");
        hush_voice(run);
    }
    // A new skipped line drops only one queued line, and only when a voice exists; the counter
    // advances even without one.
    while (run.lines_echoed < skipped_lines) {
        ++run.lines_echoed;
        if (run.voice) {
            print_out("-- the player skipped the line; the voice drops it\n");
            run.voice->skip();
        }
    }
    return result;
}

std::vector<std::string> finished_lines(GameRun& run) {
    if (!run.voice) return {};
    std::vector<std::string> done = run.voice->take_finished_lines();
    for (const auto& line : done)
        if (!run.awaited.empty() && collapse_spaces(line) == run.awaited.front()) run.awaited.pop_front();
    // Once nothing is awaited, the pending tag is passed on exactly once: it is moved out and
    // cleared before notify_spoken.
    if (run.awaited.empty() && !run.pending_spoken.empty()) {
        std::string tag = std::move(run.pending_spoken);
        run.pending_spoken.clear();
        run.session.notify_spoken(tag);
    }
    return done;
}

std::function<bool()> make_hold(GameRun& run) {
    // Starting the clock here keeps the hold's first call from running cut_check at once.
    run.last_cut_check = run.now();
    return [&run] {
        // The hold ends as soon as the run is stopping or the voice is idle. Otherwise cut_check
        // runs at most once every 100 ms, so skips can hush the voice during the hold, and busy is
        // asked again because cut_check may have ended it.
        if (run_stopping(run) || !run.voice || !run.voice->busy()) return false;
        auto now = run.now();
        if (now - run.last_cut_check >= std::chrono::nanoseconds(100'000'000)) {
            run.last_cut_check = now;
            cut_check(run, 0);
        }
        return run.voice->busy();
    };
}

PersonaSource noting_database_reads(GameRun& run, PersonaSource source) {
    return [&run, source = std::move(source)](std::string_view soul, const Approach& scene, std::string_view doing,
                                              const SoulRecord& record) {
        // After each read, whatever its result, the errors set to last until a database read are
        // dropped.
        std::optional<Persona> found = source(soul, scene, doing, record);
        drop_errors(run, StatusErrors::Until::database_read);
        return found;
    };
}

std::string timing_lines(const Timing& t, bool not_caching, double rate, double warn_seconds) {
    const char* guessed = t.guessed ? ", paid ahead of the press: guessed" : "";
    // With not_caching, only the API line is printed. A negative cached_tokens leaves the cache
    // part out.
    if (not_caching) {
        std::string cached =
            t.cached_tokens < 0 ? "" : ", " + std::to_string(t.cached_tokens) + " of them cached by the server";
        return printf_text("    [api: first word after %.2fs, %d tok in%s, %d tok out in %.2fs%s]\n", t.prompt_seconds,
                      t.prompt_tokens, cached.c_str(), t.reply_tokens, t.reply_seconds, guessed);
    }
    std::string held;
    // Only holds over 0.05 s are shown. The %f text is cut to four characters, so 1.234567 shows
    // as 1.23 and 12.5 as 12.5.
    if (t.held_seconds > 0.05) held = ", stood aside " + printf_text("%f", t.held_seconds).substr(0, 4) + "s while the voice spoke";
    std::string out = printf_text("    [prefill %d tok in %.2fs, %d tok out in %.2fs%s%s]\n", t.prompt_tokens,
                             t.prompt_seconds, t.reply_tokens, t.reply_seconds, held.c_str(), guessed);
    // With a known rate, the estimate decides between the cache line and the no-reuse warning.
    // Example: rate 500 tok/s and 250 cached tokens reports a saving of 0.50 s.
    int32_t cached = t.estimate_cached(rate);
    bool slow_test = true;
    if (rate > 0) {
        if (cached > 0) {
            out += printf_text("    [%d of those %d tokens were already cached, saving %.2fs]\n", cached, t.prompt_tokens,
                          cached / rate);
            slow_test = false;
        } else if (t.prompt_tokens > 0) {
            out += printf_text(
                "    [warning: none of those %d tokens was reused -- that is the whole prompt walked again]\n",
                t.prompt_tokens);
            slow_test = false;
        }
    }
    // The slow-prefill warning is the fallback when there is no rate, or when there is a rate but
    // the prompt had no tokens.
    if (slow_test && t.prompt_seconds > warn_seconds) out += "    [warning: that prefill is too slow to be a cache hit]\n";
    return out;
}

std::string row_line(const MenuOption& row) {
    // Example: number 2, key "a" and text "Leave" give "   2. [a] Leave".
    return "   " + std::to_string(row.number) + ". [" + row.key + "] " + row.text;
}

Session::Hooks make_game_hooks(GameRun& run) {
    Session::Hooks h;
    h.show_line = [&run](std::string_view text) { print_line(run.session.persona.name + "> " + std::string(text)); };
    h.make_ahead = [&run](std::string_view words, std::string_view voice) {
        if (run.voice) run.voice->make_ahead(words, voice_for_actor("npc", voice, ""));
    };
    h.drop_ahead = [&run] {
        if (run.voice) run.voice->drop_made_ahead();
    };
    h.log = [](std::string_view text) { print_line("-- " + std::string(text)); };
    h.report_error = [&run](std::string_view text) { show_error(run, text, rule_of_message(text)); };
    h.report_timing = [&run](const Timing& t) {
        drop_errors(run, StatusErrors::Until::reply_whole);
        // A world restored with no rate of its own: the run's first prefill gives one.
        if (run.prefill_rate <= 0 && !run.not_caching) run.prefill_rate = fresh_rate(t);
        print_out("%s", timing_lines(t, run.not_caching, run.prefill_rate, run.args.prefix_warn_seconds).c_str());
    };
    h.show_row = [](const MenuOption& row) { print_line(row_line(row)); };
    // Turning listening off keeps the words the ear returns in stop_words. An exception from the
    // ear is printed to standard error and reported as not listening, so it never reaches the
    // session.
    h.ear_listen = [&run](bool on, std::string_view context) {
        if (!run.ear) return false;
        try {
            if (!on) {
                run.stop_words = run.ear->stop();
                return false;
            }
            run.ear->set_context(context);
            run.ear->start();
            return true;
        } catch (const std::exception& error) {
            std::cerr << ("ear: " + std::string(error.what()) + "\n");
            std::cerr.flush();
            return false;
        }
    };
    h.ear_key_terms = [&run](std::string_view terms) {
        if (run.ear) run.ear->set_keyterms(terms);
    };
    h.transcribe_again = [&run](std::string_view terms) -> std::string {
        return run.ear ? run.ear->transcribe_again(terms) : std::string();
    };
    h.speak = [&run](std::string_view sentence) {
        if (!run.voice) return;
        const Persona& p = run.session.persona;
        run.voice->say(sentence, voice_for_actor("npc", p.voice, ""),
                       MouthTarget{"npc", p.voice_code, static_cast<int32_t>(line_key("npc", sentence))});
        // Each sentence is queued in collapsed form so that finished_lines can match it when the
        // voice reports it done.
        run.awaited.push_back(collapse_spaces(sentence));
    };
    h.finished_lines = [&run] { return finished_lines(run); };
    h.turn_skipped = [&run](int32_t turn) { return cut_check(run, turn); };
    h.stopping = [&run] { return run_stopping(run); };
    h.conversation_ended = [&run] { return conversation_ending(run); };
    h.turn_not_written = [&run](const WriteOutcome& outcome) {
        // This error stays until a turn is written, when turn_written drops it.
        show_error(run, unwritten_turn_words(outcome), StatusErrors::Until::turn_written);
    };
    h.turn_written = [&run] { drop_errors(run, StatusErrors::Until::turn_written); };
    return h;
}

}  // namespace wexhollow
