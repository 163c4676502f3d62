#pragma once
// Kokoro's languages and voices: which language tags Kokoro serves, each with
// its letter, default voice and G2P dialect; the 54 built-in voices, the
// letter a voice id belongs to, which voices are installed, the voice an
// engine settles on, the asset keys an installation needs, and the gain that
// levels a voice's streamed slices.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/g2p/g2p_options.hpp"
#include "wexhollow-tts/src/tts_options.hpp"
#include "wexhollow-tts/src/wexhollow-tts/tts_voice_info.hpp"
#include "wexhollow-utils/file_information.hpp"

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

// The 54 voice ids in byte order.
const std::vector<std::string>& builtin_kokoro_voices();
// Whether the id begins with one of the letter's prefixes ("af_", "am_" for
// 'a'...); a letter without prefixes accepts every id.
bool voice_matches_language(char letter, std::string_view voice_id);
// The first language (en_us, en_gb, es, fr, hi, it, pt_br, ja, zh, zh_hans)
// whose letter the trimmed voice id matches; false leaves both untouched.
bool language_from_voice(std::string_view voice_id, KokoroLanguage& language, std::string& dialect);
// The row of the tag (already normalised), a Spanish dialect outside the
// table, or the language the voice names; else "WexhollowTTS: unsupported
// --lang key \"<tag>\"".
void resolve_kokoro_language(const std::string& tag, const WexhollowG2POptions& options, KokoroLanguage& language,
                             std::string& dialect, std::string_view voice_id);
// An English voice of the other accent switches between the en_us and en_gb rows.
void adjust_kokoro_language_for_voice(std::string_view voice_id, KokoroLanguage& language, std::string& dialect);
// A caller's buffer or the registered path of the voice's key (joined to the
// root), else the file in voices_dir. Throws the file system's "status" error
// for a failing query other than "not found".
bool kokoro_voice_available(std::string_view voice_id, const std::filesystem::path& voices_dir,
                            const wexhollow::FileInformationMap* files, const std::filesystem::path& root);
// "  Available Kokoro voices for this language: <ids>" or "(none)", always written.
void log_available_kokoro_voices(char letter, const std::filesystem::path& voices_dir,
                                 const wexhollow::FileInformationMap* files, const std::filesystem::path& root);
// The requested voice when it fits the letter and is installed, else the
// default, else the first installed built-in voice of the letter (with a
// warning line for each step taken); with nothing installed the requested
// voice of the letter or the default.
std::string select_voice_id(char letter, std::string_view requested, const std::string& default_voice,
                            const std::filesystem::path& voices_dir, const wexhollow::FileInformationMap* files,
                            const WexhollowG2POptions& options);
// The voices of the language's letter: built-in ones, found or not, and those
// installed in the voices folder or registered in the file map. By id.
std::vector<TtsVoiceInfo> list_kokoro_voices(const std::string& language, const WexhollowTTSOptions& options);
// The staged model's four files, config.json and the voice's file.
std::vector<std::string> kokoro_dependency_files(std::string_view language, const WexhollowTTSOptions& options);
std::string ascii_lower_copy(std::string_view text);

}  // namespace wexhollow_tts
