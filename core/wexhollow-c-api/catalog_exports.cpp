// The catalogue and model dependency family of the C interface: what can be
// downloaded (the speech-to-text and embedding catalogues) and what must be
// downloaded for one model (its files with addresses, sizes and checksums),
// without loading anything.
#include <optional>
#include <string>

#include "catalog/download_manifest.hpp"
#include "catalog/model_catalog.hpp"
#include "wexhollow-c-api/api_frame.hpp"
#include "wexhollow-c-api/dependency_json.hpp"
#include "wexhollow-utils/string_utils.hpp"

using namespace wexhollow;

extern "C" {

int32_t wexhollow_get_stt_catalog(char** out) {
    // out is checked before anything else and set to null, so a caller sees null on every failure.
    if (!out) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    *out = nullptr;
    // The catalogue is rendered as JSON and handed out through out; an exception becomes the
    // failure line and the unknown error code.
    return guarded_call(__LINE__, __func__, "wexhollow_get_stt_catalog failed: %s",
                        [&] { return hand_out_text(stt_catalog_json(stt_catalog()), out); });
}

int32_t wexhollow_get_embedding_catalog(char** out) {
    if (!out) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    *out = nullptr;
    return guarded_call(__LINE__, __func__, "wexhollow_get_embedding_catalog failed: %s",
                        [&] { return hand_out_text(embedding_catalog_json(embedding_catalog()), out); });
}

int32_t wexhollow_get_stt_dependencies(const char* language, const option_t* options, uint64_t options_count,
                                       char** out) {
    // A null options array is accepted only with a count of 0, in which case the loop below never
    // reads it.
    if (!out || missing_array(options, options_count)) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    *out = nullptr;
    // Inside the lambda, __func__ would name the lambda's call operator, so the export's name is
    // kept first.
    const char* fn = __func__;  // the lines inside the work name the export
    return guarded_call(__LINE__, fn, "wexhollow_get_stt_dependencies failed: %s", [&] {
        // Trimmed of blanks and tabs only; a null language reads as empty and is refused with a
        // line.
        const std::string code = trim_chars(or_empty(language), " \t");
        if (code.empty()) {
            api_log(__LINE__, fn, "wexhollow_get_stt_dependencies: language must not be empty");
            return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
        }
        std::optional<int32_t> model_arch;
        bool spelling = false, word_timestamps = false;
        // Options are read in order, so a later key overrides an earlier one: spelling=true
        // followed by an empty spelling_model_path leaves spelling off. Unknown keys are ignored.
        for (uint64_t i = 0; i < options_count; ++i) {
            const std::string key = option_key(options[i].name);
            const std::string value = or_empty(options[i].value);
            if (key == "model_arch") {
                // A value that is not a whole 32-bit number, such as "12x", refuses the call.
                model_arch = parse_int_option(value);
                if (!model_arch) {
                    api_log(__LINE__, fn, "wexhollow_get_stt_dependencies: invalid model_arch \"%s\"", value.c_str());
                    return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
                }
            } else if (key == "include_spelling" || key == "spelling") {
                // A value to_bool cannot read throws, and guarded_call turns it into the failure
                // line.
                spelling = to_bool(value);
            } else if (key == "spelling_model_path") {
                // A path that is not blank turns spelling on.
                spelling = !trim_chars(value, " \t").empty();
            } else if (key == "word_timestamps") {
                word_timestamps = to_bool(value);
            }
        }
        const auto groups = stt_dependency_groups(code, model_arch, spelling, word_timestamps);
        if (!groups) {
            // The line carries the text stt_dependencies gives for the same code and architecture.
            api_log(__LINE__, fn, "wexhollow_get_stt_dependencies: %s", stt_dependencies(code, model_arch).c_str());
            return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
        }
        return hand_out_text(dependency_manifest_json(*groups), out);
    });
}

int32_t wexhollow_get_embedding_dependencies(const char* model_name, const option_t* options, uint64_t options_count,
                                             char** out) {
    if (!out || missing_array(options, options_count)) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    *out = nullptr;
    const char* fn = __func__;  // the lines inside the work name the export
    return guarded_call(__LINE__, fn, "wexhollow_get_embedding_dependencies failed: %s", [&] {
        // A blank or null name selects embeddinggemma-300m.
        std::string name = trim_chars(or_empty(model_name), " \t");
        if (name.empty()) name = "embeddinggemma-300m";
        std::string variant;
        for (uint64_t i = 0; i < options_count; ++i) {
            const std::string key = option_key(options[i].name);
            // Either key sets the variant, trimmed; the last one given wins, and none leaves it
            // empty.
            if (key == "variant" || key == "model_variant") variant = trim_chars(or_empty(options[i].value), " \t");
        }
        // Checked before the lookup, so a removed variant gets its own message, not the
        // unknown-model line.
        const std::string removed = removed_embedding_variant_message(variant);
        if (!removed.empty()) {
            api_log(__LINE__, fn, "%s", removed.c_str());
            return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
        }
        const auto groups = embedding_dependency_groups(name, variant);
        if (!groups) {
            api_log(__LINE__, fn, "wexhollow_get_embedding_dependencies: unknown model %s or variant %s",
                              in_quotes(name).c_str(), in_quotes(variant).c_str());
            return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
        }
        return hand_out_text(dependency_manifest_json(*groups), out);
    });
}

int32_t wexhollow_get_diarization_dependencies(char** out) {
    if (!out) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    *out = nullptr;
    return guarded_call(__LINE__, __func__, "wexhollow_get_diarization_dependencies failed: %s",
                        [&] { return hand_out_text(dependency_manifest_json(diarization_dependency_groups()), out); });
}

}  // extern "C"
