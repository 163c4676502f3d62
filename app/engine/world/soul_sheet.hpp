#pragma once
// Every database row about one soul, read once per conversation start.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/errands/errand_record.hpp"

namespace wexhollow {

// One npc_knowledge row; the last three are empty in files without them.
struct KnowledgeTopic {
    std::string topic_key;
    std::string label;
    std::string trust;
    std::string text;
    std::string after_quest;
    std::string after_how;
    std::string clue_quest;
};

// One npc_remark row: a line the player may say, and the NPC's answer.
struct SoulRemark {
    std::string remark_key;
    std::string row;
    std::string text;
    bool here = false;  // said only where the NPC keeps its routine
    std::string place;  // said only while the NPC does this; empty for anywhere
};

struct SoulSheet {
    std::string soul_name;
    std::string full_name;
    std::string occupation;
    std::string trade;
    std::string social_class;
    std::string settlement;
    std::string region;
    std::string gender;
    int32_t voice_number = 0;
    std::string age_label;
    std::string bio;
    std::string card;
    std::string greeting_first;
    std::string greeting_again;
    std::vector<std::pair<std::string, std::string>> relations;  // (relation word, full name)
    std::string hook;
    std::string desire;
    ErrandRecord first_errand;
    std::vector<ErrandRecord> errands;
    std::string self_account;
    std::string about;
    std::vector<KnowledgeTopic> knowledge;
    std::vector<std::pair<std::string, std::string>> help_answers;  // (text, quest id)
    std::vector<SoulRemark> remarks;
    std::vector<std::pair<std::string, std::string>> circle;  // (key, given name)
    std::vector<std::pair<double, double>> routine_positions;
};

}  // namespace wexhollow
