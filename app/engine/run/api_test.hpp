#pragma once
// Asking an OpenAI-compatible API one short question: the --api-test tool
// mode the launcher runs, and the check at the start of a conversation.
#include "engine/run/args.hpp"
#include "engine/llm/openai_llm.hpp"

namespace wexhollow {

// Prints the verdict (one JSON object with --json); 0 when the API answered.
int api_test(const Args& args);

// Prints how the API answered, or why not, and notes a failure in the
// status's error; lets no exception out.
void check_api(OpenAiLlm& llm);

}  // namespace wexhollow
