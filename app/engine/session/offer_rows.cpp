// Which rows the player is offered after each reply of the NPC, and the
// opening menu written ahead while the player looks at an NPC.
#include <algorithm>

#include "engine/bridge/mod_files.hpp"
#include "engine/errands/errand_prose.hpp"
#include "engine/errands/row_keys.hpp"
#include "engine/session/session.hpp"
#include "engine/world/dialogue_rows.hpp"

namespace wexhollow {

namespace {

// Shared by the first menu (replacing the help row) and by row_set on later menus.
constexpr const char* kRemindRow = "Remind me what it is you need of me.";

// Compares keys only; two rows with the same key and different text count as one.
bool holds_key(const std::vector<MenuOption>& rows, std::string_view key) {
    return std::any_of(rows.begin(), rows.end(), [&](const MenuOption& r) { return r.key == key; });
}

}  // namespace

// Rows are copied and numbered from one past the current count, so with two rows already offered
// the next two get 3 and 4. The show_row hook sees each row before it is stored.
void Session::add_offered_rows(const std::vector<MenuOption>& rows) {
    for (MenuOption row : rows) {
        row.number = static_cast<int32_t>(offered_rows.size()) + 1;
        if (hooks.show_row) hooks.show_row(row);
        offered_rows.push_back(std::move(row));
    }
}

// One pair per letter of alms, in the letters' order; other letters add nothing and a repeated
// letter repeats its pair. For example, "fm" gives food, then money.
std::vector<std::pair<std::string, std::string>> Session::gift_rows() const {
    std::vector<std::pair<std::string, std::string>> gifts;
    for (char letter : alms) {
        if (letter == 'm') gifts.emplace_back("money", "Here's three groschen. Get yourself a hot meal.");
        if (letter == 'f') gifts.emplace_back("food", "Here, something to eat.");
        if (letter == 'c') gifts.emplace_back("clothes", "I've some clothes you could have. Let me see what I can spare.");
    }
    return gifts;
}

// Empty unless a part from 1 to 3 is being dictated for a dictated letter. Way 0 is always
// offered; ways 1 to 3 need both a row text and a dictation text. Numbers follow the position in
// the list.
std::vector<MenuOption> Session::dictation_rows() const {
    std::vector<MenuOption> rows;
    if (dictation_part < 1 || dictation_part > 3 || !is_dictated_letter(persona.errand)) return rows;
    const DictationPart& part = persona.errand.dictation.parts[dictation_part - 1];
    for (int32_t way = 0; way < 4; ++way) {
        const std::string& text = dictation_row_text(part, way);
        if (way > 0 && (text.empty() || dictation_text(part, way).empty())) continue;
        rows.push_back({static_cast<int32_t>(rows.size()) + 1, plea_rewrite_mode(dictation_part, way), text});
    }
    return rows;
}

// The scripted rows that may be offered now, in the persona's order; the
// "give_up" row is held back for the end.
void Session::scripted_rows_into(std::vector<MenuOption>& rows, bool& give_up_held, size_t already) const {
    // A brief row is skipped once used, while a question is pending if it hides then, or before
    // its "after" key is used. The loop continues instead of breaking, so a later give_up row is
    // still found.
    const bool pending = !persona.errand_brief.question.empty();
    for (const auto& r : persona.errand_brief.rows) {
        if (key_used(r.intent) || (r.hide_while_asking && pending) || (!r.after.empty() && key_unused(r.after)))
            continue;
        if (r.intent == "give_up") {
            give_up_held = true;
            continue;
        }
        // Counts rows already offered: at most 4 in total, or 3 once give_up has been seen, so its
        // slot stays free.
        if (already + rows.size() >= (give_up_held ? 3u : 4u)) continue;
        rows.push_back({0, r.intent, r.text});
    }
}

// The default rows of a first menu, after the help, remind and ask rules,
// cut to leave room for what stands before them.
std::vector<MenuOption> Session::opening_rows(int32_t limit, int32_t before) const {
    // The help row survives only while unused and when help leads to the errand or a remind row
    // exists; with a remind row it becomes that row instead.
    const ScriptedRows& s = persona.scripted;
    std::vector<MenuOption> rows = default_rows();
    if (!((s.help_leads_to_errand || !s.remind_row.empty()) && key_unused("help")))
        std::erase_if(rows, [](const MenuOption& r) { return r.key == "help"; });
    for (auto& r : rows) {
        if (r.key != "help") continue;
        if (s.remind_row.empty()) {
            r.text = help_row_words();
        } else {
            r.key = "remind";
            r.text = kRemindRow;
        }
    }
    if (key_used("remind")) std::erase_if(rows, [](const MenuOption& r) { return r.key == "remind"; });
    if (hides_ask_row()) drop_ask_rows(rows);
    // At least one default row is kept: with limit 4 and 3 rows before, keep is 1, and with 5
    // before it is still 1.
    size_t keep = static_cast<size_t>(std::max(1, limit - before));
    if (rows.size() > keep) rows.resize(keep);
    return rows;
}

void Session::offer_rows() {
    // Cleared first so numbering restarts at 1. Guesses still ready at this point were never used
    // and are counted as wasted.
    offered_rows.clear();
    wasted_guesses += static_cast<int32_t>(
        std::count_if(guesses.begin(), guesses.end(), [](const GuessedReply& g) { return g.ready; }));
    drop_guesses();
    if (!menu_on || !open) return;
    if (closing) {
        log("the errand is taken, so the conversation closes and no rows are offered");
        return;
    }
    // A history of exactly one entry marks the first menu, which gets the carried rows first and
    // opening_rows at the end.
    const bool first = history.size() == 1;
    // The guard's lookup offers no rows, only a typed-name slot written to the journal.
    if (asking_guard) {
        extra_rows.clear();
        turn_journal.push_back("@saylabel 13:(Type a name)");
        write_rows_turn(false);
        log("offered the guard's name-lookup slot (voice or type)");
        return;
    }
    // Dictation takes the whole menu, ahead of any carried rows.
    if (dictation_part >= 1) {
        extra_rows.clear();
        add_offered_rows(dictation_rows());
        write_rows_turn(true);
        log("offered the dictation's " + std::to_string(offered_rows.size()) + " ways with part " +
            std::to_string(dictation_part));
        return;
    }
    // The carried rows are consumed here, so they are offered in at most one menu, four of them at
    // most.
    std::vector<MenuOption> working = std::move(extra_rows);
    extra_rows.clear();
    if (working.size() > 4) working.resize(4);
    // A one-shot flag: answers to a question back are offered alone, then the flag is off.
    if (answers_due) {
        answers_due = false;
        add_offered_rows(working);
        write_rows_turn(true);
        log("offered the " + std::to_string(offered_rows.size()) + " answers to the question back");
        return;
    }
    // Answers to a challenge are offered alone, as the rows carried in.
    if (holds_key(working, "offer_no")) {
        add_offered_rows(working);
        write_rows_turn(true);
        log("offered the " + std::to_string(offered_rows.size()) + " answers to the challenge");
        return;
    }
    const ScriptedRows& s = persona.scripted;
    const bool pending = !persona.errand_brief.question.empty();
    const auto& brief_rows = persona.errand_brief.rows;
    // Offered here only when the brief has no dictate row of its own, which scripted_rows_into
    // would otherwise offer.
    if (dictation_due && key_unused("dictate") &&
        std::none_of(brief_rows.begin(), brief_rows.end(), [](const ErrandRow& r) { return r.intent == "dictate"; })) {
        const std::string& line = persona.errand.dictation.dictate;
        add_offered_rows({{0, "dictate", line.empty() ? "Let's get your letter written. Tell me what to put." : line}});
    }
    if (first) {
        add_offered_rows(working);
        working.clear();
    }
    bool give_up_held = false;
    std::vector<MenuOption> scripted;
    // The count already offered (dictate and first-menu carried rows) is passed so the scripted
    // rows respect the limit.
    scripted_rows_into(scripted, give_up_held, offered_rows.size());
    add_offered_rows(scripted);
    // One slot is kept for give_up when the brief holds one, so other rows stop at 3.
    const size_t limit = give_up_held ? 3 : 4;
    auto below = [&] { return offered_rows.size() < limit; };
    // Only topics tied to a clue quest, known and unused, come before the other rows; one whose
    // ask key is already carried or offered is not added again.
    for (const auto& t : s.topics) {
        if (!below()) break;
        if (t.clue_quest.empty() || !topic_known(t) || key_used(t.key)) continue;
        std::string key = ask_row(t.key);
        if (holds_key(working, key) || holds_key(offered_rows, key)) continue;
        add_offered_rows({{0, key, tell_me_about(t)}});
    }
    if (!persona.errand_brief.apologise_row.empty() && key_unused("apologise") && below())
        add_offered_rows({{0, "apologise", persona.errand_brief.apologise_row}});
    if (!s.pry_row.empty() && !pending && key_unused("pry") && below()) add_offered_rows({{0, "pry", s.pry_row}});
    if (!s.paper_row.empty() && key_unused("paper") && below()) add_offered_rows({{0, "paper", s.paper_row}});
    // On a first menu the default rows take what room is left; on later menus the carried rows go
    // in here without the limit check.
    if (first) {
        add_offered_rows(opening_rows(static_cast<int32_t>(limit), static_cast<int32_t>(offered_rows.size())));
    } else {
        add_offered_rows(working);
    }
    std::vector<MenuOption> more;
    int32_t left = static_cast<int32_t>(limit) - static_cast<int32_t>(offered_rows.size());
    // A left of zero or less adds nothing, since row_set returns when room is below 1.
    row_set(more, first, left);
    add_offered_rows(more);
    // give_up_held is set only when a brief row has intent give_up, so find_if always finds it
    // here.
    if (give_up_held && offered_rows.size() < 4) {
        auto give_up = std::find_if(brief_rows.begin(), brief_rows.end(), [](const ErrandRow& r) { return r.intent == "give_up"; });
        add_offered_rows({{0, "give_up", give_up->text}});
    }
    write_rows_turn(false);
    if (offered_rows.empty())
        log("no rows to offer, so the list is the way out alone");
    else
        log("offered " + std::to_string(offered_rows.size()) + " rows, all written");
    // Guesses are planned after the rows are written, in row order.
    plan_row_guesses();
}

// Fills out with at most room rows whose keys are neither offered nor already in out: accept rows
// while help is used and a question pending, a pry follow-up, one alms row, remind or help and
// about on later menus, then topics and remarks in turn.
void Session::row_set(std::vector<MenuOption>& out, bool first, int32_t room) {
    if (room < 1) return;
    const size_t cap = static_cast<size_t>(room);
    auto add_unique_row = [&](const std::string& key, const std::string& text) {
        if (out.size() < cap && !holds_key(offered_rows, key) && !holds_key(out, key)) out.push_back({0, key, text});
    };
    const ScriptedRows& s = persona.scripted;
    const bool pending = !persona.errand_brief.question.empty();
    if (!s.accept_row.empty() && key_used("help") && pending) {
        add_unique_row("accept", s.accept_row);
        if (!s.accept_warn_row.empty()) add_unique_row("accept_warn", s.accept_warn_row);
        for (auto [key, text] : {std::pair{"offer_threat", &s.threat_row}, std::pair{"offer_no", &s.no_row},
                                 std::pair{"more", &s.more_row}, std::pair{"more_2", &s.more_2_row},
                                 std::pair{"refuse_lie", &s.refuse_lie_row}, std::pair{"pry", &s.pry_row}})
            if (!text->empty() && key_unused(key)) add_unique_row(key, *text);
    }
    if (!s.pry_press_row.empty() && key_used("pry") && key_unused("pry_press")) add_unique_row("pry_press", s.pry_press_row);
    bool gift_offered = std::any_of(offered_rows.begin(), offered_rows.end(),
                                    [](const MenuOption& r) { return !gift_kind(r.key).empty(); });
    // One alms row stands for every gift, shown only when no gift row is offered and some gift's
    // row key is still unused.
    if (!gift_offered) {
        auto gifts = gift_rows();
        if (std::any_of(gifts.begin(), gifts.end(), [&](const auto& g) { return key_unused(alms_row(g.first)); }))
            add_unique_row("alms", "I've something for you.");
    }
    if (!first) {
        if (!s.remind_row.empty() && key_unused("remind"))
            add_unique_row("remind", kRemindRow);
        else if (s.help_leads_to_errand && key_unused("help"))
            add_unique_row("help", help_row_words());
        if (!s.about.empty() && key_unused("about")) add_unique_row("about", "Tell me about yourself.");
    }
    std::vector<MenuOption> topics, remarks, candidates;
    for (const auto& t : s.topics)
        if (key_unused(t.key) && topic_known(t)) topics.push_back({0, ask_row(t.key), tell_me_about(t)});
    for (const auto& r : s.remarks)
        if (key_unused(say_row(r.remark_key))) remarks.push_back({0, say_row(r.remark_key), r.row});
    // Topics and remarks are interleaved: topic 1, remark 1, topic 2, and so on.
    for (size_t i = 0; i < std::max(topics.size(), remarks.size()); ++i) {
        if (i < topics.size()) candidates.push_back(topics[i]);
        if (i < remarks.size()) candidates.push_back(remarks[i]);
    }
    if (candidates.empty()) return;
    const size_t c = candidates.size();
    // The rotation advances by the rows actually added, so the next menu starts further on. With
    // candidates T1, R1, T2, rotation 4 and room 2: start 1 gives R1 and T2, and rotation becomes
    // 6.
    const size_t start = static_cast<size_t>(topic_rotation) % c;
    size_t before = out.size();
    for (size_t i = 0; i < c && out.size() < cap; ++i) {
        const MenuOption& row = candidates[(start + i) % c];
        add_unique_row(row.key, row.text);
    }
    topic_rotation += static_cast<int32_t>(out.size() - before);
}

// Builds the menu for a soul looked at but not yet talked to. The session's persona, used keys,
// rotation, offered rows and heard keys are swapped for fresh ones so the row rules see an
// unstarted conversation, then restored at the end.
void Session::write_opening_rows(std::string_view soul_id, const Persona& p) {
    Persona kept_persona = std::exchange(persona, p);
    std::vector<std::string> kept_used = std::exchange(used_row_keys, {});
    int32_t kept_rotation = std::exchange(topic_rotation, 0);
    std::vector<MenuOption> kept_offered = std::exchange(offered_rows, {});
    std::vector<std::string> kept_heard = std::exchange(heard_keys, {});

    size_t journal_size = turn_journal.size();
    // Lets the greeting's mentions count, then trims any journal lines this added, so the current
    // turn's journal is unchanged.
    note_mentions(persona.greeting);
    turn_journal.resize(journal_size);

    bool give_up_held = false;
    std::vector<MenuOption> scripted;
    const bool pending = !persona.errand_brief.question.empty();
    int32_t count = 0;
    bool has_give_up = false;
    // Counts the scripted rows that would show, plus the apologise row, so opening_rows leaves
    // them room under the limit of 4.
    for (const auto& r : persona.errand_brief.rows) {
        if (r.intent == "give_up") has_give_up = true;
        if (key_used(r.intent) || (r.hide_while_asking && pending) || (!r.after.empty() && key_unused(r.after)))
            continue;
        ++count;
    }
    if (!persona.errand_brief.apologise_row.empty()) ++count;
    std::vector<MenuOption> rows = opening_rows(4, count);
    const size_t limit = has_give_up ? 3 : 4;
    if (!persona.errand_brief.apologise_row.empty() && rows.size() < limit)
        rows.push_back({0, "apologise", persona.errand_brief.apologise_row});
    scripted_rows_into(scripted, give_up_held, rows.size());
    for (auto& r : scripted)
        if (rows.size() < limit) rows.push_back(std::move(r));
    for (size_t i = 0; i < rows.size(); ++i) rows[i].number = static_cast<int32_t>(i) + 1;
    offered_rows = rows;
    std::vector<MenuOption> more;
    row_set(more, true, static_cast<int32_t>(limit) - static_cast<int32_t>(offered_rows.size()));
    for (auto& r : more) {
        r.number = static_cast<int32_t>(offered_rows.size()) + 1;
        offered_rows.push_back(std::move(r));
    }
    if (has_give_up && offered_rows.size() < 4) {
        auto give_up = std::find_if(persona.errand_brief.rows.begin(), persona.errand_brief.rows.end(),
                                    [](const ErrandRow& r) { return r.intent == "give_up"; });
        offered_rows.push_back({static_cast<int32_t>(offered_rows.size()) + 1, "give_up", give_up->text});
    }
    // The menu's turn number comes after one turn per greeting paragraph; with the next turn 7 and
    // a greeting of two paragraphs, n is 9.
    int32_t n = next_turn_number() + static_cast<int32_t>(split_paragraphs(persona.greeting).size());
    // The last look's menu goes: one file of rows ahead at most.
    if (rows_ahead && rows_ahead->turn != n) drop_rows_ahead();
    rows_ahead = RowsAhead{std::string(soul_id), persona.greeting, n};
    // If the file cannot be written, the ahead record is dropped so nothing refers to a missing
    // menu.
    if (write_turn(n, encode_menu(offered_rows, false)))
        log("opening rows written ahead for " + persona.name + ", so the menu is ready on the press");
    else
        drop_rows_ahead();

    persona = std::move(kept_persona);
    used_row_keys = std::move(kept_used);
    topic_rotation = kept_rotation;
    offered_rows = std::move(kept_offered);
    heard_keys = std::move(kept_heard);
}

void Session::drop_rows_ahead() {
    // The file is removed only when its turn has not been reached yet; the record is always
    // cleared.
    if (rows_ahead && rows_ahead->turn >= next_turn_number()) remove_turn_file(*folders, rows_ahead->turn);
    rows_ahead.reset();
}

// While a question is pending, accept rows carry the brief's direction, and agree or help rows in
// other words get no prompt, so no reply is guessed for them.
std::optional<std::string> Session::row_prompt(const MenuOption& row) const {
    std::string prompt = row.text;
    const ErrandProse& brief = persona.errand_brief;
    if (!brief.question.empty()) {
        if (is_accept_key(row.key)) {
            prompt += " " + brief.direction;
        } else if ((row.key == "agree" || row.key == "help") && row.text != "Is there anything I can help you with?" &&
                   row.text != help_row_words()) {
            return std::nullopt;
        }
    }
    return prompt + told_about_self(row.key);
}

// Replaces every guess: ready ones are counted as wasted, then one guess is planned for each
// offered row that has no written reply and gets a prompt.
void Session::plan_row_guesses() {
    wasted_guesses += static_cast<int32_t>(
        std::count_if(guesses.begin(), guesses.end(), [](const GuessedReply& g) { return g.ready; }));
    guesses.clear();
    if (!guessing || !open) return;
    for (const auto& row : offered_rows) {
        if (written_reply(row.key)) continue;
        if (auto prompt = row_prompt(row)) guesses.push_back({row.key, row.text, *prompt, "", Timing{}, false});
    }
}

}  // namespace wexhollow
