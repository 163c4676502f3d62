/*
 * Chooses the language model backend from the arguments. Only the canned model is built here;
 * every other choice fails with an error that is both returned and printed.
 */
#include "engine/open_llm.hpp"

#include <iostream>

#include "engine/llm/canned_llm.hpp"

namespace wexhollow {

namespace {
// Sets `error`, writes it to standard error and returns null, so open_llm can return this result
// directly.
std::unique_ptr<Llm> not_built(const std::string& what, std::string& error) {
    error = what + " is not part of this build yet";
    std::cerr << ("wexhollow_app: " + error + "\n");
    return nullptr;
}
}  // namespace

std::unique_ptr<Llm> open_llm(const Args& args, std::string& error) {
    // --canned wins over every other choice, and says nothing.
    if (args.canned) return std::make_unique<CannedLlm>();
    if (!args.api_url.empty()) return not_built("the OpenAI-compatible API (--api-url)", error);
    if (!args.ollama) return not_built("the in-process model", error);
    return not_built("the Ollama client (--ollama)", error);
}

}  // namespace wexhollow
