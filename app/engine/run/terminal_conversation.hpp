#pragma once
// The terminal conversation: the player types, one NPC answers sentence by
// sentence, and each turn ends with a line of timings that shows how well the
// model's prompt cache works.
#include <istream>
#include <string_view>

#include "engine/run/args.hpp"
#include "engine/llm/llm.hpp"
#include "engine/voice/speaker.hpp"
#include "engine/world/persona.hpp"

namespace wexhollow {

// Reads player lines from in until "/quit" or the end of input; returns 0.
// Each sentence is said in the persona's voice when a voice is given.
int run_terminal_conversation(const Args& args, std::string_view world, const Persona& persona, Llm& llm,
                              std::istream& in, Speaker* voice = nullptr);

}  // namespace wexhollow
