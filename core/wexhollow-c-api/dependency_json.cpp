/*
 * Builds the JSON documents for the speech-to-text catalogue, the embedding catalogue, the
 * dependency manifest and the per-language voice states by joining strings. Every string value
 * goes through json_quote, and a comma is written before each array element except the first. The
 * writers nest: manifest_file_json feeds dependency_manifest_json, and voice_state_json feeds
 * voice_states_json, which in turn feeds tts_voices_json. hand_out_text copies a finished document
 * into a new malloc block for a C caller.
 */
#include "wexhollow-c-api/dependency_json.hpp"

#include <cstdlib>
#include <cstring>

#include "wexhollow-c-api/wexhollow_c_api.h"
#include "wexhollow-utils/json_text.hpp"

namespace wexhollow {

std::string stt_catalog_json(const std::vector<SttCatalogLanguage>& catalog) {
    std::string json = "{\"languages\":[";
    for (size_t i = 0; i < catalog.size(); ++i) {
        const SttCatalogLanguage& language = catalog[i];
        // A comma goes before every language object except the first, so an empty catalogue gives
        // {"languages":[]}.
        if (i) json += ',';
        json += "{\"code\":" + json_quote(language.code) + ",\"english_name\":" + json_quote(language.english_name) +
                ",\"models\":[";
        for (size_t m = 0; m < language.models.size(); ++m) {
            const SttCatalogModel& model = language.models[m];
            if (m) json += ',';
            json += "{\"model_arch\":" + std::to_string(model.model_arch) +
                    ",\"download_url\":" + json_quote(model.download_url) +
                    ",\"is_default\":" + (model.is_default ? "true" : "false") + "}";
        }
        json += "]}";
    }
    return json + "]}";
}

std::string embedding_catalog_json(const std::vector<EmbeddingModelEntry>& catalog) {
    std::string json = "{\"models\":[";
    for (size_t i = 0; i < catalog.size(); ++i) {
        const EmbeddingModelEntry& model = catalog[i];
        if (i) json += ',';
        json += "{\"name\":" + json_quote(model.name) + ",\"english_name\":" + json_quote(model.english_name) +
                ",\"download_url\":" + json_quote(model.download_url) +
                ",\"variants\":" + json_string_array(model.variants) +
                ",\"default_variant\":" + json_quote(model.default_variant) + "}";
    }
    return json + "]}";
}

std::string manifest_file_json(const DependencyFile& file) {
    return "{\"name\":" + json_quote(file.name) + ",\"url\":" + json_quote(file.url) +
           ",\"size\":" + (file.size >= 0 ? std::to_string(file.size) : std::string("null")) +
           ",\"checksum\":" + json_quote(file.checksum) + ",\"checksum_type\":" + json_quote(file.checksum_type) +
           "}";
}

std::string dependency_manifest_json(const std::vector<DependencyGroup>& groups) {
    std::string json = "{\"groups\":[";
    for (size_t i = 0; i < groups.size(); ++i) {
        const DependencyGroup& group = groups[i];
        if (i) json += ',';
        // Every group object opens with base_url, and the optional role comes next, before files.
        json += "{\"base_url\":" + json_quote(group.base_url);
        if (!group.role.empty()) json += ",\"role\":" + json_quote(group.role);
        json += ",\"files\":[";
        for (size_t f = 0; f < group.files.size(); ++f) {
            if (f) json += ',';
            json += manifest_file_json(group.files[f]);
        }
        json += "]}";
    }
    return json + "]}";
}

std::string voice_state_json(const TtsVoiceInfo& voice) {
    // The found flag becomes the string "found" or "missing" rather than a boolean.
    return "{\"id\":" + json_quote(voice.id) + ",\"state\":" + (voice.found ? "\"found\"" : "\"missing\"") + "}";
}

std::string voice_states_json(const std::vector<TtsVoiceInfo>& voices) {
    std::string json = "[";
    for (size_t i = 0; i < voices.size(); ++i) {
        if (i) json += ',';
        json += voice_state_json(voices[i]);
    }
    return json + "]";
}

std::string tts_voices_json(const std::vector<TtsLanguageVoices>& languages) {
    std::string json = "{";
    for (size_t i = 0; i < languages.size(); ++i) {
        if (i) json += ',';
        json += json_quote(languages[i].language) + ":" + voice_states_json(languages[i].voices);
    }
    return json + "}";
}

int32_t hand_out_text(const std::string& text, char** out) {
    // The block also holds the terminating NUL, so an empty text still gets a one-byte block.
    auto* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    if (!buffer) return WEXHOLLOW_ERROR_UNKNOWN;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *out = buffer;
    return WEXHOLLOW_ERROR_NONE;
}

}  // namespace wexhollow
