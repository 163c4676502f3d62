/*
 * Picks the conversation's language model in a fixed order of precedence. Canned turns come first,
 * then an API client when --api-url is set, then a local server client when --ollama is set. Last
 * come local weights from --gguf or the local store's blob for the model name. Each failure path
 * writes a diagnostic to stderr, sets error to a sentence for the user and returns null. The one
 * exception is a throw while making or probing the server client, which propagates.
 */
#include "engine/run/open_llm.hpp"

#include <exception>
#include <filesystem>
#include <iostream>

#include "engine/llm/canned_llm.hpp"
#include "engine/llm/llama_llm.hpp"
#include "engine/llm/ollama_llm.hpp"
#include "engine/llm/ollama_store.hpp"
#include "engine/llm/openai_llm.hpp"

namespace wexhollow {

std::unique_ptr<Llm> open_llm(const Args& args, std::string& error) {
    // --canned wins over every other choice, and says nothing.
    if (args.canned) return std::make_unique<CannedLlm>();
    if (!args.api_url.empty()) {
        try {
            return std::make_unique<OpenAiLlm>(
                OpenAiLlm::Config{args.api_url, args.api_key, args.api_model, args.api_extra});
        } catch (const std::exception& e) {
            std::cerr << (std::string("wexhollow_app: ") + e.what() + "\n");
            error = e.what();
            return nullptr;
        }
    }
    if (args.ollama) {
        // Failures of making or asking the client reach main's handler.
        auto ollama = std::make_unique<OllamaLlm>(args.host);
        // A client that was made but gets no answer is dropped and reported instead of returned.
        if (ollama->reachable()) return ollama;
        std::cerr << ("wexhollow_app: nothing answering at " + args.host + "\n");
        error = "Nothing is answering at " + args.host + ".";
        return nullptr;
    }

    const std::string& model = args.options.model;
    std::filesystem::path path = args.gguf;
    // --gguf wins; otherwise the model name is looked up in the local store, and an empty result
    // means no weights are present.
    if (path.empty()) path = find_ollama_blob(model);
    if (path.empty()) {
        std::cerr << ("wexhollow_app: no weights found for " + model + ".\n  Either --gguf PATH, or `ollama pull " +
                      model + "` and this will read the blob it stores.\n");
        error = "The language model's file was not found. Repair the installation.";
        return nullptr;
    }
    // The line shows while the weights load, and is finished when they are in.
    std::cout << ("loading " + path.filename().string() + " ...");
    std::cout.flush();
    try {
        // The state-cache folder and byte bound from the command line go to the model here; the
        // weights load inside this constructor.
        auto llm = std::make_unique<LlamaLlm>(path, args.options,
                                              StateCacheSettings{args.state_cache, args.state_cache_bytes});
        std::cout << " done\n";
        std::cout.flush();
        return llm;
    } catch (const std::exception& e) {
        // Ends the unfinished "loading ..." line so that the error starts on a line of its own.
        std::cout << "\n";
        std::cout.flush();
        std::cerr << (std::string("wexhollow_app: ") + e.what() + "\n");
        error = std::string("The language model could not be loaded: ") + e.what();
        return nullptr;
    }
}

}  // namespace wexhollow
