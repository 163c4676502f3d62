// The work done between two looks at the game's log: sheets read into the
// model's cache, the opening line of the NPC looked at, the replies to the
// rows on offer. Each model call gives way at the next piece once the game
// loop needs it back.
#include <string>

#include "engine/llm/context_fit.hpp"
#include "engine/session/reply_stream.hpp"
#include "engine/session/session.hpp"
#include "engine/world/chat_messages.hpp"

namespace wexhollow {

namespace {

// One message serves every failed background model call here: a warmed sheet, a guessed reply, or
// a looked-at soul's sheet or opening line.
constexpr std::string_view kGuessFailed = "the model could not be reached for a guess";

}  // namespace

// Both arguments are captured by reference, so they must outlive the model call. Each piece is
// appended before the stop check, and the thrown Interrupted unwinds the chat call into the
// caller's catch, where the partial text is dropped.
PieceCallback collect_until_stopped(std::string& made, const StopPredicate& stop) {
    return [&made, &stop](std::string_view piece) {
        made.append(piece);
        if (stop()) throw Interrupted{};
    };
}

// True means work remains for the next gap: a stopped step, or has_background_work() after a
// finished one. False means nothing is left or a step failed. With no conversation open, a look
// that returns nullopt hands the gap to the memory fold.
bool Session::speculate(const StopPredicate& stop) {
    if (!open) {
        if (look_ready())
            if (std::optional<bool> looked = look_ahead(stop)) return *looked;
        return fold(stop);
    }
    if (sheet_to_warm()) {
        try {
            // A false from warm_persona counts as a stop, so the same sheet is tried again in the
            // next gap.
            if (!prefiller->warm_persona(world, persona, stop)) return true;
        } catch (const Interrupted&) {
            return true;
        } catch (const std::exception& error) {
            log_failure(kGuessFailed, error);
            sheet_failed = persona.sheet;
            return false;
        }
        log(persona.name + "'s sheet is read in, with the greeting out");
        return has_background_work();
    }
    // Guesses are made one per call, in list order. With three guesses and only the first ready, i
    // is 1.
    size_t i = 0;
    while (i < guesses.size() && guesses[i].ready) ++i;
    if (i == guesses.size() || !llm) return false;
    std::string made;
    try {
        const Options ahead = in_background(options);
        std::vector<Message> messages =
            fit_history(*llm, ahead, build_messages(world, persona, history, guesses[i].prompt), history_left_out);
        Timing timing = llm->chat(messages, ahead, collect_until_stopped(made, stop));
        // The guess is touched only after the reply is complete, so a stopped call leaves it not
        // ready, to be made again from the start.
        GuessedReply& guess = guesses[i];
        guess.reply = std::move(made);
        guess.timing = timing;
        guess.ready = true;
        log("guessed the reply to \"" + std::string(first_bytes(guess.player_line, 40)) + "\" ahead, " +
            std::to_string(timing.reply_tokens) + " tokens");
    } catch (const Interrupted&) {
        return true;
    } catch (const std::exception& error) {
        log_failure(kGuessFailed, error);
        // One failure drops every remaining guess for this menu.
        guesses.clear();
        return false;
    }
    return has_background_work();
}

// nullopt means there is nothing here to do; true that the look still has work (stopped, or an
// opening line due after the greeting); false that it finished or failed.
std::optional<bool> Session::look_ahead(const StopPredicate& stop) {
    if (greeting_lines) {
        // Moved out and reset first, so make_ahead sees each paragraph only once.
        GreetingLines lines = std::move(*greeting_lines);
        greeting_lines.reset();
        if (hooks.make_ahead)
            for (const auto& paragraph : lines.paragraphs) hooks.make_ahead(paragraph, lines.voice);
        log("the look at " + looked_at + " has lasted, so their greeting is being made ahead");
        if (!lines.paragraphs.empty() && opening_ahead && !opening_ahead->done) return true;
    }
    if (!opening_ahead || opening_ahead->done) return std::nullopt;
    LookAhead& ahead = *opening_ahead;
    ++ahead.taken_up;
    // Only the sheet is wanted. Without a prefiller, warmed stays true and the look is marked done
    // at once.
    if (ahead.sheet_only) {
        bool warmed = true;
        try {
            if (prefiller) warmed = prefiller->warm_persona(world, ahead.persona, stop);
        } catch (const Interrupted&) {
            warmed = false;
        } catch (const std::exception& error) {
            log_failure(kGuessFailed, error);
            opening_ahead.reset();
            return false;
        }
        if (!warmed) {
            ++ahead.stopped;
            return true;
        }
        ahead.done = true;
        log(ahead.persona.name + "'s sheet is read in");
        return false;
    }
    if (!llm) return std::nullopt;
    if (prefiller) prefiller->keep_stable_head(world, ahead.persona);
    std::string made;
    try {
        // An empty history and prompt ask the model for the NPC's opening line.
        Timing timing = llm->chat(build_messages(world, ahead.persona, {}, ""), in_background(options),
                                  collect_until_stopped(made, stop));
        ahead.greeting = std::move(made);
        ahead.timing = timing;
        ahead.done = true;
        if (prefiller) prefiller->mark_warm(ahead.persona);
        log("guessed " + ahead.persona.name + "'s opening line ahead, " + std::to_string(timing.reply_tokens) +
            " tokens");
    } catch (const Interrupted&) {
        ++ahead.stopped;
        return true;
    } catch (const std::exception& error) {
        log_failure(kGuessFailed, error);
        // A failed opening line is forgotten, and false is returned as for a finished one.
        opening_ahead.reset();
    }
    return false;
}

}  // namespace wexhollow
