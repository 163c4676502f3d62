#pragma once
// Opens the spoken-command machinery once per game run: the NPC database
// reader, the command model run in-process, the gate weights and the
// director over them. Without a command model file none of it opens.
#include <memory>

#include "engine/run/args.hpp"
#include "engine/director/command_director.hpp"
#include "engine/llm/llm.hpp"
#include "engine/world/embedder.hpp"
#include "engine/world/world_db.hpp"

namespace wexhollow {

// All three set, or all three empty. The director borrows the other two and
// the embedder, so it is declared last and goes first; the embedder's owner
// must outlive this.
struct Commanding {
    std::unique_ptr<WorldDb> world;
    std::unique_ptr<Llm> model;
    std::unique_ptr<CommandDirector> director;
};

// The command model's options: the engine's defaults with a 1024-token
// context, 32 reply tokens, greedy decoding, the command grammar and the
// engine's CPU-only flag.
Options command_options(const Options& engine);

// Prints one "commands:   " line saying what was opened or why not; nothing
// when no model file is found. A file-system error while probing leaves it.
Commanding open_commands(const Args& args, Embedder* embedder);

}  // namespace wexhollow
