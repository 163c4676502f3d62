#pragma once
// The engine's reader of npcs.sqlite for personas and quests. The file is
// built outside the engine and only read: the connection is read-only, every
// statement is prepared, bound and finalized within one call, and an older
// file without some table or column gives empty fields, never a failure
// (but for the npc and generated_name tables, without which it is none). A
// page SQLite cannot read throws DatabaseReadError out of the query.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errands/remembered_facts.hpp"
#include "engine/scene.hpp"
#include "engine/world/persona.hpp"
#include "engine/world/routine_spot.hpp"
#include "engine/world/soul_sheet.hpp"

struct sqlite3;

namespace wexhollow {

// What an animation fragment says the NPC is doing.
struct AnimClause {
    std::string clause;    // to be spoken: "You are busy " + clause
    std::string activity;  // one word of the animation tables
};

struct QuestListRow {
    std::string quest_id, kind, name, giver_soul, giver_name, giver_trade, giver_settlement;
    std::string target_soul, target_name, target_trade, item_name, after_quest_id;
    int32_t depth = 0;  // earlier quests of its chain before it, at most 16
};

class NpcDatabase {
public:
    // Opens read-only. A file SQLite refuses, or one without the npc or
    // generated_name table, counts as a failed open: the object stays usable,
    // its queries find nothing and error() says why.
    explicit NpcDatabase(std::filesystem::path path);
    ~NpcDatabase();
    NpcDatabase(const NpcDatabase&) = delete;
    NpcDatabase& operator=(const NpcDatabase&) = delete;

    bool is_open() const { return db_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }
    const std::set<std::string>& settlements() const { return settlements_; }

    int32_t count_generated_names() const;
    AnimClause anim_clause(std::string_view fragment) const;
    std::string trade_of(std::string_view soul, const std::string& occupation) const;
    std::vector<RoutineSpot> routine_spots(std::string_view soul) const;
    // 16 lower-case hex digits of 64-bit FNV-1a over the sorted quest ids.
    std::string quest_set_fingerprint() const;
    std::vector<QuestListRow> quest_list() const;

    std::optional<SoulSheet> load_soul(std::string_view soul) const;
    bool writing_is_clean(std::string_view soul) const;
    // Met away from every routine place (farther than 300 units).
    static bool is_away(const SoulSheet& sheet, const Approach& approach);

    // The persona of a conversation: the database's when the soul is there,
    // else the stranger's with the memory and the scene added.
    Persona persona(std::string_view soul, Approach approach, std::string_view fragment, bool with_greeting,
                    const QuestFacts& facts, const std::string& memory, const RememberedFacts& remembered) const;

private:
    void read_errands(std::string_view soul, std::vector<ErrandRecord>& errands) const;

    std::filesystem::path path_;
    sqlite3* db_ = nullptr;
    std::string error_;
    std::set<std::string> settlements_;
};

// The display word of an occupation, or nothing.
std::optional<std::string> display_occupation(std::string_view occupation);

}  // namespace wexhollow
