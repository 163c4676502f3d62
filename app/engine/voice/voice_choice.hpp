#pragma once
// Which voice an NPC speaks in: a Kavrel voice that stays the same for a
// soul from run to run, and the game's code of its voice actor.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow {

// The women's table for exactly "female", else the men's; the row of the
// age band, else the any-age row; the voice picked by FNV-1a of the seed.
std::string pick_kavrel_voice(std::string_view gender, std::string_view age_label, std::string_view seed);

// The code of a game voice-actor number; empty when the number is not known.
std::string voice_code_for_number(int32_t number);

// "henry": the player's voice, else "orwick"; "female"/"male": the default of
// that sex; anything else: the NPC's voice, else "benlow".
std::string voice_for_actor(std::string_view actor, std::string_view npc_voice, std::string_view henry_voice);
// "kessa" for exactly "female", else "benlow".
std::string default_voice_for_sex(std::string_view sex);

// Blanks and tabs trimmed at both ends, then a leading "kokoro_" dropped.
std::string kokoro_voice_name(std::string_view name);

// kokoro/prosody.model.ort is a file and en_gb a folder.
bool has_kokoro_assets(const std::filesystem::path& folder);
// The first of the folder, WEXHOLLOW_TTS_ROOT, the per-user caches and the
// checkouts beside the working folder that holds the assets; empty if none.
std::filesystem::path tts_root(const std::filesystem::path& folder);

struct ImportedVoice {
    std::string id;
    std::string description;
};

// voices.txt (id, tab, description) in file order, then each .kokorovoice
// file whose id the list lacks.
std::vector<ImportedVoice> list_imported_voices(const std::filesystem::path& voices_dir);

// This build can always speak.
inline bool voice_available() { return true; }

}  // namespace wexhollow
