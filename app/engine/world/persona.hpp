#pragma once
// What a conversation needs about one NPC: a plain value that the session,
// the prompt warmer and the look-ahead each copy.
#include <string>
#include <vector>

#include "engine/errands/errand_prose.hpp"
#include "engine/errands/errand_record.hpp"
#include "engine/world/scripted_rows.hpp"

namespace wexhollow {

// One labelled paragraph of a character sheet: who, card, bio, kin, hook,
// unwritten, memory, quest or approach.
struct SheetPart {
    std::string label;
    std::string text;
};

struct Persona {
    std::string name;   // as the model and the player see it
    std::string sheet;  // the character sheet, the NPC's own system text
    // The bytes at the front of the sheet that stay the same from meeting to
    // meeting: all but memory, errand state and the scene.
    size_t stable_head = 0;
    std::string greeting;
    bool greeting_exact = false;  // the greeting is said word for word
    std::string voice;       // the voice id its lines are spoken in
    std::string voice_code;  // the game's code of its voice actor; empty when unknown
    std::string clause;      // what it is doing, as the animation tables say
    std::vector<SheetPart> parts;
    ErrandProse errand_brief;  // the current errand's paragraph, rows and commands
    ErrandRecord errand;       // the current errand
    ScriptedRows scripted;
    bool met = false;  // the player has spoken with this NPC before

    // A written greeting that may open the conversation: there is one, and
    // the errand either lays no commands or has its own visit greeting.
    bool greeting_fits() const {
        return !greeting.empty() && (errand_brief.opening_commands.empty() || !errand_brief.visit_greeting.empty());
    }
};

// The persona of a soul nothing else describes.
Persona stranger_persona();

}  // namespace wexhollow
