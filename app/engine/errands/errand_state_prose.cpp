/*
 * Builds everything a conversation needs about the current errand: the kind's paragraph, the since
 * line once it is done, the giver's extra rows for giving up and fast travel, and the greeting for
 * the visit. errand_state_prose is the entry point. It calls favour_paragraph first, adds to that
 * paragraph's block and rows, and only then computes the greeting from the finished rows before
 * homecoming_prose adds its part. The greeting depends on the opening commands the paragraph
 * produced, so that order must be kept.
 */
#include <algorithm>

#include "engine/errands/errand_paragraphs.hpp"
#include "engine/errands/errand_state.hpp"

namespace wexhollow {

namespace {

// Joined to the block with a space, ahead of the since line for how the errand ended.
constexpr const char* kSinceLead = "Since then, and over anything else you have been told of your situation: ";

// Every travel row counts as taking up the errand and shares the fast_travel group; hide marks it
// as hidden while the errand is still being asked.
ErrandRow travel_row(std::string intent, const std::string& text, const std::string& reply, std::string command,
                     bool hide) {
    ErrandRow row;
    row.intent = std::move(intent);
    row.text = text;
    row.reply = reply;
    row.command = std::move(command);
    row.hide_while_asking = hide;
    row.takes_errand = true;
    row.group = "fast_travel";
    return row;
}

}  // namespace

// Dispatches on kind in a fixed order; any kind no test matches, including an empty one, falls
// through to get_back_paragraph.
ErrandProse favour_paragraph(const ErrandRecord& e, const QuestFacts& f, const Approach& approach,
                             int32_t meetings) {
    // No id, role 0 and the wed role 4 get no paragraph.
    if (e.quest_id.empty() || e.role == 0 || e.role == 4) return {};
    if (f.void_) return {};
    // While an errand waits behind another, only the giver (role 1) still speaks of it.
    if (f.waiting && e.role != 1) return {};
    if (e.is_deliver()) return settled_letter(e, f);
    if (e.is_find()) return settled_bring(e, f);
    if (e.is_travel()) return settled_visit(e, f);
    if (e.is_beat()) return settled_amends(e, f);
    if (e.is_pray()) return settled_prayer(e, f);
    // is_leave_or_return covers "return" as well, so a return errand is settled here.
    if (e.is_leave_or_return()) return settled_return(e, f);
    if (e.is_seek()) return settled_find(e, f);
    if (e.is_mind()) return settled_mind(e, f);
    if (e.is_ask()) return settled_ask(e, f);
    if (e.is_ambush()) return settled_ambush(e, f);
    if (e.is_buy()) return settled_buy(e, f);
    if (e.is_duel()) return settled_beating(e, f, approach);
    // Whatever no other kind takes is an item to get back.
    return get_back_paragraph(e, f, approach, meetings);
}

// Only givers get a greeting. The tests run in priority order, and the first one that matches
// wins.
std::string visit_greeting_line(const ErrandRecord& e, const QuestFacts& f, const ErrandProse& p, int32_t meetings) {
    if (e.role != 1) return {};
    // Falls back to a fixed question when greet_rebuffed_ask is empty.
    if (e.unyielding && !e.helper_name.empty() && !e.greet_rebuffed.empty() && f.rebuffed && !f.told_rebuffed &&
        !f.named && f.accepted && !f.done && f.have <= 0)
        return !e.greet_rebuffed_ask.empty() ? e.greet_rebuffed_ask : "Well? You have been to him. What did he say?";
    if (e.unyielding && !e.seen_with_name.empty() && f.rebuffed && !f.seen && f.accepted && !f.done && f.have <= 0 &&
        !e.greet_rebuffed.empty())
        return e.greet_rebuffed;
    if (is_arranged_ask(e) && f.fallen && !f.done) return e.greet_fallen;
    if (is_arranged_ask(e) && (f.arranged || f.handed) && !f.done) return e.greet_arranged;
    if (e.is_duel() && f.cowed && !f.done)
        return !e.beg.empty() ? e.beg : "Don't -- don't! Mercy, for the love of God. I'll give you anything. Anything!";
    // No opening commands means nothing is settled on arrival, so the greeting follows the
    // errand's standing instead of thanking.
    if (p.opening_commands.empty()) {
        if (passes_onward(e) && f.onward && !f.done) return !e.greet_onward.empty() ? e.greet_onward : e.greet_owed;
        if (e.is_deliver() && f.handed && !f.done && !e.greet_handed.empty()) return e.greet_handed;
        if (is_dictated_letter(e) && f.accepted && !f.handed && !f.done && f.wrote.empty() &&
            !e.dictation.greet_unwritten.empty())
            return e.dictation.greet_unwritten;
        if (f.accepted && !f.done && !f.waiting) return e.greet_owed;
        // No offer greeting when there is no question, once accepted, or from the second meeting
        // on for an errand with no after_quest_id; e.g. meetings 2 and an empty after_quest_id
        // give "".
        if (p.question.empty() || f.accepted || (meetings > 1 && e.after_quest_id.empty())) return {};
        return e.greet_offer;
    }
    // With opening commands present: settled without being asked first, a keepsake thanks, or the
    // thanks for how it ended.
    if (!f.accepted) return e.greet_settle_unasked;
    if (is_keepsake_find(e) && f.keepsake && !e.thanks_keepsake.empty()) return e.thanks_keepsake;
    return thanks_line(e, f.how);
}

// Calls favour_paragraph first, then adds to its block and rows; the greeting is computed last
// because it reads the opening commands and question.
ErrandProse errand_state_prose(const ErrandRecord& e, const QuestFacts& f, const Approach& approach,
                               int32_t meetings) {
    ErrandProse p = favour_paragraph(e, f, approach, meetings);
    bool has_id = !e.quest_id.empty();

    // Abandoned, void and wed errands get no since line.
    if (has_id && !f.void_ && f.done && f.how != "abandoned" && !wed_carried_through(e, f) && e.role != 4) {
        std::string s = since_line(e, f.how);
        if (!s.empty()) {
            // A space is added only when the block already has text.
            if (!p.block.empty()) p.block += ' ';
            p.block += kSinceLead + s;
        }
    }

    if (e.role == 1 && has_id && !f.void_) {
        // A given-up errand replaces the whole prose and returns early, so it gets no rows, no
        // greeting and no homecoming lines.
        if (f.done && f.how == "abandoned") {
            ErrandProse given_up;
            given_up.block =
                "This person took on what you asked of them, and later came back only to tell you they were giving it "
                "up; they would not do it. That is over between you: you do not ask it of them again, you do not offer "
                "it, and you are short with them about it, though not unkind.";
            return given_up;
        }
        // Settling counts when the errand is being completed or passed onward, whether in the
        // opening commands or in a row.
        bool settling = std::find(p.opening_commands.begin(), p.opening_commands.end(), "complete") !=
                            p.opening_commands.end() ||
                        std::any_of(p.rows.begin(), p.rows.end(),
                                    [](const ErrandRow& r) { return r.command == "complete" || r.command == "onward"; });
        bool duel_fought = e.is_duel() && f.ambushed;
        // Giving up is offered only while an accepted errand is still running and not being
        // settled.
        if (f.accepted && !f.done && !f.waiting && !f.dead && !settling && !duel_fought) {
            ErrandRow row;
            row.intent = "give_up";
            row.text = "I give up. I can't do what you asked of me.";
            row.reply = e.give_up_reply;
            row.command = "abandon";
            p.rows.push_back(std::move(row));
        }
        // Travel rows need the errand open and either accepted or on offer with a question.
        bool open = !f.done && !f.waiting && !f.dead && !settling && !f.handed && !f.denounced && f.have <= 0 &&
                    (f.accepted || !p.question.empty()) && !duel_fought;
        double h = approach.hour;
        bool travel_lines = !e.fast_travel.empty() && !e.fast_travel_reply.empty() && !e.fast_travel_later.empty() &&
                            !e.fast_travel_later_reply.empty();
        bool later = false;
        // An hour of -1 offers no travel. The window includes its start and excludes its end: with
        // the defaults, h = 18.5 offers the row and h = 19 does not.
        if (travel_lines && open && h != -1.0 && e.fast_travel_from <= h && h < e.fast_travel_to) {
            p.rows.push_back(travel_row("fast_travel", e.fast_travel, e.fast_travel_reply, "fast_travel", !f.accepted));
            later = !f.accepted;
        } else if (has_fast_travel_wait(e) && open && h != -1.0) {
            p.rows.push_back(
                travel_row("fast_travel_wait", e.fast_travel_wait, e.fast_travel_wait_reply, "fast_travel_wait", !f.accepted));
            later = !f.accepted;
        }
        // Before acceptance, each travel row is hidden while asking, and a later row with no
        // command goes with it.
        if (later) p.rows.push_back(travel_row("fast_travel_later", e.fast_travel_later, e.fast_travel_later_reply, "", true));
    }

    // Appended only for givers whose paragraph says where someone is to be found.
    if (e.role == 1 && p.block.size() >= 15 && p.block.find(" is to be found") != std::string::npos)
        p.block +=
            " Of where they are to go, say no more than a word of direction, the street, or which way out of town; their "
            "map will mark the way once they have agreed. You do not know it in paces or doors, so do not invent them.";

    // Computed after every row is added, since the greeting depends on the opening commands and
    // question.
    p.visit_greeting = visit_greeting_line(e, f, p, meetings);
    homecoming_prose(e, f, p);
    return p;
}

}  // namespace wexhollow
