#pragma once
// --soul: what a conversation with one soul would be built from, printed
// for a person (or as the sheet JSON with --json), so that a mod author can
// check a world at any point of a story.
#include "engine/run/args.hpp"

namespace wexhollow {

int run_soul_tool(const Args& args);

}  // namespace wexhollow
