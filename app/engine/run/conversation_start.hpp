#pragma once
// The common start of the conversation modes: the world text, the terminal
// persona, the model, then the mode itself.
#include "engine/run/args.hpp"
#include "engine/world/persona.hpp"

namespace wexhollow {

// Cross-eyed Adam, with the --sheet file or the built-in sheet.
Persona terminal_persona(const Args& args);

// Runs the conversation mode the command line asks for; the exit code.
int run_conversation(const Args& args);

}  // namespace wexhollow
