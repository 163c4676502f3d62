#pragma once
// The run's one voice, opened from the command line and announced, with the
// phrase cache of lines already spoken attached.
#include <filesystem>
#include <memory>
#include <string>

#include "engine/run/args.hpp"
#include "engine/voice/speaker.hpp"

namespace wexhollow {

// Null with --no-voice, or when the voice cannot be opened or its engine
// cannot speak (said on stderr).
std::unique_ptr<Speaker> open_voice(const Args& args);

// A speaker for one voice id and nothing else; its failures reach the caller.
std::unique_ptr<Speaker> open_voice_by_id(const std::string& id, const std::filesystem::path& voices_dir,
                                          const std::filesystem::path& tts_root);

void attach_phrase_cache(Speaker& speaker, const Args& args);

// --phrase-cache as given, else voices/phrases: always when baking, else only
// when it is a folder; empty with --no-phrase-cache (not when baking).
std::filesystem::path phrase_dir(const Args& args, bool for_baking);

}  // namespace wexhollow
