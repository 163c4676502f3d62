/*
 * Shared helpers for the errand paragraphs. They build rows with fallbacks, phrase rewards, and
 * pick lines by the how word that records an outcome. Predicates classify a record by its kind,
 * item fields and filled-in lines, and decide whether an errand has what it needs, may be offered,
 * was carried through, or may be pressed.
 */
#include "engine/errands/errand_prose.hpp"

#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

// The check, check_factor and other optional fields stay at their defaults, and callers set them
// afterwards if needed.
void add_row(ErrandProse& prose, std::string intent, std::string_view text, std::string_view fallback_text,
             std::string_view reply, std::string_view fallback_reply, std::string command) {
    ErrandRow row;
    row.intent = std::move(intent);
    row.text = std::string(text.empty() ? fallback_text : text);
    row.reply = std::string(reply.empty() ? fallback_reply : reply);
    row.command = std::move(command);
    prose.rows.push_back(std::move(row));
}

std::string offer_sentence(const ErrandRecord& e) {
    return e.offer.empty() ? std::string() : " When it comes up, this is how you put it: " + in_quotes(e.offer);
}

// Bands: 5 is "a few", 6 is "a handful", 15 is "a fair purse", 40 is "a good purse"; zero or a
// negative amount is "nothing".
std::string money_words(int32_t groschen) {
    if (groschen <= 0) return "nothing";
    if (groschen <= 5) return "a few groschen";
    if (groschen <= 14) return "a handful of groschen";
    if (groschen <= 39) return "a fair purse of groschen";
    return "a good purse of silver";
}

// Money wins over reward_text, and reward_text wins over plain thanks; the same precedence runs
// through the instruction and the sentence below.
std::string reward_phrase(const ErrandRecord& e) {
    if (e.reward_groschen > 0) return money_words(e.reward_groschen);
    if (!e.reward_text.empty()) return e.reward_text;
    return "your thanks";
}

std::string reward_instruction(const ErrandRecord& e) {
    if (e.reward_groschen > 0) return "say there is money in it, without naming a sum.";
    if (!e.reward_text.empty()) return "name what you can give.";
    return "be plain that thanks is all you have.";
}

std::string reward_sentence(const ErrandRecord& e) {
    if (e.reward_groschen > 0) return "You would give " + reward_phrase(e) + " to whoever does.";
    if (!e.reward_text.empty())
        return "You have no money to give for it, but whoever does would have " + reward_phrase(e) + ".";
    return "You have no money to give for it, only your thanks.";
}

namespace {
// Both "exposed" and "exposed_paid" select the exposed variants.
bool exposed(std::string_view how) { return how == "exposed" || how == "exposed_paid"; }
}  // namespace

// The exposed line is used only when it is non-empty and the how word is an exposed one.
std::string thanks_line(const ErrandRecord& e, std::string_view how) {
    return !e.thanks_exposed.empty() && exposed(how) ? e.thanks_exposed : e.thanks;
}

std::string give_line(const ErrandRecord& e, std::string_view how) {
    return !e.give_exposed.empty() && exposed(how) ? e.give_exposed : e.give;
}

// A keyed match needs non-empty text, but the fallback takes the last empty-key line even when its
// own text is empty.
std::string since_line(const ErrandRecord& e, std::string_view how) {
    for (const auto& line : e.since_lines)
        if (line.key == how && !line.text.empty()) return line.text;
    for (auto it = e.since_lines.rbegin(); it != e.since_lines.rend(); ++it)
        if (it->key.empty()) return it->text;
    return {};
}

// Word errands are done by talk or travel, and they never count items in hand.
bool is_word_errand(const ErrandRecord& e) {
    return e.kind == "travel" || e.kind == "beat" || e.kind == "pray" || e.kind == "mind" || e.kind == "ask" ||
           e.kind == "ambush" || e.kind == "seek" || e.is_leave_or_return();
}

bool is_thing_delivery(const ErrandRecord& e) {
    return e.is_deliver() && !e.item_class.empty() && e.item_kind == "thing";
}

bool is_message_delivery(const ErrandRecord& e) { return e.is_deliver() && e.item_class.empty(); }

bool passes_onward(const ErrandRecord& e) { return (e.is_ask() || is_thing_delivery(e)) && !e.onward_soul.empty(); }

bool passes_thing_onward(const ErrandRecord& e) { return is_thing_delivery(e) && !e.onward_soul.empty(); }

// Every part must carry all three lines; a letter with no parts passes once its begin and done
// lines exist.
bool is_dictated_letter(const ErrandRecord& e) {
    if (!e.is_deliver() || e.item_class.empty() || e.dictation.dictate_begin.empty() ||
        e.dictation.dictate_done.empty())
        return false;
    for (const auto& part : e.dictation.parts)
        if (part.dictate.empty() || part.write.empty() || part.write_reply.empty()) return false;
    return true;
}

bool is_keepsake_find(const ErrandRecord& e) { return e.is_find() && !e.keepsake_name.empty(); }

bool is_arranged_ask(const ErrandRecord& e) {
    // Errands that pass onward are never arranged asks, even when they have all four lines.
    return e.is_ask() && !passes_onward(e) && !e.greet_arranged.empty() && !e.greet_fallen.empty() &&
           !e.fallen.empty() && !e.fallen_reply.empty();
}

bool unyielding_seen(const ErrandRecord& e) { return e.unyielding && !e.seen_with_name.empty(); }

bool has_rebuff_lines(const ErrandRecord& e) {
    return e.unyielding && !e.helper_name.empty() && !e.greet_rebuffed.empty();
}

bool has_lie_have(const ErrandRecord& e) { return !e.lie_have.empty() && !e.lie_have_reply.empty(); }

bool has_fast_travel_wait(const ErrandRecord& e) {
    return !e.fast_travel.empty() && !e.fast_travel_reply.empty() && !e.fast_travel_later.empty() &&
           !e.fast_travel_later_reply.empty() && !e.fast_travel_wait.empty() && !e.fast_travel_wait_reply.empty();
}

// Word errands and deliveries never count; a find errand with have 11 of 12 fails, and any other
// kind passes with one.
bool has_what_is_needed(const ErrandRecord& e, int32_t have) {
    if (is_word_errand(e) || e.is_deliver()) return false;
    if (e.is_find()) return have >= e.count;
    return have > 0;
}

// Find, word and thing-delivery errands ignore items in hand; any other kind stops being offerable
// once the player holds one.
bool can_offer(const ErrandRecord& e, const QuestFacts& f) {
    if (e.is_find() || is_word_errand(e) || is_thing_delivery(e)) {
        if (f.accepted || f.done) return false;
    } else if (f.accepted || f.done || f.have > 0) {
        return false;
    }
    return !f.waiting && !f.void_ && !f.unlearned;
}

// Needs a wed soul and a quest id, and never applies to role 1. Handing the thing over is enough;
// otherwise the errand must be done with no how word or one of the four listed.
bool wed_carried_through(const ErrandRecord& e, const QuestFacts& f) {
    if (e.wed_soul.empty() || e.quest_id.empty() || e.role == 1 || f.void_ || f.beaten || f.dead) return false;
    if (f.handed) return true;
    return f.done && (f.how.empty() || f.how == "persuaded" || f.how == "threatened" || f.how == "paid" ||
                      f.how == "brokered");
}

bool how_hides_truth(std::string_view how) {
    static constexpr std::string_view kHiding[] = {"lied",   "quiet",   "kept",   "dead",   "fallen",   "pinned",
                                                   "covered", "fibbed", "evaded", "caught", "abandoned"};
    for (auto w : kHiding)
        if (w == how) return true;
    return false;
}

bool mode_pair_usable(std::string_view line, std::string_view reply) { return !line.empty() && !reply.empty(); }

// Returns the first record whose quest_id matches, and null when the requirement is empty or
// nothing matches.
const ErrandRecord* required_errand(const ErrandRecord& e, const std::vector<ErrandRecord>& errands) {
    if (e.requires_quest_id.empty()) return nullptr;
    for (const auto& other : errands)
        if (other.quest_id == e.requires_quest_id) return &other;
    return nullptr;
}

// Any word other than "easy" or "hard" takes the middle values, 1.25 and 0.4.
double difficulty_factor(std::string_view d) { return d == "easy" ? 1.0 : d == "hard" ? 1.5 : 1.25; }

double difficulty_chance(std::string_view d) { return d == "easy" ? 0.2 : d == "hard" ? 0.6 : 0.4; }

// Three or more meetings always allow pressing, and a charisma of -1.0 skips the check. Otherwise
// the difficulty's chance must not exceed charisma: "hard" (0.6) against 0.5 fails, and "easy"
// (0.2) passes.
bool may_press(const ErrandRecord& e, const Approach& a, int32_t meetings) {
    if (meetings >= 3) return true;
    if (a.charisma == -1.0) return true;
    return difficulty_chance(e.difficulty) <= a.charisma;
}

}  // namespace wexhollow
