// The grapheme-to-phoneme family of the C interface: converters made from
// asset files or caller buffers, text to IPA, and the free.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "wexhollow-c-api/api_frame.hpp"
#include "wexhollow-c-api/handle_table.hpp"
#include "wexhollow-tts/src/g2p/g2p_options.hpp"
#include "wexhollow-tts/src/g2p/wexhollow_g2p.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {
namespace {

using wexhollow_tts::WexhollowG2P;
using wexhollow_tts::WexhollowG2POptions;

// The process-wide converter table; every handle this family hands out or accepts is a key in it,
// numbered from 0.
HandleTable<WexhollowG2P>& converters() { return process_handle_table<WexhollowG2P>(); }

// The creation options: the language, the asset root and the call log are
// taken here; every other pair goes, exactly as given, to the G2P options.
void parse_g2p_options(const option_t* options, uint64_t count, WexhollowG2POptions& record, std::string& language,
                       bool& language_given) {
    // Both outputs are reset first, so with no lang option language_given stays false and
    // register_converter falls back to the argument or the default.
    language.clear();
    language_given = false;
    wexhollow_tts::G2pOptionPairs rest;
    // A null options array counts as no options, whatever count says; for the keys handled here, a
    // later pair overwrites an earlier one.
    for (uint64_t i = 0; options && i < count; ++i) {
        const std::string raw_name = or_empty(options[i].name);
        const std::string value = or_empty(options[i].value);
        // Matching uses the name after to_lower and the '-' to '_' replacement, and the value
        // after trimming spaces and tabs; pairs passed on to the G2P options keep the raw name and
        // raw value instead.
        const std::string name = replace_all(to_lower(raw_name), "-", "_");
        const std::string trimmed = trim_chars(value, " \t");
        if (name == "lang" || name == "language") {
            language = trimmed;
            language_given = true;
        } else if (name == "tts_root" || name == "path_root" || name == "model_root") {
            // An empty root under these aliases is ignored and leaves any earlier root in place.
            if (!trimmed.empty()) record.g2p_root = std::filesystem::path(trimmed);
        } else if (name == "g2p_root") {
            // Unlike the aliases, g2p_root takes an empty value too, clearing the root;
            // register_converter then fills an empty root with the working directory.
            record.g2p_root = std::filesystem::path(trimmed);
        } else if (name == "use_bundled_cpp_g2p_data" || name == "bundle_g2p_data") {
            // Accepted for older callers; changes nothing.
        } else if (name == "log_api_calls") {
            // to_bool gets the untrimmed value, and this pair is not passed on to the G2P options.
            set_call_logging(to_bool(value));
        } else {
            rest.emplace_back(raw_name, value);
        }
    }
    // Runs once, after the loop, with only the pairs no branch above claimed.
    record.parse_options(rest);
}

int32_t register_converter(const char* language_argument, WexhollowG2POptions options, const std::string& language,
                           bool language_given) {
    // An empty root becomes the working directory as it is at this call.
    if (options.g2p_root.empty()) options.g2p_root = std::filesystem::current_path();
    // Dialect precedence: a lang or language option, even with an empty value, then a non-empty
    // language argument, then en_us; argument fr with no option gives fr, and argument fr with
    // lang=de gives de.
    std::string dialect = language_given ? language
                          : (language_argument && *language_argument) ? std::string(language_argument)
                                                                      : std::string("en_us");
    auto converter = std::make_shared<WexhollowG2P>(std::move(dialect), std::move(options));
    // Gives the new handle, or -1 when the table has no numbers left; a throw from the constructor
    // propagates to the caller's guarded_call.
    return converters().add(std::move(converter));
}

}  // namespace
}  // namespace wexhollow

using namespace wexhollow;

extern "C" {

int32_t wexhollow_create_grapheme_to_phonemizer_from_files(const char* language, const char** filenames,
                                                           uint64_t filenames_count, const option_t* options,
                                                           uint64_t options_count, int32_t wexhollow_version) {
    // Array checks come before the call log, so a call refused here writes no call log line.
    if (missing_array(filenames, filenames_count) || missing_array(options, options_count))
        return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    WEXHOLLOW_API_CALL_LOG(
        "wexhollow_create_grapheme_to_phonemizer_from_files(language=%s, filenames=%p, filenames_count=%llu, "
        "options=%p, options_count=%llu, wexhollow_version=%d)",
        or_empty(language), static_cast<const void*>(filenames), static_cast<unsigned long long>(filenames_count),
        static_cast<const void*>(options), static_cast<unsigned long long>(options_count), wexhollow_version);
    if (call_logging()) log_option_lines(__LINE__, __func__, options, options_count);
    // Each filename must be non-null, since it is used both as the file's name and as its path
    // below.
    if (any_null_name(filenames, filenames_count)) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    return guarded_call(__LINE__, __func__, "Failed to create grapheme phonemizer from files: %s\n", [&] {
        WexhollowG2POptions record;
        std::string chosen;
        bool given = false;
        // Options are parsed before the files are added here, while the memory variant adds its
        // files first.
        parse_g2p_options(options, options_count, record, chosen, given);
        for (uint64_t i = 0; i < filenames_count; ++i)
            add_path_file(record.files, filenames[i], std::filesystem::path(filenames[i]));
        return register_converter(language, std::move(record), chosen, given);
    });
}

// Each filenames[i] is paired with memory[i] and memory_sizes[i], so all three arrays need
// filenames_count entries.
int32_t wexhollow_create_grapheme_to_phonemizer_from_memory(const char* language, const char** filenames,
                                                            uint64_t filenames_count, const uint8_t* const* memory,
                                                            const uint64_t* memory_sizes, const option_t* options,
                                                            uint64_t options_count, int32_t wexhollow_version) {
    if (missing_array(filenames, filenames_count) || missing_array(memory, filenames_count) ||
        missing_array(memory_sizes, filenames_count) || missing_array(options, options_count))
        return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    WEXHOLLOW_API_CALL_LOG(
        "wexhollow_create_grapheme_to_phonemizer_from_memory(language=%s, filenames=%p, filenames_count=%llu, "
        "memory=%p, memory_sizes=%p, options=%p, options_count=%llu, wexhollow_version=%d)",
        or_empty(language), static_cast<const void*>(filenames), static_cast<unsigned long long>(filenames_count),
        static_cast<const void*>(memory), static_cast<const void*>(memory_sizes), static_cast<const void*>(options),
        static_cast<unsigned long long>(options_count), wexhollow_version);
    if (call_logging()) log_option_lines(__LINE__, __func__, options, options_count);
    if (any_null_name(filenames, filenames_count)) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    return guarded_call(__LINE__, __func__, "Failed to create grapheme phonemizer from memory: %s\n", [&] {
        WexhollowG2POptions record;
        for (uint64_t i = 0; i < filenames_count; ++i)
            add_given_file(record.files, filenames[i], memory[i], memory_sizes[i]);
        std::string chosen;
        bool given = false;
        parse_g2p_options(options, options_count, record, chosen, given);
        return register_converter(language, std::move(record), chosen, given);
    });
}

int32_t wexhollow_text_to_phonemes(int32_t handle, const char* text, const option_t* options, uint64_t options_count,
                                   char** out_phonemes, uint64_t* out_phonemes_count) {
    WEXHOLLOW_API_CALL_LOG(
        "wexhollow_text_to_phonemes(handle=%d, text=%s, options=%p, options_count=%llu, out_phonemes=%p, "
        "out_phonemes_count=%p)",
        handle, or_empty(text), static_cast<const void*>(options), static_cast<unsigned long long>(options_count),
        static_cast<void*>(out_phonemes), static_cast<void*>(out_phonemes_count));
    if (call_logging()) log_option_lines(__LINE__, __func__, options, options_count);
    // The output pointers are checked after the call log, so a rejected call is still logged.
    if (!text || !out_phonemes || !out_phonemes_count) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    // Negative handles are never looked up, as the table numbers from 0; find gives a shared
    // reference, so a concurrent free cannot destroy the converter during the conversion.
    const auto converter = handle < 0 ? nullptr : converters().find(handle);
    if (!converter) {
        WEXHOLLOW_API_LOG("Wexhollow grapheme phonemizer handle is invalid: handle %d", handle);
        return WEXHOLLOW_ERROR_INVALID_HANDLE;
    }
    return guarded_call(__LINE__, __func__, "Failed to convert text to phonemes: %s", [&] {
        // The outputs are written only after conversion returns, so a throw from text_to_ipa
        // leaves them as the caller set them.
        const std::string ipa = converter->text_to_ipa(text);
        *out_phonemes_count = 0;
        *out_phonemes = nullptr;
        // Empty IPA is a success with a null pointer and count 0, leaving nothing to free.
        if (ipa.empty()) return WEXHOLLOW_ERROR_NONE;
        // One extra byte holds the terminator, which the count excludes: a 5-byte IPA string
        // allocates 6 bytes and reports 5. The caller releases it with wexhollow_free_buffer,
        // which calls std::free.
        auto* buffer = static_cast<char*>(std::malloc(ipa.size() + 1));
        // On allocation failure the outputs stay null and 0.
        if (!buffer) return WEXHOLLOW_ERROR_UNKNOWN;
        std::memcpy(buffer, ipa.c_str(), ipa.size() + 1);
        *out_phonemes = buffer;
        *out_phonemes_count = ipa.size();
        return WEXHOLLOW_ERROR_NONE;
    });
}

void wexhollow_free_grapheme_to_phonemizer(int32_t handle) {
    WEXHOLLOW_API_CALL_LOG("wexhollow_free_grapheme_to_phonemizer(handle=%d)", handle);
    // Negative handles are skipped; an unknown handle changes nothing, as the false from release
    // is ignored.
    if (handle >= 0) converters().release(handle);
}

}  // extern "C"
