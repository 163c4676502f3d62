#pragma once
// What a synthesizer would need and could use, without building one: the
// asset keys the chosen engine reads for a language, and the voices of the
// chosen engine (or of every engine that serves the language) with whether
// their assets are present. Also the built-in reference clips of ZipVoice.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/g2p/g2p_options.hpp"
#include "wexhollow-tts/src/kavrel-tts/kavrel_voices.hpp"
#include "wexhollow-tts/src/piper-tts/piper_tts.hpp"
#include "wexhollow-tts/src/tts_options.hpp"
#include "wexhollow-tts/src/wexhollow-tts/tts_voice_info.hpp"

namespace wexhollow_tts {

// One built-in reference voice: 4 s of 16-bit mono speech at 24000 Hz and
// the words it speaks.
struct BuiltinVoicePrompt {
    const char* id;
    const char* accent;
    const char* gender;
    const char* speaker;
    const char* transcript;
    const int16_t* samples;
    uint32_t sample_count;
    uint32_t sample_rate;
};

// The 15 rows in table order; their count goes to `count` when given.
const BuiltinVoicePrompt* builtin_voice_prompts(uint64_t* count = nullptr);

std::vector<std::string> tts_dependency_files(std::string_view language, const WexhollowTTSOptions& options);
std::vector<std::string> tts_dependency_files(std::string_view language);
// The union over every supported G2P language, first seen first.
std::vector<std::string> tts_dependency_files();
std::vector<TtsVoiceInfo> list_tts_voices(std::string_view language, const WexhollowTTSOptions& options);

// A caller's non-empty buffer, or the registered path (else the key) under
// the root as a regular file.
bool has_tts_asset(const WexhollowTTSOptions& options, const std::string& key);
std::vector<std::string> kavrel_dependency_files(std::string_view voice);
bool kavrel_model_present(const WexhollowTTSOptions& options);
std::vector<TtsVoiceInfo> list_kavrel_voices(const WexhollowTTSOptions& options);
bool zipvoice_model_present(const WexhollowTTSOptions& options);
std::vector<TtsVoiceInfo> list_zipvoice_voices(const WexhollowTTSOptions& options);
std::vector<std::string> piper_dependency_files(std::string_view language, const WexhollowTTSOptions& options);

// The Piper voices of a language, each found or missing on disk, and the
// asset paths (relative to the root) of one voice's download.
std::vector<TtsVoiceInfo> list_piper_voices(const PiperTTSOptions& options);
bool resolve_piper_voice_files(std::string_view language, const WexhollowG2POptions& g2p,
                               std::vector<std::string>& model_files, std::string& config_file,
                               std::string_view voice);

}  // namespace wexhollow_tts
