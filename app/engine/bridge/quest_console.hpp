#pragma once
// The quest commands of the console: the numbered list of every quest of
// the NPC database, a step beside a quest's giver or other party, and
// quests switched on or off in the running game, a story always as a whole.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/world/npc_database.hpp"

namespace wexhollow {

// What a console command answers. The answer labels the hook that carries
// the reply and is what that hook returns when there is no Lua body.
struct ConsoleReply {
    std::string text;
    std::optional<std::string> lua;
    std::string answer;
};

class QuestConsole {
public:
    // Reads the quest list once; no switches are known yet.
    explicit QuestConsole(const NpcDatabase& database);

    std::string list(std::string_view filter) const;
    // words[0] is the command word.
    ConsoleReply go_to(const std::vector<std::string>& words) const;
    // The ascending indexes of every quest linked to quest i, i included.
    std::vector<size_t> story_of(size_t i) const;
    bool is_off(std::string_view quest_id) const;
    void take_switches(std::set<std::string> quest_ids);

    const NpcDatabase* db;
    std::vector<QuestListRow> quests;  // never reloaded; N is the 1-based position
    std::optional<std::set<std::string, std::less<>>> switched_off;  // absent until the game reports
};

// /enable (on) and /disable; words[0] is the command word.
ConsoleReply switch_quests(QuestConsole& console, const std::vector<std::string>& words, bool on);
std::string name_with_occupation(std::string_view name, std::string_view occupation);

}  // namespace wexhollow
