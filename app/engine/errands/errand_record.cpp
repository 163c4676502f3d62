/*
 * Turns npc_quest_lines rows, each a field name with its text, into members of an ErrandRecord,
 * and tells the database reader which fields to ask for. quest_line_wanted filters fields by the
 * soul's role, and quest_line_is_raw marks those read as ids or numbers. apply_quest_line stores
 * each row. Most fields go through a name-to-member table; the rest go through small parsers for
 * numbers, hour ranges, numbered opinions and dictation parts, since lines and told outcomes. Rows
 * may come in any order: a later valid row for the same field overwrites the earlier one, except
 * since lines, which accumulate.
 */
#include "engine/errands/errand_record.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "engine/line_fields.hpp"

namespace wexhollow {

namespace {

using LineField = std::string ErrandRecord::*;

// Maps each plain line field to the ErrandRecord string member it fills, so apply_quest_line can
// store it with one lookup and e.*member assignment.
const std::unordered_map<std::string_view, LineField>& simple_lines() {
    // A function-local static is built on the first call only and shared by every later call, so
    // the table is not rebuilt for each row.
    static const std::unordered_map<std::string_view, LineField> table = {
        {"offer_2", &ErrandRecord::offer_2},
        {"agreed", &ErrandRecord::agreed},
        {"more", &ErrandRecord::more},
        {"more_reply", &ErrandRecord::more_reply},
        {"opener", &ErrandRecord::opener},
        {"apologise", &ErrandRecord::apologise},
        {"apologise_yes", &ErrandRecord::apologise_yes},
        {"apologise_no", &ErrandRecord::apologise_no},
        {"report", &ErrandRecord::report},
        {"keep", &ErrandRecord::keep},
        {"kept_reply", &ErrandRecord::kept_reply},
        {"pry", &ErrandRecord::pry},
        {"pry_yes", &ErrandRecord::pry_yes},
        {"pry_no", &ErrandRecord::pry_no},
        {"pry_press", &ErrandRecord::pry_press},
        {"pry_press_no", &ErrandRecord::pry_press_no},
        {"opinion", &ErrandRecord::opinion},
        {"greet_handed", &ErrandRecord::greet_handed},
        {"told", &ErrandRecord::told},
        {"told_reply", &ErrandRecord::told_reply},
        {"lie_soft", &ErrandRecord::lie_soft},
        {"lie_soft_reply", &ErrandRecord::lie_soft_reply},
        {"lie_big", &ErrandRecord::lie_big},
        {"lie_big_reply", &ErrandRecord::lie_big_reply},
        {"lie_caught", &ErrandRecord::lie_caught},
        {"item_kind", &ErrandRecord::item_kind},
        {"give", &ErrandRecord::give},
        {"lie_have", &ErrandRecord::lie_have},
        {"lie_have_reply", &ErrandRecord::lie_have_reply},
        {"lie_have_caught", &ErrandRecord::lie_have_caught},
        {"more_2", &ErrandRecord::more_2},
        {"more_2_reply", &ErrandRecord::more_2_reply},
        {"accept", &ErrandRecord::accept},
        {"refuse_lie", &ErrandRecord::refuse_lie},
        {"refuse_lie_reply", &ErrandRecord::refuse_lie_reply},
        {"accept_warn", &ErrandRecord::accept_warn},
        {"accept_warn_reply", &ErrandRecord::accept_warn_reply},
        {"tell", &ErrandRecord::tell},
        {"lie", &ErrandRecord::lie},
        {"quiet", &ErrandRecord::quiet},
        {"lie_reply", &ErrandRecord::lie_reply},
        {"quiet_reply", &ErrandRecord::quiet_reply},
        {"news", &ErrandRecord::news},
        {"fought", &ErrandRecord::fought},
        {"fought_reply", &ErrandRecord::fought_reply},
        {"confess", &ErrandRecord::confess},
        {"dead_reply", &ErrandRecord::dead_reply},
        {"spot_text", &ErrandRecord::spot_text},
        {"greet_owed", &ErrandRecord::greet_owed},
        {"greet_settle_unasked", &ErrandRecord::greet_settle_unasked},
        {"tell_secret", &ErrandRecord::tell_secret},
        {"tell_secret_reply", &ErrandRecord::tell_secret_reply},
        {"tell_angry", &ErrandRecord::tell_angry},
        {"thanks_angry", &ErrandRecord::thanks_angry},
        {"tell_escaped", &ErrandRecord::tell_escaped},
        {"thanks_escaped", &ErrandRecord::thanks_escaped},
        {"tell_unbroken", &ErrandRecord::tell_unbroken},
        {"thanks_unbroken", &ErrandRecord::thanks_unbroken},
        {"tell_escaped_unbroken", &ErrandRecord::tell_escaped_unbroken},
        {"thanks_escaped_unbroken", &ErrandRecord::thanks_escaped_unbroken},
        {"tell_angry_unbroken", &ErrandRecord::tell_angry_unbroken},
        {"thanks_angry_unbroken", &ErrandRecord::thanks_angry_unbroken},
        {"greet_offer", &ErrandRecord::greet_offer},
        {"thanks_onward", &ErrandRecord::thanks_onward},
        {"onward_soul", &ErrandRecord::onward_soul},
        {"onward_name", &ErrandRecord::onward_name},
        {"greet_onward", &ErrandRecord::greet_onward},
        {"wed_soul", &ErrandRecord::wed_soul},
        {"wed_name", &ErrandRecord::wed_name},
        {"greet_gone_target", &ErrandRecord::greet_gone_target},
        {"greet_wed_target", &ErrandRecord::greet_wed_target},
        {"greet_wed", &ErrandRecord::greet_wed},
        {"wed_more_target", &ErrandRecord::wed_more_target},
        {"wed_more_target_reply", &ErrandRecord::wed_more_target_reply},
        {"wed_more", &ErrandRecord::wed_more},
        {"wed_more_reply", &ErrandRecord::wed_more_reply},
        {"plea_yes", &ErrandRecord::plea_yes},
        {"plea_yes_reply", &ErrandRecord::plea_yes_reply},
        {"plea_no", &ErrandRecord::plea_no},
        {"plea_no_reply", &ErrandRecord::plea_no_reply},
        {"plea_threat", &ErrandRecord::plea_threat},
        {"plea_threat_reply", &ErrandRecord::plea_threat_reply},
        {"greet_arranged", &ErrandRecord::greet_arranged},
        {"greet_fallen", &ErrandRecord::greet_fallen},
        {"fallen", &ErrandRecord::fallen},
        {"fallen_reply", &ErrandRecord::fallen_reply},
        {"keepsake_name", &ErrandRecord::keepsake_name},
        {"thanks_keepsake", &ErrandRecord::thanks_keepsake},
        {"helper_name", &ErrandRecord::helper_name},
        {"greet_rebuffed", &ErrandRecord::greet_rebuffed},
        {"greet_rebuffed_ask", &ErrandRecord::greet_rebuffed_ask},
        {"rebuffed_row", &ErrandRecord::rebuffed_row},
        {"named_row", &ErrandRecord::named_row},
        {"named_reply", &ErrandRecord::named_reply},
        {"decline_row", &ErrandRecord::decline_row},
        {"decline_reply", &ErrandRecord::decline_reply},
        {"named_more", &ErrandRecord::named_more},
        {"named_more_reply", &ErrandRecord::named_more_reply},
        {"paper_ask", &ErrandRecord::paper_ask},
        {"paper_ask_reply", &ErrandRecord::paper_ask_reply},
        {"seen_with_name", &ErrandRecord::seen_with_name},
        {"thanks_exposed", &ErrandRecord::thanks_exposed},
        {"give_exposed", &ErrandRecord::give_exposed},
        {"fast_travel", &ErrandRecord::fast_travel},
        {"fast_travel_reply", &ErrandRecord::fast_travel_reply},
        {"fast_travel_later", &ErrandRecord::fast_travel_later},
        {"fast_travel_later_reply", &ErrandRecord::fast_travel_later_reply},
        {"fast_travel_wait", &ErrandRecord::fast_travel_wait},
        {"fast_travel_wait_reply", &ErrandRecord::fast_travel_wait_reply},
        {"offer_threat", &ErrandRecord::offer_threat},
        {"offer_threat_reply", &ErrandRecord::offer_threat_reply},
        {"offer_no", &ErrandRecord::offer_no},
        {"offer_no_reply", &ErrandRecord::offer_no_reply},
        {"item_of", &ErrandRecord::item_of},
        {"give_up_reply", &ErrandRecord::give_up_reply},
        {"beg", &ErrandRecord::beg},
        {"spare", &ErrandRecord::spare},
        {"spare_reply", &ErrandRecord::spare_reply},
    };
    return table;
}

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of throwing.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// strtod on the text; 0 for no number (and for NaN, which is no number either).
double decimal_number(std::string_view text) {
    // string_view need not end in a null character, and strtod reads until one, so the text is
    // copied first.
    std::string copy(text);
    double v = std::strtod(copy.c_str(), nullptr);
    // Infinity passes through unchanged; count clamps it and the boolean fields treat it as
    // nonzero.
    return std::isnan(v) ? 0.0 : v;
}

// A dictation part number: digits only, 1 to 3; 0 otherwise.
int part_number(std::string_view digits) {
    // One or two digits pass this test, so "3" and "03" both give 3; "4" passes here but is turned
    // to 0 below.
    if (digits.empty() || digits.size() > 2 || !all_ascii_digits(digits)) return 0;
    int n = std::stoi(std::string(digits));
    return n >= 1 && n <= 3 ? n : 0;
}

// Keeps a since line only for the role it is written for: since_wed for role 4, since_target for
// every role except 1 and 4, and plain since for role 1 alone; all other rows are dropped.
void apply_since(ErrandRecord& e, std::string_view field, std::string_view text) {
    size_t skip;
    // 10 is the length of "since_wed_", so "since_wed_home" gives the key "home".
    if (starts_with(field, "since_wed")) {
        if (e.role != 4) return;
        skip = 10;
    } else if (e.role == 4) {
        return;
    } else if (starts_with(field, "since_target")) {
        if (e.role == 1) return;
        skip = 13;
    } else {
        // Any other since field, such as "since_paid", belongs to the giver alone; 6 skips
        // "since_".
        if (e.role != 1) return;
        skip = 6;
    }
    // The key is empty when nothing follows the prefix, e.g. a field of exactly "since" or
    // "since_wed".
    std::string key = field.size() > skip ? std::string(field.substr(skip)) : std::string();
    e.since_lines.push_back({std::move(key), std::string(text)});
}

// Stores a told_<word> or told_reply_<word> row in the ToldOutcome for that word, creating it on
// first sight.
void apply_told(ErrandRecord& e, std::string_view field, std::string_view text) {
    bool reply = starts_with(field, "told_reply_");
    // The reply prefix is tested first because every told_reply_ field also starts with told_; 11
    // and 5 are the prefix lengths.
    std::string_view word = field.substr(reply ? 11 : 5);
    ToldOutcome* entry = nullptr;
    // Looking up an existing entry lets told_caught and told_reply_caught fill the same
    // ToldOutcome whichever row arrives first.
    for (auto it = e.told_outcomes.rbegin(); it != e.told_outcomes.rend(); ++it)
        if (it->key == word) {
            entry = &*it;
            break;
        }
    if (entry == nullptr) {
        // The pointer is taken from back() after push_back, so it refers to the stored element.
        e.told_outcomes.push_back({std::string(word), {}, {}});
        entry = &e.told_outcomes.back();
    }
    (reply ? entry->told_reply : entry->told) = std::string(text);
}

// write_2, soften_3_reply and the like.
void apply_rewrite(ErrandRecord& e, std::string_view field, std::string_view text) {
    // is_rewrite_field has already made sure an underscore is present, so bar is never npos here.
    size_t bar = field.find('_');
    std::string_view mode = field.substr(0, bar);
    std::string_view rest = field.substr(bar + 1);
    // For "soften_3_reply", mode is "soften" and rest is "3_reply" (7 characters), so reply is
    // true and rest becomes "3".
    bool reply = rest.size() >= 7 && rest.substr(rest.size() - 6) == "_reply";
    if (reply) rest.remove_suffix(6);
    // Only parts 1 to 3 map onto the three-element parts array; anything else is dropped before
    // indexing.
    int n = part_number(rest);
    if (n == 0) return;
    DictationPart& p = e.dictation.parts[static_cast<size_t>(n - 1)];
    std::string* slot = nullptr;
    if (mode == "write") slot = reply ? &p.write_reply : &p.write;
    else if (mode == "reconsider") slot = reply ? &p.reconsider_reply : &p.reconsider;
    else if (mode == "soften") slot = reply ? &p.soften_reply : &p.soften;
    else if (mode == "embellish") slot = reply ? &p.embellish_reply : &p.embellish;
    // A mode other than the four names leaves slot null, and the row is ignored.
    if (slot) *slot = std::string(text);
}

// The four dictation rewrite modes, each followed by a part number and an optional _reply.
bool is_rewrite_field(std::string_view field) {
    return starts_with(field, "write_") || starts_with(field, "reconsider_") || starts_with(field, "soften_") ||
           starts_with(field, "embellish_");
}

// The nine outcome words accepted after told_ or told_reply_ when a giver's fields are filtered.
constexpr std::string_view kToldWords[] = {"truth",  "pinned", "covered", "fibbed",   "evaded",
                                           "caught", "cursed", "mocked",  "denounced"};

// True only for told_<word> or told_reply_<word> with a word from kToldWords; plain told and
// told_reply fail here and are matched through the simple table instead.
bool named_told_field(std::string_view field) {
    std::string_view word;
    if (starts_with(field, "told_reply_")) word = field.substr(11);
    else if (starts_with(field, "told_")) word = field.substr(5);
    else return false;
    for (auto w : kToldWords)
        if (w == word) return true;
    return false;
}

// The only non-since fields asked for a soul whose role is not 1.
constexpr std::string_view kOtherRoleLines[] = {
    "item_kind",   "onward_soul", "onward_name",      "unyielding",        "seen_with_name",        "item_of",  "wed_soul",
    "wed_name",    "greet_gone_target", "greet_wed_target", "greet_wed",             "wed_more_target",
    "wed_more_target_reply",           "wed_more",          "wed_more_reply",        "open_on",  "void_if_done",
};

}  // namespace

// Role 1 (the giver) is offered nearly every line; any other role gets since lines and the short
// kOtherRoleLines list.
bool quest_line_wanted(int32_t role, std::string_view field) {
    if (role != 1) {
        if (starts_with(field, "since")) return true;
        for (auto f : kOtherRoleLines)
            if (f == field) return true;
        return false;
    }
    // fast_travel_hours has no table entry and is let through by the fast_travel prefix test
    // below.
    if (simple_lines().count(field)) return true;
    if (starts_with(field, "since") || starts_with(field, "dictate") || starts_with(field, "fast_travel") ||
        is_rewrite_field(field))
        return true;
    if (named_told_field(field)) return true;
    // Fields with their own parsing branch in apply_quest_line that neither the table nor a prefix
    // test covers.
    static constexpr std::string_view kSpecial[] = {
        "truth_settles",   "open_on",         "void_if_done",    "opinion_1",       "opinion_2", "opinion_3",
        "opinion_1_reply", "opinion_2_reply", "opinion_3_reply", "count",           "unyielding",
        "greet_unwritten",
    };
    for (auto f : kSpecial)
        if (f == field) return true;
    return false;
}

// These fields are stored as ids, numbers or flags, not as spoken text.
bool quest_line_is_raw(std::string_view field) {
    static constexpr std::string_view kRaw[] = {"onward_soul", "wed_soul",   "open_on",       "void_if_done",
                                                "item_kind",   "count",      "unyielding",    "truth_settles",
                                                "fast_travel_hours"};
    for (auto f : kRaw)
        if (f == field) return true;
    return false;
}

// Order matters: the simple table is tried first, so fields such as told, opinion and fast_travel
// are stored directly before any prefix branch can claim them.
void apply_quest_line(ErrandRecord& e, std::string_view field, std::string_view text) {
    const auto& simple = simple_lines();
    if (auto it = simple.find(field); it != simple.end()) {
        e.*(it->second) = std::string(text);
        return;
    }
    if (field == "truth_settles") {
        // Any nonzero number sets the flag; "1" gives true, while "0", "yes" or an empty text give
        // false.
        e.truth_settles = decimal_number(text) != 0.0;
    } else if (field == "open_on") {
        char quest[64], word[64];
        std::string copy(text);
        // Two whitespace-separated words of up to 63 characters each are needed, e.g. "mill_fire
        // done" gives quest mill_fire and state done; with fewer words the old values stay.
        if (std::sscanf(copy.c_str(), "%63s %63s", quest, word) == 2) {
            e.open_on_quest = quest;
            e.open_on_state = word;
        }
    } else if (field == "void_if_done") {
        e.void_if_done = std::string(text);
    } else if (field == "fast_travel_hours") {
        // Reads "from-to": "8-17" parses 8, stops at the dash, then parses 17.
        std::string copy(text);
        char* end = nullptr;
        double from = std::strtod(copy.c_str(), &end);
        if (end == copy.c_str() || *end != '-') return;
        const char* second = end + 1;
        double to = std::strtod(second, &end);
        if (end == second) return;
        // An empty or reversed range such as "17-8" keeps the defaults of 10 and 19.
        if (from < to) {
            e.fast_travel_from = from;
            e.fast_travel_to = to;
        }
    } else if (field.size() >= 9 && starts_with(field, "opinion_") && field[8] >= '1' && field[8] <= '3' &&
               (field.size() == 9 || field.substr(9) == "_reply")) {
        // "opinion_2" fills opinions[1] and "opinion_2_reply" fills opinion_replies[1];
        // "opinion_4" and "opinion_2x" match no branch and are dropped.
        size_t slot = static_cast<size_t>(field[8] - '1');
        (field.size() == 9 ? e.opinions[slot] : e.opinion_replies[slot]) = std::string(text);
    } else if (field == "count") {
        double v = decimal_number(text);
        // Anything below 2, including 0, negatives and non-numbers, becomes 1; large values clamp
        // to INT32_MAX, and fractions truncate, so "3.7" gives 3.
        e.count = v < 2.0 ? 1 : v >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(v);
    } else if (field == "unyielding") {
        e.unyielding = decimal_number(text) != 0.0;
    } else if (field == "greet_unwritten") {
        e.dictation.greet_unwritten = std::string(text);
    } else if (field == "dictate_begin") {
        e.dictation.dictate_begin = std::string(text);
    } else if (field == "dictate_done") {
        e.dictation.dictate_done = std::string(text);
    } else if (field == "dictate") {
        e.dictation.dictate = std::string(text);
    } else if (starts_with(field, "dictate_")) {
        // "dictate_2" fills parts[1].dictate; a part number outside 1 to 3 is ignored.
        int n = part_number(field.substr(8));
        if (n != 0) e.dictation.parts[static_cast<size_t>(n - 1)].dictate = std::string(text);
    } else if (is_rewrite_field(field)) {
        apply_rewrite(e, field, text);
    } else if (starts_with(field, "since")) {
        apply_since(e, field, text);
    } else if (starts_with(field, "told_")) {
        // This branch takes any told_ suffix; only quest_line_wanted limits them to the
        // kToldWords.
        apply_told(e, field, text);
    }
}

}  // namespace wexhollow
