#pragma once
// The one language model of a conversation run, chosen from the command line.
#include <memory>
#include <string>

#include "engine/run/args.hpp"
#include "engine/llm/llm.hpp"

namespace wexhollow {

// The model, or null with error set to a sentence for the status file (the
// diagnostic is already on standard error then).
std::unique_ptr<Llm> open_llm(const Args& args, std::string& error);

}  // namespace wexhollow
