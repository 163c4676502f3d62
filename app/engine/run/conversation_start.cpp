/*
 * Starts every conversation mode. It reads the world text, builds the terminal persona, opens the
 * model and publishes each phase to the shared status. It then hands off to the server, the game
 * or the terminal conversation. A model that fails to open sets the phase to failed and returns 1.
 * When a voice is open, the model holds generation while the voice is busy, and that hold is
 * removed before the voice is destroyed.
 */
#include "engine/run/conversation_start.hpp"

#include <iostream>
#include <string>

#include "engine/run/api_test.hpp"
#include "engine/llm/openai_llm.hpp"
#include "engine/llm/playground_server.hpp"
#include "engine/run/game_run.hpp"
#include "engine/run/open_llm.hpp"
#include "engine/run/open_voice.hpp"
#include "engine/run/read_world.hpp"
#include "engine/run/run_modes.hpp"
#include "engine/run/status.hpp"
#include "engine/run/terminal_conversation.hpp"

namespace wexhollow {

namespace {

constexpr const char* kBuiltInSheet =
    "You are Cross-eyed Adam, a beggar in Kuttenberg.\n\n"
    "You sit on Havirska street, near the Italian Court. Your father Vaclav was a\n"
    "miner until his lungs gave out. You resent your brother Jost, who took the\n"
    "family's room above the cooper's. Your sister Marta brings you bread when her\n"
    "husband is not looking. You fear the circator, who has moved you on twice.\n\n"
    "You speak in sentences of 30 words or less. Never break character, and only\n"
    "output what you say, never inner thoughts or unspoken descriptions.";

// Each phase goes through apply_status, so the status shows how far start-up got.
void set_phase(const char* phase) {
    apply_status([phase](Status& s) { s.phase = phase; });
}

}  // namespace

Persona terminal_persona(const Args& args) {
    Persona p;
    p.name = "Cross-eyed Adam";
    p.sheet = args.sheet.empty() ? kBuiltInSheet : read_world(args.sheet);
    p.stable_head = p.sheet.size();
    p.voice = args.actor;
    return p;
}

int run_conversation(const Args& args) {
    set_phase("starting");
    std::string world = read_world(args.world);
    Persona persona = terminal_persona(args);
    set_phase("loading-model");
    std::string error;
    auto llm = open_llm(args, error);
    if (!llm) {
        apply_status([&](Status& s) {
            s.phase = "failed";
            s.error = error;
        });
        return 1;
    }
    std::string described = llm->describe();
    // The same rule that apply_rules_after_parsing applies: --canned beats --api-url.
    bool remote = !args.api_url.empty() && !args.canned;
    apply_status([&](Status& s) {
        s.phase = "warming";
        s.model = described;
        s.remote_model = remote;
    });
    std::string model_line = described;
    if (args.ollama) model_line += ", model " + args.options.model;
    std::cout << (model_line + "\n");
    std::cout.flush();
    if (remote) {
        std::cout << "the model is an API: what is said in a conversation is sent to it; the local model is not loaded\n";
        std::cout.flush();
        // Only a client of the OpenAiLlm type is probed. check_api reports its own failures, and
        // start-up goes on either way.
        if (auto* api = dynamic_cast<OpenAiLlm*>(llm.get())) check_api(*api);
    }
    std::cout << ("world " + std::to_string(world.size()) + " chars\n");
    std::cout.flush();

    // A --serve value of 1 or more runs serve instead of opening a voice or a conversation, and
    // serve's result is the exit code.
    if (args.serve >= 1) return serve(*llm, args.options, world, args.serve);
    if (args.game) set_env_default("QWEN_GGUF_WINDOW", "24");
    std::unique_ptr<Speaker> voice = open_voice(args);
    if (voice) {
        // The model holds its generation while the voice speaks or has lines queued.
        llm->set_hold([speaker = voice.get()] { return speaker->busy(); });
        if (args.game) voice->warm();
    }
    int code = args.game ? run_with_game(args, *llm, world, voice.get())
                         : run_terminal_conversation(args, world, persona, *llm, std::cin, voice.get());
    // The voice goes before the model that holds a probe of it.
    llm->set_hold(nullptr);
    voice.reset();
    return code;
}

}  // namespace wexhollow
