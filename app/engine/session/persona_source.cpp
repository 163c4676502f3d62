/*
 * Builds the persona callback a Session installs, and the Session method that calls it with the
 * save's soul record. Per call, the callback marks the approach as met only after more than one
 * meeting, passes the record's quest facts only when the soul's first errand is that same quest,
 * and adds a summary of past meetings. load_persona falls back to the stranger persona when no
 * callback is set, the callback yields nothing, or the database read fails.
 */
#include "engine/session/persona_source.hpp"

#include "engine/errands/remembered_facts.hpp"
#include "engine/world/sqlite_statement.hpp"

namespace wexhollow {

PersonaSource make_persona_source(const NpcDatabase& db, bool written_greetings) {
    return [&db, written_greetings](std::string_view soul, const Approach& scene, std::string_view doing,
                                    const SoulRecord& record) -> std::optional<Persona> {
        Approach approach = scene;
        approach.met = record.met > 1;
        QuestFacts facts;
        if (auto sheet = db.load_soul(soul)) {
            const std::string& quest = sheet->first_errand.quest_id;
            if (!quest.empty() && quest == record.quest) facts = record.facts;
        }
        RememberedFacts remembered(record);
        std::string memory = meetings_summary(record, "Henry");
        return db.persona(soul, approach, doing, written_greetings, facts, memory, remembered);
    };
}

Persona Session::load_persona(std::string_view soul_id, const Approach& scene, std::string_view doing_text) {
    if (soul_record.npc != soul_id) {
        if (!soul_record.npc.empty())
            log("the save's record is of " + soul_record.npc + ", not " + std::string(soul_id) + ", so it is not used");
        // The member itself is replaced, so one soul's memories are never handed to another, and
        // quest_stance later finds an empty record to claim.
        soul_record = SoulRecord{};
    } else if (!soul_record.memory_complete) {
        log("the save's record of " + std::string(soul_id) + " arrived without its end");
    }
    if (find_persona) {
        try {
            if (auto found = find_persona(soul_id, scene, doing_text, soul_record)) return std::move(*found);
        } catch (const DatabaseReadError& error) {
            log_failure("the persona of " + std::string(soul_id) + " could not be read, so they talk as a stranger",
                        error);
        }
    }
    return stranger_persona();
}

}  // namespace wexhollow
