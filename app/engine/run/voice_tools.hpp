#pragma once
// The voice's tool modes: --voices, --speak, --render and --bake-phrases.
#include <filesystem>
#include <string>

#include "engine/run/args.hpp"
#include "engine/voice/speaker.hpp"

namespace wexhollow {

int run_voices(const Args& args);
int run_speak(const Args& args);
int run_render(const Args& args);
int run_bake_phrases(const Args& args);

// Speaker::render of the words in the actor's voice, then write_wav.
void render_to_wav(Speaker& speaker, const std::string& words, const std::filesystem::path& wav,
                   const std::string& actor);

}  // namespace wexhollow
