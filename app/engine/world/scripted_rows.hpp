#pragma once
// The rows of a persona that are not written by the model: the errand's
// offer rows and the NPC's written answers, the knowledge topics the player
// may ask about, the remarks the player may say, with the trust level and
// the knowledge gate that decide what is offered.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/errands/errand_record.hpp"
#include "engine/errands/remembered_facts.hpp"
#include "engine/scene.hpp"
#include "engine/world/soul_sheet.hpp"

namespace wexhollow {

struct ScriptedTopic {
    std::string key;
    std::string label;
    std::string text;
    std::string person;      // key of the person the label names, or empty
    std::string clue_quest;  // set when offered as a clue to an errand in hand
};

using NamedPeople = std::vector<std::pair<std::string, std::string>>;  // (key, name)

struct ScriptedRows {
    std::string offer;
    std::string help;
    bool help_leads_to_errand = false;
    std::string help_row;
    std::string about;
    std::string accept_row;
    std::string accept_reply;
    std::string more_row, more_reply;
    std::string more_2_row, more_2_reply;
    std::string refuse_lie_row, refuse_lie_reply;
    std::string accept_warn_row, accept_warn_reply;
    std::string threat_row, threat_reply;
    std::string no_row, no_reply;
    std::string remind_row;
    std::string pry_row, pry_yes_reply, pry_no_reply;
    double pry_factor = 1.25;
    std::string pry_press_row, pry_press_no_reply;
    std::string opinion_row;
    std::array<std::string, 3> opinion_rows;
    std::array<std::string, 3> opinion_replies;
    std::string paper_row, paper_reply;
    std::vector<ScriptedTopic> topics;
    std::vector<SoulRemark> remarks;
    bool about_told = false;
    bool withheld = false;
    int32_t trust = 0;
    int32_t kb_gate = 0;  // 0 open, 1 asking, 2 owed, 3 shut
    NamedPeople people;
};

// An errand with its facts, as the rows builder pairs them.
using ErrandPairs = std::vector<std::pair<const ErrandRecord*, const QuestFacts*>>;

ScriptedRows build_scripted_rows(const ErrandRecord& current, const QuestFacts& current_facts,
                                 const RememberedFacts& remembered, const std::vector<ErrandRecord>& errands,
                                 const std::vector<QuestFacts>& facts, const std::string& self_account,
                                 const std::string& about, const std::vector<KnowledgeTopic>& knowledge,
                                 const std::vector<std::pair<std::string, std::string>>& help_answers,
                                 const std::vector<SoulRemark>& remarks, const NamedPeople& circle);

std::string accept_row_text(const ErrandRecord& errand);
bool mentions_settled_errand(const ErrandPairs& pairs, const std::vector<std::string_view>& texts);
std::string topic_person_key(std::string_view label, const NamedPeople& circle);
bool names_a_person(std::string_view label);
std::string given_name(std::string_view label);
std::string name_key(std::string_view label);
std::vector<std::string> words_of(std::string_view text);
// The keys whose names stand in the text as whole words, once each.
std::vector<std::string> people_named_in(std::string_view text, const NamedPeople& people);

}  // namespace wexhollow
