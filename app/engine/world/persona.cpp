/*
 * Builds the fallback persona: a fixed stranger sheet held in one who part, all of it counted as
 * the stable head.
 */
#include "engine/world/persona.hpp"

namespace wexhollow {

Persona stranger_persona() {
    Persona p;
    p.name = "Stranger";
    p.sheet =
        "You are a commoner going about your day. You do not know the person speaking to you, and have little to say "
        "about yourself.";
    p.parts.push_back({"who", p.sheet});
    p.stable_head = p.sheet.size();
    return p;
}

}  // namespace wexhollow
