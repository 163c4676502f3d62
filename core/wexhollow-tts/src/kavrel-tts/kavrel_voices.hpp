#pragma once
// Kavrel voices: the catalogue voices.json and the safetensors voice files
// that hold the tensor "speaker_wavs" [1, D, frames].
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "wexhollow-tts/src/g2p/g2p_options.hpp"
#include "wexhollow-utils/file_information.hpp"

namespace wexhollow_tts {

struct KavrelVoiceEntry {
    std::string id;
    std::string name;
    std::string locale;
    std::string gender;
    std::string description;
    std::string file;  // relative to the folder of voices.json
};

// The whole file. Throws "KavrelTTS: missing <label> <path>" when it is not a
// regular file, "KavrelTTS: cannot open <path>", or the file system's error
// for a failing status query.
std::vector<uint8_t> read_kavrel_asset_file(const std::filesystem::path& path, const std::string& label);

// The catalogue's entries with a non-empty id and file, in file order; no
// catalogue is an empty list. Relative paths are joined to the options' root.
// Throws on unreadable or malformed JSON.
std::vector<KavrelVoiceEntry> read_kavrel_voices_json(const WexhollowG2POptions& g2p,
                                                      const wexhollow::FileInformationMap& files);

// The voice frame-major (frames rows of audio_prompt_dim floats); its frame
// count goes to `frames`. Throws "KavrelTTS: ..." on any fault of the file.
std::vector<float> read_kavrel_voice_file(const uint8_t* data, size_t size, int32_t audio_prompt_dim,
                                          int32_t& frames);

}  // namespace wexhollow_tts
