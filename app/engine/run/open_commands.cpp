/*
 * Opens the command side of a game run. It picks the model file from --command-gguf or the first
 * fixed candidate that exists, then opens the NPC world database. It loads the model with
 * command_options and warms it with one short chat, then loads gate weights and builds a
 * CommandDirector over all of them. Each failure prints one line and returns an empty Commanding.
 * The model and the world move into the result only after the director exists.
 */
#include "engine/run/open_commands.hpp"

#include <exception>
#include <filesystem>
#include <string>

#include "engine/console.hpp"
#include "engine/director/command_extraction.hpp"
#include "engine/director/command_gate.hpp"
#include "engine/llm/llama_llm.hpp"

namespace wexhollow {

namespace {

// Any entry that is not "not found"; other errors of the test are thrown.
bool exists(const std::filesystem::path& path) {
    return std::filesystem::status(path).type() != std::filesystem::file_type::not_found;
}

std::string command_model_file(const Args& args) {
    if (!args.command_gguf.empty()) return args.command_gguf;
    // Tried in this order, relative to the working directory; the first that exists wins.
    for (const char* candidate : {"models/qwen3-0.6b-sft-Q4_K_M.gguf",
                                  "tools/command_bench/gguf_models/qwen3-0.6b-sft-Q4_K_M.gguf",
                                  "build/command_bench/gguf/qwen3-0.6b-sft-Q4_K_M.gguf"})
        if (exists(candidate)) return candidate;
    return {};
}

CommandGate command_gate_of(const Args& args) {
    // The --command-gate value comes first. An empty value or absent file is skipped, and a file
    // that load_command_gate cannot turn into a gate falls through to the next candidate. With
    // none left, a default-constructed gate is used.
    for (const std::string& candidate :
         {args.command_gate, std::string("models/stage1_gate_weights.json"),
          std::string("tools/command_bench/models/stage1_gate_weights.json"),
          std::string("tools/command_bench/stage1_gate_weights.json")}) {
        if (candidate.empty() || !exists(candidate)) continue;
        if (auto gate = load_command_gate(candidate)) return std::move(*gate);
    }
    return {};
}

}  // namespace

Options command_options(const Options& engine) {
    Options options;
    options.context_tokens = 1024;
    options.reply_tokens = 32;
    options.temperature = 0;
    options.cpu_only = engine.cpu_only;
    options.grammar = std::string(command_grammar);
    return options;
}

Commanding open_commands(const Args& args, Embedder* embedder) {
    Commanding commanding;
    const std::string file = command_model_file(args);
    // No model file is a quiet outcome: nothing is printed and the world database is not opened.
    if (file.empty()) return commanding;
    auto world = std::make_unique<WorldDb>(args.personas);
    if (!world->is_open()) {
        print_line("commands:   cannot read " + args.personas + " (" + world->error() + ")");
        return commanding;
    }
    Options options = command_options(args.options);
    std::unique_ptr<Llm> model;
    try {
        model = std::make_unique<LlamaLlm>(file, options);
        // The warm-up asks for one token with no grammar and drops the reply through the empty
        // callback. A throw here is caught with load failures and leaves the run without commands.
        Options warm = options;
        warm.reply_tokens = 1;
        warm.grammar.clear();
        model->chat({{"system", std::string(extractor_system_prompt)}, {"user", "Player: Hello"}}, warm,
                    [](std::string_view) {});
    } catch (const std::exception& error) {
        print_line(std::string("commands:   ") + error.what());
        return commanding;
    }
    CommandGate gate = command_gate_of(args);
    // The director holds raw pointers to model and world, so both are moved into commanding
    // afterwards, where they live exactly as long as it does.
    commanding.director =
        std::make_unique<CommandDirector>(embedder, model.get(), world.get(), std::move(gate), std::move(options));
    print_line("commands:   sidecar " + model->describe() + " + salience social-graph linker ready");
    commanding.model = std::move(model);
    commanding.world = std::move(world);
    return commanding;
}

}  // namespace wexhollow
