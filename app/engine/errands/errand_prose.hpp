#pragma once
// What the errand prose tells an NPC about one errand between it and the
// player, the rows it lays for the player, and the sentence helpers every
// paragraph shares. Written to the NPC in the second person: "you" is the
// NPC, "this person" the player.
#include <string>
#include <string_view>
#include <vector>

#include "engine/errands/errand_record.hpp"
#include "engine/scene.hpp"

namespace wexhollow {

// One row the player may pick.
struct ErrandRow {
    std::string intent;   // the row's key, unique within the prose
    std::string text;     // what the player says
    std::string reply;    // the NPC's written reply
    std::string command;  // carried out when it is picked; may be empty
    std::string check;    // the skill the row tests, empty for none
    double check_factor = 1.25;
    std::string fail_reply;
    bool hide_while_asking = false;
    bool takes_errand = false;
    std::string group;  // every row of a group counts as used once one is picked
    std::string after;  // offered only after the row of this intent was picked
};

// The paragraph of one errand and everything that goes with it. Readers of
// the database's documents will know `block` as the brief's text and
// `opening_commands` as its directives.
struct ErrandProse {
    std::string block;
    std::vector<std::string> opening_commands;
    std::string question;   // the yes/no question asked of the player's next line
    std::string on_yes;     // the command carried out on a yes
    std::string direction;  // the bracketed note for a yes
    std::string apologise_row;
    std::string apologise_reply;
    std::string apologise_command;
    std::vector<ErrandRow> rows;
    std::string visit_greeting;
    bool homecoming = false;
};

// Appends a row; an empty text or reply takes its fallback.
void add_row(ErrandProse& prose, std::string intent, std::string_view text, std::string_view fallback_text,
             std::string_view reply, std::string_view fallback_reply, std::string command);
// " When it comes up, this is how you put it: " and the errand's offer line
// quoted; empty when there is no offer line.
std::string offer_sentence(const ErrandRecord& errand);

std::string money_words(int32_t groschen);
std::string reward_phrase(const ErrandRecord& errand);
std::string reward_instruction(const ErrandRecord& errand);
std::string reward_sentence(const ErrandRecord& errand);
std::string thanks_line(const ErrandRecord& errand, std::string_view how);
std::string give_line(const ErrandRecord& errand, std::string_view how);
// The first since line keyed by `how` with a text, else the last with an
// empty key, else empty.
std::string since_line(const ErrandRecord& errand, std::string_view how);

bool is_word_errand(const ErrandRecord& errand);
bool is_thing_delivery(const ErrandRecord& errand);
bool is_message_delivery(const ErrandRecord& errand);
bool passes_onward(const ErrandRecord& errand);
bool passes_thing_onward(const ErrandRecord& errand);
bool is_dictated_letter(const ErrandRecord& errand);
bool is_keepsake_find(const ErrandRecord& errand);
bool is_arranged_ask(const ErrandRecord& errand);
bool unyielding_seen(const ErrandRecord& errand);
bool has_rebuff_lines(const ErrandRecord& errand);
bool has_lie_have(const ErrandRecord& errand);
bool has_fast_travel_wait(const ErrandRecord& errand);
bool has_what_is_needed(const ErrandRecord& errand, int32_t have);
bool can_offer(const ErrandRecord& errand, const QuestFacts& facts);
bool wed_carried_through(const ErrandRecord& errand, const QuestFacts& facts);
// How words under which the truth of an errand stays hidden.
bool how_hides_truth(std::string_view how);
bool mode_pair_usable(std::string_view line, std::string_view reply);
// The errand of the list that this one requires; null when none.
const ErrandRecord* required_errand(const ErrandRecord& errand, const std::vector<ErrandRecord>& errands);

double difficulty_factor(std::string_view difficulty);
double difficulty_chance(std::string_view difficulty);
bool may_press(const ErrandRecord& errand, const Approach& approach, int32_t meetings);

}  // namespace wexhollow
