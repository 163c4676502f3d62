#pragma once
// What the Piper engine knows without a loaded voice: language tags, voice
// file names and layouts in a folder, the voice catalogue, the measured peak
// of each known voice, the voice configuration, the id sequence of IPA text
// and the engine's endpoint-aligned resampler.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wexhollow-tts/src/g2p/g2p_options.hpp"

namespace wexhollow_tts {

struct PiperLanguage {
    std::string g2p_dialect;
    std::string voice_folder_key;
    std::string default_voice;
};

// Trimmed of ASCII white space, A-Z lower-cased, spaces and '-' as '_'.
std::string piper_language_key(std::string_view tag);
// Throws for Japanese and for a tag no rule resolves.
PiperLanguage resolve_piper_language(std::string_view tag, const WexhollowG2POptions& g2p);
std::string piper_ipa_language(std::string_view tag, std::string_view voice_folder_key);

// "en_US-amy-low.upstream.model.ort", "en_US-amy-low.onnx": "en_US-amy-low".
std::string piper_voice_stem(std::string_view name);
// S.model.ort with S.weights.ort, else S.ort, else empty.
std::filesystem::path find_piper_model_file(const std::filesystem::path& folder, std::string_view stem);
bool has_piper_split_pair(const std::filesystem::path& folder, std::string_view stem);
bool has_piper_voice(const std::filesystem::path& folder, std::string_view stem);
// The sorted stems of the voices present; a missing folder has none.
std::vector<std::string> scan_piper_voices(const std::filesystem::path& folder);
// The split-voice files a download of the voice fetches.
std::vector<std::string> piper_model_candidates(std::string_view stem);

const std::vector<std::string>& piper_catalogue_voices(std::string_view voice_folder_key);
// Each folder key with its voices, for listing them all.
const std::unordered_map<std::string, std::vector<std::string>>& piper_voice_names();

struct PiperVoicePeak {
    const char* stem;
    float peak;
};
// Sorted by stem in byte order.
const PiperVoicePeak* piper_voice_peaks(size_t& count);
// 0.95 over the voice's measured peak (0.5316 for a voice not in the table).
float piper_voice_gain(std::string_view stem);

// The fields of a voice configuration the engine reads.
struct PiperVoiceConfig {
    std::unordered_map<std::string, std::vector<int64_t>> phoneme_id_map;
    int32_t sample_rate = 22050;
    float noise_scale = 0.667f;
    float length_scale = 1.0f;
    float noise_w = 0.8f;
    int32_t num_speakers = 1;
};

// Beside the model (extension replaced by ".onnx.json"), or in the json folder
// as the model's file name plus ".json".
std::filesystem::path piper_config_path(const std::filesystem::path& model_path,
                                        const std::filesystem::path& voices_json_dir);
// The file's first JSON value (what follows it is not read). Throws
// "PiperTTS: cannot open config <path>", the missing-map and range errors,
// and the JSON library's parse and type errors.
void parse_piper_config(const std::filesystem::path& path, PiperVoiceConfig& config);
// The whole buffer as one JSON value; `name` is the asset key in messages.
void parse_piper_config(const uint8_t* data, size_t size, std::string_view name, PiperVoiceConfig& config);

using PiperPhonemeIdMap = std::unordered_map<std::string, std::vector<int64_t>>;
void append_phoneme_ids(const PiperPhonemeIdMap& map, const std::string& key, std::vector<int64_t>& ids);
// ^ _ then each known character's ids and a pad (a gap and a pad for white
// space), then $.
std::vector<int64_t> map_phonemes_to_ids(std::string_view ipa, const PiperPhonemeIdMap& map);

// Linear, with the first and last samples kept at both ends of the grid.
std::vector<float> resample_aligned(const std::vector<float>& samples, int32_t source_rate, int32_t target_rate);
// The sample count resample_aligned gives for n samples.
int64_t resampled_count(int64_t n, int32_t source_rate, int32_t target_rate);

}  // namespace wexhollow_tts
