#pragma once
// One quest or favour in which a soul is a party, with its place in a story
// chain and every scripted line the conversation may say about it. A plain
// value: the database reader fills one per quest, the persona keeps the
// current one, the session keeps the one on offer and the one taken.
//
// Line members carry the field names of npc_quest_lines. Readers of the
// database's other documents will know some members by other names:
// open_on_word is open_on_state, after_item_name is previous_item_name,
// opinion_texts is opinions, fast_travel_hours_min/max are
// fast_travel_from/to, a dictation step's dictate_n is DictationPart::dictate.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow {

// How the player's report of an errand went, with the lines for it.
struct ToldOutcome {
    std::string key;  // truth, pinned, covered, fibbed, evaded, caught, cursed, mocked, denounced
    std::string told;
    std::string told_reply;
};

// A line for a later meeting; the key is what follows since_, since_target_
// or since_wed_, empty when nothing follows.
struct SinceLine {
    std::string key;
    std::string text;
};

// One part of a letter the NPC dictates, and the four ways of writing it.
struct DictationPart {
    std::string dictate;
    std::string write, write_reply;
    std::string reconsider, reconsider_reply;
    std::string soften, soften_reply;
    std::string embellish, embellish_reply;
};

struct Dictation {
    std::string dictate_begin;
    std::string dictate_done;
    std::string dictate;
    std::string greet_unwritten;
    std::array<DictationPart, 3> parts;
};

struct ErrandRecord {
    std::string quest_id;  // empty: no errand
    std::string kind;
    int32_t role = 0;  // 1 giver, 2 target, 3 onward, 4 wed
    std::string giver_soul, giver_name;
    std::string target_soul, target_name;
    std::string item_class, item_name;
    int32_t reward_groschen = 0;
    std::string skill, difficulty;
    std::string name, offer, thanks;
    std::string offer_2, agreed, more, more_reply, opener;

    std::string chain_id;
    int32_t chain_order = 0;
    std::string after_quest_id;
    std::string previous_item_name;
    std::string after_how;  // conditions joined by '|'
    std::string requires_quest_id;
    std::string open_on_quest, open_on_state;
    std::string void_if_done;
    bool dispute = false;
    std::string reward_text;

    std::string apologise, apologise_yes, apologise_no, report, keep, kept_reply;
    std::string pry, pry_yes, pry_no, pry_press, pry_press_no;
    std::string opinion;
    std::array<std::string, 3> opinions;
    std::array<std::string, 3> opinion_replies;

    std::string greet_handed, told, told_reply, lie_soft, lie_soft_reply, lie_big, lie_big_reply, lie_caught;
    std::vector<ToldOutcome> told_outcomes;
    std::vector<SinceLine> since_lines;

    std::string item_kind, give, lie_have, lie_have_reply, lie_have_caught, more_2, more_2_reply, accept;
    std::string refuse_lie, refuse_lie_reply, accept_warn, accept_warn_reply;
    int32_t count = 1;

    std::string tell, lie, quiet, lie_reply, quiet_reply, news, fought, fought_reply, confess, dead_reply;
    std::string spot_text;
    std::string greet_owed, greet_settle_unasked;
    std::string tell_secret, tell_secret_reply, tell_angry, thanks_angry, tell_escaped, thanks_escaped;
    std::string tell_unbroken, thanks_unbroken, tell_escaped_unbroken, thanks_escaped_unbroken;
    std::string tell_angry_unbroken, thanks_angry_unbroken;
    std::string greet_offer, thanks_onward;
    std::string onward_soul, onward_name, greet_onward;
    std::string wed_soul, wed_name, greet_gone_target, greet_wed_target, greet_wed;
    std::string wed_more_target, wed_more_target_reply, wed_more, wed_more_reply;
    std::string plea_yes, plea_yes_reply, plea_no, plea_no_reply, plea_threat, plea_threat_reply;
    std::string greet_arranged, greet_fallen, fallen, fallen_reply;
    std::string keepsake_name, thanks_keepsake;
    bool unyielding = false;

    std::string helper_name, greet_rebuffed, greet_rebuffed_ask, rebuffed_row, named_row, named_reply;
    std::string decline_row, decline_reply, named_more, named_more_reply, paper_ask, paper_ask_reply;
    std::string seen_with_name, thanks_exposed, give_exposed;
    std::string fast_travel, fast_travel_reply, fast_travel_later, fast_travel_later_reply;
    double fast_travel_from = 10.0;  // world hours during which the travel rows are offered,
    double fast_travel_to = 19.0;    // the upper bound excluded
    std::string fast_travel_wait, fast_travel_wait_reply, offer_threat, offer_threat_reply;
    std::string offer_no, offer_no_reply;
    bool truth_settles = false;
    std::string item_of, give_up_reply;
    Dictation dictation;
    std::string beg, spare, spare_reply;

    // Kind tests: the whole word, case-sensitive.
    bool is_ambush() const { return kind == "ambush"; }
    bool is_ask() const { return kind == "ask"; }
    bool is_beat() const { return kind == "beat"; }
    bool is_buy() const { return kind == "buy"; }
    bool is_deliver() const { return kind == "deliver"; }
    bool is_duel() const { return kind == "duel"; }
    bool is_find() const { return kind == "find"; }
    bool is_mind() const { return kind == "mind"; }
    bool is_pray() const { return kind == "pray"; }
    bool is_return() const { return kind == "return"; }
    bool is_seek() const { return kind == "seek"; }
    bool is_travel() const { return kind == "travel"; }
    bool is_leave_or_return() const { return kind == "leave" || kind == "return"; }
};

// Places one npc_quest_lines row into the record; unknown fields are
// ignored, malformed numbers leave their defaults.
void apply_quest_line(ErrandRecord& errand, std::string_view field, std::string_view text);

// Whether the database reader asks for this field for a soul of this role.
bool quest_line_wanted(int32_t role, std::string_view field);

// Lines that hold ids or numbers rather than words to be spoken; they are
// read from the database as they are.
bool quest_line_is_raw(std::string_view field);

}  // namespace wexhollow
