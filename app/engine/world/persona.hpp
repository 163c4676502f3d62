#pragma once
// What a conversation needs about one NPC: a plain value that the session,
// the prompt warmer and the look-ahead each copy.
#include <string>

namespace wexhollow {

struct Persona {
    std::string name;   // as the model and the player see it
    std::string sheet;  // the character sheet, the NPC's own system text
    std::string voice;  // the voice id its lines are spoken in
    bool met = false;   // the player has spoken with this NPC before
};

}  // namespace wexhollow
