/*
 * Opens the run's speaker from the command line and attaches its phrase cache. open_voice defaults
 * the voice id, announces the voice and attaches the cache, turning any exception into a stderr
 * line and a null speaker. open_voice_by_id lets failures through to the caller. phrase_dir
 * chooses the cache folder, which attach_phrase_cache hands to the speaker and announces.
 */
#include "engine/run/open_voice.hpp"

#include <exception>
#include <iostream>

#include "engine/voice/voice_choice.hpp"

namespace wexhollow {

std::unique_ptr<Speaker> open_voice(const Args& args) {
    if (args.no_voice) return nullptr;
    // Resolved before the try block, so an exception from tts_root passes to the caller instead of
    // becoming null.
    std::filesystem::path root = tts_root(args.tts_root);
    try {
        std::string id = args.voice.empty() ? "bm_p286" : args.voice;
        auto speaker = std::make_unique<Speaker>(id, args.voices_dir, root);
        std::cout << ("voice: " + speaker->voice_name() + " (cloned voices; Kokoro is not in this build)\n");
        std::cout.flush();
        attach_phrase_cache(*speaker, args);
        return speaker;
    } catch (const std::exception& e) {
        std::cerr << (std::string("voice: ") + e.what() + "\n");
        return nullptr;
    }
}

std::unique_ptr<Speaker> open_voice_by_id(const std::string& id, const std::filesystem::path& voices_dir,
                                          const std::filesystem::path& tts_root) {
    return std::make_unique<Speaker>(id, voices_dir, tts_root);
}

std::filesystem::path phrase_dir(const Args& args, bool for_baking) {
    // When baking, --no-phrase-cache is ignored and a folder path is always returned.
    if (args.no_phrase_cache && !for_baking) return {};
    if (!args.phrase_cache.empty()) return args.phrase_cache;
    std::filesystem::path fallback = args.voices_dir / "phrases";
    if (for_baking) return fallback;
    std::error_code ec;
    // The error_code overload makes a file-system error count as no folder instead of throwing.
    return std::filesystem::is_directory(fallback, ec) ? fallback : std::filesystem::path();
}

void attach_phrase_cache(Speaker& speaker, const Args& args) {
    // With --no-phrase-cache nothing is attached and nothing is printed.
    if (args.no_phrase_cache) return;
    std::filesystem::path dir = phrase_dir(args, false);
    if (!dir.empty()) {
        speaker.use_phrase_cache(dir);
        std::cout << ("voice: " + std::to_string(speaker.cached_line_count()) + " cached lines in " + dir.string() +
                      "\n");
    } else {
        std::cout << ("voice: no phrase cache in " + (args.voices_dir / "phrases").string() +
                      "; known lines will be spoken live\n");
    }
    std::cout.flush();
}

}  // namespace wexhollow
