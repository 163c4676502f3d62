#pragma once
// The documents of the catalogue and dependency exports, written by hand with
// keys in a fixed order and no blanks, and the hand-over of a document to the
// caller in a buffer from malloc.
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/download_manifest.hpp"
#include "catalog/model_catalog.hpp"
#include "wexhollow-tts/src/wexhollow-tts/tts_voice_info.hpp"

namespace wexhollow {

using wexhollow_tts::TtsVoiceInfo;

struct TtsLanguageVoices {
    std::string language;
    std::vector<TtsVoiceInfo> voices;
};

std::string stt_catalog_json(const std::vector<SttCatalogLanguage>& catalog);
std::string embedding_catalog_json(const std::vector<EmbeddingModelEntry>& catalog);
// A negative size is written as null.
std::string manifest_file_json(const DependencyFile& file);
// "role" only when the group has one.
std::string dependency_manifest_json(const std::vector<DependencyGroup>& groups);
std::string voice_state_json(const TtsVoiceInfo& voice);
std::string voice_states_json(const std::vector<TtsVoiceInfo>& voices);
// One key per entry, repeated languages included; {} when empty.
std::string tts_voices_json(const std::vector<TtsLanguageVoices>& languages);

// The text and its NUL in a new malloc block stored in *out: 0, or -1 when
// the block cannot be had (*out untouched).
int32_t hand_out_text(const std::string& text, char** out);

}  // namespace wexhollow
