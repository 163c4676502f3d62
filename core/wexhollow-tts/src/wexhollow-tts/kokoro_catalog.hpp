#pragma once
// Kokoro's languages and the level of its voices: which language tags Kokoro
// serves, each with its letter, default voice and G2P dialect, and the gain
// that levels a voice's streamed slices.
#include <optional>
#include <string>
#include <string_view>

#include "wexhollow-tts/src/g2p_options.hpp"

namespace wexhollow_tts {

struct KokoroLanguage {
    char letter = 'a';
    std::string default_voice;
    std::optional<std::string> dialect;
};

// ASCII white space trimmed, blanks and "-" turned into "_", A-Z lowered.
std::string normalize_tts_language(std::string_view language);
// The row of the language table (17 keys, 9 rows) for the normalised tag.
std::optional<KokoroLanguage> default_kokoro_voice(std::string_view language);
// A tag of the table, or a Spanish dialect.
bool kokoro_supports_language(std::string_view language, const WexhollowG2POptions& options);
// 0.95 over the voice's level, or over the median level for a voice the
// table does not hold.
float kokoro_voice_gain(std::string_view voice_id);

}  // namespace wexhollow_tts
