// What the Session does with each event of the game's log, and the course of
// one conversation from its begin to its end.
#include <algorithm>
#include <cstdio>

#include "engine/bridge/lua_chunks.hpp"
#include "engine/bridge/mod_files.hpp"
#include "engine/errands/row_keys.hpp"
#include "engine/session/scene_sentence.hpp"
#include "engine/session/session.hpp"

namespace wexhollow {

namespace {

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
    // Builds the list by putting a separator before every item but the first: " and " before the
    // last item, ", " before the others. For {"a","b","c"}, i=1 adds ", " because 2 != 3, and i=2
    // adds " and ". An empty vector gives an empty string, and one item gives that item alone.
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
        out += items[i];
    }
    return out;
}

// "soul@x,y,z;soul@x,y" into the map; entries without two numbers are skipped.
void read_positions(std::string_view text, std::map<std::string, Position>& into) {
    // The loop takes one ';'-separated entry per pass and breaks after the entry that reaches the
    // end of the text. If that last entry is skipped by a continue, start becomes size+1 and the
    // loop condition ends it. Empty text gives one empty entry, which has no '@' and is skipped.
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        std::string entry(text.substr(start, end - start));
        start = end + 1;
        size_t at = entry.find('@');
        if (at == std::string::npos) continue;
        double x = 0, y = 0, z = 0;
        // sscanf returns how many numbers it read. Two numbers are enough, and z then stays 0. For
        // "a@1,2;b@5", a is stored as (1,2,0) and b is skipped.
        if (std::sscanf(entry.c_str() + at + 1, "%lf,%lf,%lf", &x, &y, &z) < 2) continue;
        std::string who = entry.substr(0, at);
        // A soul named twice keeps its last position, because the map entry is overwritten.
        into[who] = Position{x, y, z};
        if (end == text.size()) break;
    }
}

// These keys pair index by index with the texts array in offer_rows_for, so both lists must keep
// the same seven entries in the same order.
const std::vector<const char*> kOfferRowKeys = {"accept", "accept_warn", "offer_threat", "offer_no",
                                                "more",   "more_2",      "refuse_lie"};

// The written offer rows of a persona, in their order, each only when written.
std::vector<MenuOption> offer_rows_for(const Persona& p) {
    const ScriptedRows& s = p.scripted;
    const std::string* texts[] = {&s.accept_row, &s.accept_warn_row, &s.threat_row, &s.no_row,
                                  &s.more_row,   &s.more_2_row,      &s.refuse_lie_row};
    std::vector<MenuOption> rows;
    for (size_t i = 0; i < kOfferRowKeys.size(); ++i)
        if (!texts[i]->empty()) rows.push_back({0, kOfferRowKeys[i], *texts[i]});
    return rows;
}

bool has_command(const Persona& p, std::string_view command) {
    // Exact, case-sensitive match against the persona's opening commands.
    const auto& commands = p.errand_brief.opening_commands;
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}

}  // namespace

// Routes each log event to its handler. Kinds not listed here fall to default and are ignored.
void Session::handle_event(const BridgeEvent& event) {
    using Kind = BridgeEvent::Kind;
    switch (event.kind) {
        case Kind::begin:
            begin_conversation(event.npc, event.approach, event.doing);
            break;
        case Kind::played_turn:
            // std::max keeps a repeated or late event from lowering the played-turn or last-turn
            // counts. The played turn's file is then removed.
            turns_played = std::max(turns_played, event.number);
            last_turn = std::max(last_turn, event.number);
            remove_turn_file(*folders, event.number);
            log("said turn " + std::to_string(event.number));
            break;
        case Kind::left:
            end_conversation();
            break;
        case Kind::said:
            // A typed line reaches take_player_line only while a conversation is open; otherwise
            // it is only logged.
            if (open) {
                log("the player typed: " + event.text);
                take_player_line(event.text, true);
            } else {
                log("the player typed \"" + event.text + "\" but nobody is listening");
            }
            break;
        case Kind::reset:
            restart_turns();
            break;
        case Kind::soul_state:
            soul_record = event.soul;
            break;
        case Kind::soul_memory:
            // A memory for any soul other than the one in soul_record is dropped.
            if (event.memory.npc != soul_record.npc) break;
            // The end marker closes the memory list and logs a mismatch between the announced
            // entry count and the entries actually received.
            if (event.memory.end) {
                soul_record.memory_complete = true;
                int32_t held = static_cast<int32_t>(soul_record.memories.size());
                if (held != soul_record.entries)
                    log("the save promised " + std::to_string(soul_record.entries) + " memories of " +
                        soul_record.npc + " and sent " + std::to_string(held));
            } else {
                soul_record.memories.push_back(event.memory.entry);
            }
            break;
        case Kind::soul_known:
            if (event.known.npc != soul_record.npc) break;
            // Known ids are added only when not already present, so repeated events do not create
            // duplicates.
            for (const auto& id : event.known.items)
                if (std::find(soul_record.known.begin(), soul_record.known.end(), id) == soul_record.known.end())
                    soul_record.known.push_back(id);
            break;
        case Kind::state_marker:
            // Clears the soul record, the journal, and every pending guard and nearby list, along
            // with the current presence.
            soul_record = SoulRecord{};
            turn_journal.clear();
            guard_list_place.clear();
            nearby_soul.clear();
            nearby_list.clear();
            guard_list = Presence{};
            presence = Presence{};
            log("the game's store " + event.text);
            break;
        case Kind::picked:
            // Outside a conversation every pick is ignored, and so is "leave". "say" clears any
            // pending row key; any other word becomes the pending row key.
            if (!open || event.word == "leave") break;
            if (event.word == "say") {
                pending_row_key.clear();
                break;
            }
            pending_row_key = event.word;
            log("the player picked row " + std::to_string(event.number) + " (" + event.word + "): " + event.text);
            break;
        case Kind::look:
            look_at(event.npc, event.approach, event.doing);
            break;
        case Kind::game_quit:
            end_conversation();
            log("the game quit");
            break;
        case Kind::hook_ran:
            // Hook counters move forward the same way as the turn counters, and the hook's file is
            // removed.
            hooks_seen = std::max(hooks_seen, event.number);
            last_hook = std::max(last_hook, event.number);
            remove_hook(*folders, event.number);
            log("the game's hook " + std::to_string(event.number) + " " + event.text);
            break;
        case Kind::console:
            log("the game says: " + event.text);
            break;
        case Kind::say_start:
            if (!open) break;
            // "typed" opens the say row for the keyboard and sets no button state. Any other text
            // means the talk button is held, which starts listening.
            if (event.text == "typed") {
                talk_button_down = false;
                log("the say row is live for typing");
            } else {
                talk_button_down = true;
                listen(true, "the talk button is down");
            }
            break;
        case Kind::say_stop:
            listen(false, event.text);
            break;
        case Kind::skipped_turn:
            log("the player skipped the line on turn " + std::to_string(event.number));
            break;
        case Kind::skipped_line:
            log("the player skipped a line of the game's own talk");
            break;
        case Kind::talk_over:
            log("the game's own talk is over");
            break;
        case Kind::guard_present:
            take_guard_present(event);
            break;
        case Kind::nearby:
            take_nearby(event);
            break;
        default:
            break;
    }
}

void Session::take_guard_present(const BridgeEvent& event) {
    // "reset" starts a fresh guard list for the place named in event.npc. "add" and "out" are
    // ignored until such a reset has marked the list as received.
    if (event.word == "reset") {
        guard_list_place = event.npc;
        guard_list = Presence{};
        guard_list.received = true;
    } else if (event.word == "add" && guard_list.received) {
        read_positions(event.text, guard_list.guards);
    } else if (event.word == "out" && guard_list.received) {
        size_t start = 0;
        std::string_view text = event.text;
        while (start <= text.size()) {
            // std::min turns the npos returned by find into the text's end. Blank names, such as
            // the one after a trailing ';', are trimmed to empty and skipped.
            size_t end = std::min(text.find(';', start), text.size());
            std::string who = trim_blanks(text.substr(start, end - start));
            if (!who.empty()) guard_list.guards_out.insert(who);
            start = end + 1;
        }
    }
}

void Session::take_nearby(const BridgeEvent& event) {
    // A reset names the soul the nearby list belongs to. Later "add" events are taken only when
    // they name that same soul.
    if (event.word == "reset") {
        nearby_soul = event.npc;
        nearby_list.clear();
    } else if (event.word == "add" && !nearby_soul.empty() && nearby_soul == event.npc) {
        read_positions(event.text, nearby_list);
    }
}

void Session::take_player_line(std::string_view line, bool from_game) {
    if (!open || line.empty()) return;
    // The line is stored before answer runs. notify_spoken later compares against it to report the
    // player's line as spoken.
    last_player_line = std::string(line);
    // The second argument is the negation of from_game, so lines that came from the game pass
    // false.
    answer(line, !from_game);
}

void Session::begin_conversation(std::string_view soul_id, const Approach& scene, std::string_view doing_text) {
    // Listening is stopped and the previous conversation's state is forgotten before any
    // per-conversation flag is set.
    listen(false, "a conversation opened");
    forget_conversation();
    open = true;
    sheet_failed.clear();
    errand_keys.clear();
    closing = false;
    dictation_part = 0;
    letter_choices.clear();
    dictation_due = answers_due = false;
    heard_keys.clear();

    soul = std::string(soul_id);
    alms = scene.alms;
    approach = scene;
    doing = std::string(doing_text);
    place = scene.location;

    presence = Presence{};
    // The pending guard list becomes this conversation's presence only if a reset was received for
    // exactly this location. The position always comes from the scene.
    if (!place.empty() && guard_list.received && guard_list_place == place) presence = guard_list;
    presence.x = scene.at_x;
    presence.y = scene.at_y;
    if (!nearby_soul.empty() && nearby_soul == soul_id) presence.nearby = nearby_list;
    // The pending guard and nearby lists are cleared whether or not they were used, so they cannot
    // carry over into a later conversation.
    guard_list_place.clear();
    guard_list = Presence{};
    nearby_soul.clear();
    nearby_list.clear();

    asking_guard = scene.mode == "guard_find";
    greeting_lines.reset();
    // The drop_ahead hook runs only when the last looked-at soul differs from the one now spoken
    // to.
    if (!looked_at.empty() && looked_at != soul_id && hooks.drop_ahead) hooks.drop_ahead();
    looked_at = soul;
    persona = load_persona(soul_id, scene, doing_text);

    bool guessed = false;
    // What happens to a guess made ahead: sheet-only lookaheads are discarded. A finished guess
    // for another soul or another sheet is kept for a later look. A finished guess that matches
    // becomes the opening line. An unfinished one is logged. In every case opening_ahead is
    // emptied.
    if (opening_ahead) {
        LookAhead& ahead = *opening_ahead;
        if (!ahead.sheet_only) {
            if (ahead.soul != soul_id || ahead.persona.sheet != persona.sheet) {
                if (ahead.done) {
                    log("the opening line guessed for " + ahead.persona.name +
                        (ahead.soul == soul_id ? " no longer fits" : " is not wanted") +
                        ", and is kept for a later look");
                    keep_guess(std::move(ahead));
                }
            } else if (ahead.done) {
                guesses.push_back({"", "", "", ahead.greeting, ahead.timing, true});
                guessed = true;
            } else {
                std::string line = "their opening line was still being guessed when the player pressed, so ";
                line += persona.greeting_fits() ? "the written line is said and the guess dropped"
                                                : "it is generated from where the guess got to";
                line += " (taken up " + std::to_string(ahead.taken_up) + " times, stopped " +
                        std::to_string(ahead.stopped);
                uint64_t cached = llm ? llm->cached_tokens() : 0;
                line += cached != 0 ? ", " + std::to_string(cached) + " tokens in the cache)" : ")";
                log(line);
            }
        }
        opening_ahead.reset();
    }

    // Opening commands are accepted before the summary and before the greeting is chosen. A
    // "complete" command also drops the reminder row.
    for (const auto& command : persona.errand_brief.opening_commands) accept_errand(command);
    if (has_command(persona, "complete")) persona.scripted.remind_row.clear();

    summary_line(soul_id);

    std::string greeting = persona.greeting;
    const ErrandRecord& errand = persona.errand;
    const ErrandProse& brief = persona.errand_brief;
    // The branches are tried in order: the guard-finding question, then a guessed line, then a
    // quest offer the scene leads to, then a written greeting, and otherwise a generated line.
    if (asking_guard) {
        std::string line = "the player asked the guard to find someone";
        if (!place.empty()) line += " in " + place;
        log(line + ", so the guard asks who they are looking for");
        write_opening_turn("Who are you looking for?");
    } else if (guessed) {
        log("their opening line was guessed while the player looked at them, and is said at once");
        drop_rows_ahead();
        answer("", false);
    } else if (!scene.lead.empty() && scene.lead == errand.quest_id && !persona.scripted.offer.empty() &&
               !brief.question.empty()) {
        greeting = persona.scripted.offer;
        // A written greet_offer comes before the offer, separated by a blank line, which makes it
        // a separate paragraph and so a separate turn file.
        if (!errand.greet_offer.empty()) greeting = errand.greet_offer + "\n\n" + greeting;
        extra_rows = offer_rows_for(persona);
        use_key("help");
        log("the mod opened this conversation for " + errand.name +
            " to be offered, so the opening line is the offer, with its accepting rows first");
        std::string quest_id = errand.quest_id;
        write_opening_turn(greeting);
        // The newest recent reply is tagged with the quest, after the turn has been written.
        if (!recent_replies.empty()) recent_replies.back().item = "quest:" + quest_id;
    } else if (persona.greeting_fits()) {
        std::optional<QuestStance> stance;
        if (!brief.visit_greeting.empty()) {
            greeting = brief.visit_greeting;
            log(brief.opening_commands.empty()
                    ? "the errand is open between them, so the opening line is the one written for that visit"
                    : "the quest settles on this turn, on the line written for it");
        }
        std::string quest_id = errand.quest_id;
        if (has_command(persona, "complete")) {
            stance = quest_stance("complete");
            // When completing leads on to a next errand, the onward thanks (if written) replaces
            // the greeting and the next errand's offer and rows follow. A completion that is only
            // settled closes the conversation instead.
            if (stance->next_errand) {
                if (!errand.thanks_onward.empty()) greeting = errand.thanks_onward;
                greeting += "\n\n" + stance->persona.scripted.offer;
                extra_rows = offer_rows_for(stance->persona);
                use_key("help");
            } else if (stance->settled) {
                closing = true;
            }
            settle_errand(*stance);
        }
        // A homecoming brief always closes on the opening line, even when the completion branch
        // above did not.
        if (persona.errand_brief.homecoming) {
            closing = true;
            log("the opening line is the whole of this visit, so the conversation closes on it");
        }
        write_opening_turn(greeting);
        if (stance && stance->next_errand && !recent_replies.empty())
            recent_replies.back().item = "quest:" + persona.errand.quest_id;
    } else {
        if (!brief.opening_commands.empty())
            log("the quest settles on this turn and no line is written for it, so the opening line is generated");
        // A generated opening is logged as slow when the prefiller reports the persona was not
        // warmed.
        if (prefiller && !prefiller->is_warm(persona))
            log(persona.name + " was not warmed, so this conversation opens slowly");
        drop_rows_ahead();
        answer("", false);
    }
}

void Session::summary_line(std::string_view soul_id) {
    std::string line = "talking to " + persona.name + " (" + std::string(soul_id) + ")";
    if (!persona.clause.empty()) line += ", caught " + persona.clause;
    const ErrandRecord& errand = persona.errand;
    if (!errand.quest_id.empty()) {
        // Role 1 reads "asks for"; every other role reads "holds".
        line += errand.role == 1 ? ", who asks for " : ", who holds ";
        line += errand.name + " (" + errand.quest_id + ")";
        if (!persona.errand_brief.question.empty()) line += ", listening for a yes";
    }
    std::vector<std::string> written;
    // The offer takes precedence over help, so at most one of them is listed.
    if (!persona.scripted.offer.empty())
        written.push_back("the offer");
    else if (!persona.scripted.help.empty())
        written.push_back("help");
    if (!persona.scripted.about.empty()) written.push_back("about");
    size_t topics = persona.scripted.topics.size();
    if (topics > 0) written.push_back(std::to_string(topics) + (topics == 1 ? " topic" : " topics"));
    if (!written.empty()) line += ", with written answers for " + listed(written);
    std::string part = daypart(approach.hour);
    if (!part.empty()) line += ", " + part;
    std::string weather = weather_words(approach.rain);
    if (!weather.empty()) line += ", " + weather;
    if (knowledge) {
        int32_t known = 0;
        // A failed preload is logged and leaves known at 0, so the count is simply left out of the
        // line.
        try {
            known = knowledge->preload(soul_id);
        } catch (const std::exception& error) {
            log_failure("the knowledge base could not be asked", error);
        }
        if (known != 0) line += ", knowing " + std::to_string(known) + " things";
    } else {
        line += ", with no knowledge base";
    }
    if (!soul_record.npc.empty()) {
        int32_t m = soul_record.met;
        // The met count includes the current meeting. For m=3 the line reads "met 2 times before";
        // for 0 or 1 it reads "a first meeting".
        if (m >= 2)
            line += ", met " + std::to_string(m - 1) + (m - 1 == 1 ? " time" : " times") + " before";
        else
            line += ", a first meeting";
        size_t e = soul_record.memories.size();
        // Likewise, memory entries are reported as one fewer than held; for 4 entries it says "3
        // entries remembered".
        if (e > 1) line += " (" + std::to_string(e - 1) + " entries remembered)";
    }
    log(line);
}

void Session::write_opening_turn(const std::string& raw) {
    std::string greeting = clean_written_text(raw);
    int32_t n = next_turn_number();
    // The menu written ahead may stay only where this greeting's own rows
    // will write over it; anywhere else the game would read it among or
    // after the greeting's files.
    const int32_t rows_at = n + static_cast<int32_t>(split_paragraphs(greeting).size());
    if (!rows_ahead || rows_ahead->soul != soul || rows_ahead->greeting != raw || rows_ahead->turn != rows_at ||
        !menu_on || closing)
        drop_rows_ahead();
    note_mentions(greeting);
    int32_t written = write_text_turn(n, greeting);
    // write_text_turn returns 0 on any failed file. In that case nothing reaches history and no
    // rows are offered.
    if (written == 0) {
        drop_rows_ahead();
        log_unwritten_turn(n);
        return;
    }
    rows_ahead.reset();
    last_turn = written;
    // The errand keys and journal lines went out at the head of the first turn file, so they are
    // cleared here to avoid sending them twice.
    errand_keys.clear();
    turn_journal.clear();
    make_greeting_ahead(persona);
    if (hooks.show_line) hooks.show_line(greeting);
    history.push_back({"assistant", greeting});
    if (hooks.history_added) hooks.history_added(history.back());
    add_history("", greeting);
    offer_rows();
}

// What every conversation starts without and leaves behind.
void Session::forget_conversation() {
    // Clearing last_text and last_player_line also stops notify_spoken from matching a line from
    // the old conversation.
    last_text.clear();
    last_player_line.clear();
    last_streamed_reply.clear();
    history.clear();
    history_left_out = 0;
    offered_rows.clear();
    drop_guesses();
    extra_rows.clear();
    used_row_keys.clear();
    topics_offered = topic_rotation = 0;
    pending_row_key.clear();
    recent_replies.clear();
    put_off.clear();
}

void Session::end_conversation() {
    // A second end, such as a quit after leaving, does nothing.
    if (!open) return;
    listen(false, "the conversation ended");
    open = false;
    forget_conversation();
    place.clear();
    presence = Presence{};
    asking_guard = false;
    log("conversation over");
    // The fold is scheduled before the soul record is reset.
    schedule_fold();
    soul_record = SoulRecord{};
}

void Session::look_at(std::string_view soul_id, const Approach& scene, std::string_view doing_text) {
    // Looks during an open conversation are ignored. So is a repeated look at the same soul and
    // sheet while a lookahead for them exists.
    if (open) return;
    Persona p = load_persona(soul_id, scene, doing_text);
    if (opening_ahead && opening_ahead->soul == soul_id && opening_ahead->persona.sheet == p.sheet) return;
    // The rows follow the greeting's last turn file, whose number only a
    // written greeting said as written tells ahead; a line the model writes
    // takes as many turn files as its updates.
    const bool line_guessed =
        guessing && (has_kept_guess(soul_id, p.sheet) || !p.greeting_exact || !p.greeting_fits());
    if (menu_on && p.greeting_fits() && !line_guessed)
        write_opening_rows(soul_id, p);
    else
        drop_rows_ahead();
    if (!looked_at.empty() && looked_at != soul_id && hooks.drop_ahead) hooks.drop_ahead();
    looked_at = std::string(soul_id);
    // look_ready_at is set to now plus look_delay_ms.
    look_ready_at = clock() + std::chrono::milliseconds(look_delay_ms);
    greeting_lines.reset();
    if (hooks.make_ahead && p.greeting_fits()) greeting_lines = GreetingLines{split_paragraphs(p.greeting), p.voice};
    if (!guessing) return;
    // A finished guess is kept before opening_ahead is replaced, so looking away does not lose it.
    if (opening_ahead && opening_ahead->done && !opening_ahead->sheet_only) keep_guess(std::move(*opening_ahead));
    opening_ahead.reset();
    std::string summary = "looked at " + p.name + " (" + std::string(soul_id) + ")" +
                          (soul_record.met < 2 ? ", a first meeting" : ", met before");
    // Order of choice: a kept guess for this soul and sheet, then a new guess when no exact
    // written line fits, then reading in only the sheet when a written line fits but the persona
    // is cold.
    if (auto kept = take_kept_guess(soul_id, p.sheet)) {
        log(summary + "; their opening line was guessed on an earlier look, and is kept");
        opening_ahead = std::move(*kept);
    } else if (!p.greeting_exact || !p.greeting_fits()) {
        std::string reason = p.greeting.empty()                            ? "nothing is written for them"
                             : p.errand_brief.opening_commands.empty() ? "the written line knows nothing of the state they are met in"
                                                                           : "the quest settles on the line";
        log(summary + "; " + reason + ", so their opening line is guessed ahead");
        LookAhead ahead;
        ahead.soul = std::string(soul_id);
        ahead.persona = std::move(p);
        opening_ahead = std::move(ahead);
    } else if (prefiller && !prefiller->is_warm(p)) {
        log(summary + "; a line is written for this, so only their sheet is read in ahead");
        LookAhead ahead;
        ahead.soul = std::string(soul_id);
        ahead.persona = std::move(p);
        ahead.sheet_only = true;
        opening_ahead = std::move(ahead);
    }
}

void Session::restart_turns() {
    // All turn and hook counters return to zero so numbering restarts at one, and the mod's files
    // are cleared to match.
    open = false;
    history.clear();
    history_left_out = 0;
    turns_played = last_turn = hooks_seen = last_hook = 0;
    rows_ahead.reset();
    clear_mod_files(*folders);
    log("the game restarted, counting turns from one again");
}

void Session::listen(bool on, std::string_view reason) {
    // Calls that do not change the state return here, so heard text is reset only on a real
    // switch.
    if (on == listening) return;
    heard_so_far.clear();
    heard_done = false;
    heard_sent_at = {};
    if (on) {
        // Listening turns on only when the ear_listen hook exists and returns true. Otherwise
        // listening stays false and the say_deaf hook is sent instead.
        bool ear_on = hooks.ear_listen && hooks.ear_listen(true, listening_context());
        if (ear_on) {
            if (director && hooks.ear_key_terms) {
                std::string terms;
                try {
                    terms = director->key_terms(*this);
                } catch (const std::exception& error) {
                    log_failure("the command director could not be asked", error);
                }
                if (!terms.empty()) hooks.ear_key_terms(terms);
            }
            listening = true;
            log("listening: " + std::string(reason));
        } else {
            log("cannot listen: no ear; the say slot takes the keyboard");
            send_hook(say_deaf_lua(), "no ear");
        }
    } else {
        listening = false;
        log("stopped listening: " + std::string(reason));
        if (hooks.ear_listen) hooks.ear_listen(false, "");
    }
}

}  // namespace wexhollow
