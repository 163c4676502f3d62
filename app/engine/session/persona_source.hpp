#pragma once
// The persona source a game run installs in its Session: the persona of a
// soul from the NPC database and the save's record of it.
#include "engine/session/session.hpp"
#include "engine/world/npc_database.hpp"

namespace wexhollow {

// The database must outlive the callback. With written_greetings false the
// NPCs' written greetings are never said (--generated-greetings).
PersonaSource make_persona_source(const NpcDatabase& db, bool written_greetings);

}  // namespace wexhollow
