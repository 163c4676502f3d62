// The voice and converter dependency family of the C interface: for a list
// of languages, the asset keys the converters read, the manifest of every
// file a synthesizer needs (with the clone recogniser's model for ZipVoice),
// and the voices with whether their files are present.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "wexhollow-c-api/api_frame.hpp"
#include "wexhollow-c-api/dependency_json.hpp"
#include "wexhollow-c-api/voice_dependencies.hpp"
#include "wexhollow-tts/src/g2p/g2p_assets.hpp"
#include "wexhollow-tts/src/tts_options.hpp"
#include "wexhollow-tts/src/wexhollow-tts/tts_voice_listing.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {
namespace {

using wexhollow_tts::WexhollowG2POptions;
using wexhollow_tts::WexhollowTTSOptions;

// A null or empty argument, or one that leaves no item after splitting, means every language; for
// example, " , " gives an empty list and so all of them.
bool every_language(const char* languages, const std::vector<std::string>& list) {
    return !languages || !*languages || list.empty();
}

// A language is known when the converter assets have an entry for it as a dialect.
bool known_language(const std::string& language) {
    return wexhollow_tts::g2p_assets_for_dialect(language).has_value();
}

// The synthesizer options of a listing: the language options accepted, the
// root defaulted to the current folder.
WexhollowTTSOptions listing_options(const OptionPairs& pairs) {
    WexhollowTTSOptions record;
    std::string language;
    bool language_given = false;
    record.parse_options(pairs, &language, &language_given);
    // Only an empty root is defaulted; the language that parse_options reads is discarded, because
    // the listing takes its languages from the argument.
    if (record.g2p_options.g2p_root.empty()) record.g2p_options.g2p_root = std::filesystem::current_path();
    return record;
}

}  // namespace

// Example: " en_us, ,pt-BR " gives {"en_us", "pt-BR"}.
std::vector<std::string> split_language_list(const char* text) {
    std::vector<std::string> list;
    if (!text) return list;
    for (const std::string& item : split(text, ",")) {
        std::string tag = trim_chars(item, " \t");
        if (!tag.empty()) list.push_back(std::move(tag));
    }
    return list;
}

std::string base_language(const std::string& tag) {
    const std::string trimmed = trim_chars(tag, " \t");
    const size_t cut = trimmed.find_first_of("_-");
    // Example: " EN-gb " trims to "EN-gb", finds the cut at 2 and gives "en".
    return to_lower(cut != std::string::npos && cut > 0 ? trimmed.substr(0, cut) : trimmed);
}

void append_unique(std::vector<std::string>& target, const std::vector<std::string>& source) {
    // The set starts from the target, so a repeat inside the source is also added only once, and
    // the target's earlier entries and order stay as they were.
    std::set<std::string> held(target.begin(), target.end());
    for (const std::string& text : source)
        if (held.insert(text).second) target.push_back(text);
}

DependencyGroup tts_dependency_group(const std::vector<std::string>& keys) {
    DependencyGroup group;
    group.base_url = tts_base_url();
    group.files.reserve(keys.size());
    for (const std::string& key : keys) {
        DependencyFile file;
        file.name = key;
        // Each URL is the base URL with the key appended, and the manifest is searched by that
        // full URL; the size and checksum come from the entry found.
        file.url = tts_base_url() + key;
        DownloadFileInfo info = manifest_lookup(file.url);
        file.size = info.size;
        file.checksum = std::move(info.checksum);
        file.checksum_type = std::move(info.checksum_type);
        group.files.push_back(std::move(file));
    }
    return group;
}

void add_clone_asr_groups(std::vector<DependencyGroup>& groups, const std::string& language) {
    // Looked up by base language, so "pt_br" and "pt_pt" ask for the same groups.
    auto found = stt_dependency_groups(base_language(language), std::nullopt, false, true);
    if (!found) return;
    for (DependencyGroup& group : *found) {
        group.role = "clone_asr";
        // The "clone_asr/" prefix is one that has_engine_prefix counts as a synthesizer file when
        // these files are later given from memory.
        for (DependencyFile& file : group.files) file.name = "clone_asr/" + file.name;
        groups.push_back(std::move(group));
    }
}

void g2p_options_for_dependencies(const option_t* options, uint64_t count, WexhollowG2POptions& g2p) {
    // With no options nothing is parsed, and g2p is left as given.
    if (!options || count == 0) return;
    wexhollow_tts::G2pOptionPairs kept;
    for (uint64_t i = 0; i < count; ++i) {
        const std::string name = or_empty(options[i].name);
        const std::string value = or_empty(options[i].value);
        // The key, from option_key, decides each case, while the kept pairs carry the raw name and
        // value for the converter options to read themselves.
        const std::string key = option_key(options[i].name);
        if (key == "log_api_calls") {
            set_call_logging(to_bool(value));
        } else if (key == "log_profiling" || key == "ort_providers" || key == "ort_provider" ||
                   key == "coreml_cache_dir") {
            kept.emplace_back(name, value);  // the converters read these too
        } else if (!wexhollow_tts::is_synthesizer_option(key)) {
            kept.emplace_back(name, value);
        }
    }
    g2p.parse_options(kept);
}

void collect_g2p_dependencies(const option_t* options, uint64_t count, std::vector<std::string>& keys) {
    if (!options || count == 0) return;
    for (uint64_t i = 0; i < count; ++i) {
        // A pair with a null name or value, or a value of only blanks and tabs, adds nothing.
        if (!options[i].name || !options[i].value) continue;
        if (trim_chars(options[i].value, " \t").empty()) continue;
        const std::string key = option_key(options[i].name);
        // The option's own key is added, not its value, and only once however often it appears;
        // oov_onnx_config given twice adds "oov_onnx_config" once.
        if (key == "oov_onnx_override" || key == "oov_onnx_config" || key == "portuguese_dict_path")
            append_unique(keys, {key});
    }
}

}  // namespace wexhollow

using namespace wexhollow;

extern "C" {

int32_t wexhollow_get_g2p_dependencies(const char* languages, const option_t* options, uint64_t options_count,
                                       char** out) {
    // The out pointer is cleared before any work, so a failure leaves it null.
    if (!out || missing_array(options, options_count)) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    *out = nullptr;
    const char* fn = __func__;  // the lines inside the work name the export
    return guarded_call(__LINE__, fn, "wexhollow_get_g2p_dependencies failed: %s", [&] {
        WexhollowG2POptions checked;
        // The options are parsed only so that bad ones are refused before any listing; the record
        // is not read afterwards.
        g2p_options_for_dependencies(options, options_count, checked);
        const std::vector<std::string> list = split_language_list(languages);
        std::vector<std::string> keys;
        // For all languages every converter key is taken; otherwise each listed language's keys
        // are taken in list order, with repeats dropped.
        if (every_language(languages, list)) {
            keys = wexhollow_tts::all_g2p_asset_keys();
        } else {
            for (const std::string& language : list) {
                const auto assets = wexhollow_tts::g2p_assets_for_dialect(language);
                // One unsupported language fails the whole call, and keys gathered so far are not
                // handed out.
                if (!assets) {
                    api_log(__LINE__, fn, "wexhollow_get_g2p_dependencies: unsupported language %s",
                            in_quotes(language).c_str());
                    return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
                }
                append_unique(keys, *assets);
            }
        }
        collect_g2p_dependencies(options, options_count, keys);
        std::string text;
        // Example: keys {"a", "b"} give "a,b"; no keys give an empty text.
        for (const std::string& key : keys) text += (text.empty() ? "" : ",") + key;
        return hand_out_text(text, out);
    });
}

int32_t wexhollow_get_tts_dependencies(const char* languages, const option_t* options, uint64_t options_count,
                                       char** out_dependencies_json) {
    if (!out_dependencies_json || missing_array(options, options_count)) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    *out_dependencies_json = nullptr;
    const char* fn = __func__;
    return guarded_call(__LINE__, fn, "wexhollow_get_tts_dependencies failed: %s", [&] {
        // The call log may be switched on by these very options.
        const OptionPairs pairs = take_log_api_calls(options_from_c(options, options_count));
        if (call_logging()) {
            api_log(__LINE__, fn,
                    "wexhollow_get_tts_dependencies(languages=%s, options=%p, options_count=%llu, "
                    "out_dependencies_json=%p)",
                    languages ? languages : "(null)", static_cast<const void*>(options),
                    static_cast<unsigned long long>(options_count), static_cast<void*>(out_dependencies_json));
            log_option_lines(__LINE__, fn, options, options_count);
        }
        // One record serves every language below; its options shape which synthesizer files each
        // tag needs.
        const WexhollowTTSOptions record = listing_options(pairs);

        const std::vector<std::string> list = split_language_list(languages);
        std::vector<std::string> keys, tags;
        if (every_language(languages, list)) {
            keys = wexhollow_tts::all_g2p_asset_keys();
            tags = wexhollow_tts::supported_g2p_language_tags();
            // For all languages, a tag without synthesizer files adds nothing here and is not
            // refused.
            for (const std::string& tag : tags) append_unique(keys, wexhollow_tts::tts_dependency_files(tag, record));
        } else {
            for (const std::string& language : list) {
                const auto assets = wexhollow_tts::g2p_assets_for_dialect(language);
                if (!assets) {
                    api_log(__LINE__, fn, "wexhollow_get_tts_dependencies: unsupported language %s",
                            in_quotes(language).c_str());
                    return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
                }
                const std::vector<std::string> files = wexhollow_tts::tts_dependency_files(language, record);
                // A listed language needs both converter assets and synthesizer files; if either
                // is missing the call fails.
                if (files.empty()) {
                    api_log(__LINE__, fn, "wexhollow_get_tts_dependencies: no TTS layout for %s (voice prefix / paths?)",
                            in_quotes(language).c_str());
                    return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
                }
                // Converter keys come before the same language's synthesizer files, and a file
                // shared with an earlier language keeps its first place.
                append_unique(keys, *assets);
                append_unique(keys, files);
                tags.push_back(language);
            }
        }
        std::vector<DependencyGroup> groups;
        // All keys form one group at the synthesizer base URL; with no keys there is no such
        // group.
        if (!keys.empty()) groups.push_back(tts_dependency_group(keys));
        // Only the ZipVoice engine asks for clone recogniser groups, one set per base language:
        // "pt_br" then "pt_pt" add the "pt" groups once.
        if (record.vocoder_engine == "zipvoice") {
            std::set<std::string> seen;
            for (const std::string& tag : tags)
                if (seen.insert(base_language(tag)).second) add_clone_asr_groups(groups, tag);
        }
        return hand_out_text(dependency_manifest_json(groups), out_dependencies_json);
    });
}

int32_t wexhollow_get_tts_voices(const char* languages, const option_t* options, uint64_t options_count, char** out) {
    if (!out || missing_array(options, options_count)) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    *out = nullptr;
    const char* fn = __func__;
    return guarded_call(__LINE__, fn, "wexhollow_get_tts_voices failed: %s", [&] {
        // As in the dependency listing, the call-log switch is taken out of the options before the
        // rest build the record.
        const WexhollowTTSOptions record = listing_options(take_log_api_calls(options_from_c(options, options_count)));
        const std::vector<std::string> list = split_language_list(languages);
        std::vector<TtsLanguageVoices> voices;
        if (every_language(languages, list)) {
            // For all languages, tags without synthesizer files are skipped silently, while a
            // listed language without them fails the call below.
            for (const std::string& tag : wexhollow_tts::supported_g2p_language_tags())
                if (!wexhollow_tts::tts_dependency_files(tag, record).empty())
                    voices.push_back({tag, wexhollow_tts::list_tts_voices(tag, record)});
        } else {
            for (const std::string& language : list) {
                // An unknown tag fails the call at once, and the voices already gathered for
                // earlier tags are dropped.
                if (!known_language(language)) {
                    api_log(__LINE__, fn, "wexhollow_get_tts_voices: unsupported language %s",
                            in_quotes(language).c_str());
                    return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
                }
                if (wexhollow_tts::tts_dependency_files(language, record).empty()) {
                    api_log(__LINE__, fn, "wexhollow_get_tts_voices: no TTS layout for %s (voice prefix / paths?)",
                            in_quotes(language).c_str());
                    return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
                }
                voices.push_back({language, wexhollow_tts::list_tts_voices(language, record)});
            }
        }
        // The JSON text is handed out through out, and the caller owns it.
        return hand_out_text(tts_voices_json(voices), out);
    });
}

}  // extern "C"
