#pragma once
// --hear N: listen on the microphone for N seconds and print what is heard.
#include "engine/run/args.hpp"

namespace wexhollow {

int run_hear_tool(const Args& args);

}  // namespace wexhollow
