#pragma once
// The --game mode: finds the game and its mod folders, opens the ear, the
// NPC database, the knowledge base and the command model, builds the
// Session with the run's callbacks, follows kcd.log on the game-loop thread
// and reads typed lines on the calling thread until it is told to stop.
#include <iostream>
#include <istream>
#include <string>
#include <string_view>

#include "engine/llm/llm.hpp"
#include "engine/run/args.hpp"
#include "engine/run/game_loop.hpp"
#include "engine/voice/speaker.hpp"

namespace wexhollow {

// The exit code: 1 when the game was not found, else 0 once the run ended.
// The model, the world text and the voice stay the caller's.
int run_with_game(const Args& args, Llm& model, const std::string& world, Speaker* voice,
                  std::istream& in = std::cin);

// One typed line that is neither "/quit" nor empty: taken under the loop
// mutex, a failure reported and the run going on.
void take_typed_line(GameRun& run, std::string_view line);

}  // namespace wexhollow
