/*
 * Fills WexhollowTTSOptions from name/value pairs. Each name is lower-cased with '-' turned into
 * '_' and matched against the synthesizer keys. Unmatched pairs are collected and handed to the
 * G2P options in one call. Asset paths are kept in the `files` map under fixed keys such as
 * "kokoro/model.ort", "piper/onnx" and "kavrel/voice". The constructor seeds the map, options
 * replace or remove entries, and asset_path reads it back. Once every pair is read, a prefix on
 * the voice can choose the engine.
 */
#include "wexhollow-tts/src/tts_options.hpp"

#include <cmath>
#include <set>
#include <stdexcept>

#include "ort-utils/ort_model_paths.hpp"
#include "ort-utils/ort_utils.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow_tts {
namespace {

using wexhollow::add_path_file;
using wexhollow::to_bool;
using wexhollow::to_float;

// Only spaces and tabs are stripped, so a newline at either end stays in the value.
std::string trimmed(const std::string& value) { return wexhollow::trim_chars(value, " \t"); }

// Sets the asset key to the path, or removes it for an empty path.
void set_or_remove(wexhollow::FileInformationMap& files, const std::string& key, const std::string& path) {
    // Once an entry is removed, asset_path falls back to the key itself as a relative path.
    if (path.empty()) files.erase(key);
    else add_path_file(files, key, std::filesystem::path(path));
}

// A gain or scale that reaches the samples or a graph: NaN or infinity would
// turn speech into a constant at full scale.
float finite_float(const std::string& field, const std::string& text) {
    const float value = to_float(text);
    if (!std::isfinite(value))
        throw std::runtime_error("WexhollowTTSOptions: " + field + " must be a finite number (got '" + text + "')");
    return value;
}

// An unsigned 32-bit base-10 number as stoul reads it on a 32-bit long: white
// space and a sign first, a minus negating modulo 2^32, the rest ignored; the
// 32 bits then read as signed ("-1" and "4294967295" are both -1).
int32_t seed_from_text(const std::string& text) {
    // Worked cases: "-1" gives 0 - 1 = 0xFFFFFFFF, which reads as -1. " +12abc" gives 12.
    // "4294967296" throws on its tenth digit. The accepted white space is ' ' and '\t' through
    // '\r'.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint64_t magnitude = 0;
    bool found = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        found = true;
        magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
        // Checking after each digit keeps the magnitude below 2^32 * 10, so the 64-bit accumulator
        // cannot overflow.
        if (magnitude > 0xFFFFFFFFull) throw std::runtime_error("stoul argument out of range");
    }
    // Text that is empty after the white space, or holds only a sign, has no digits and is
    // refused.
    if (!found) throw std::runtime_error("invalid stoul argument");
    const auto bits = static_cast<uint32_t>(negative ? 0u - static_cast<uint32_t>(magnitude)
                                                     : static_cast<uint32_t>(magnitude));
    return static_cast<int32_t>(bits);
}

}  // namespace

// The range is checked on the truncated value, so fractions are cut toward zero: "-0.7" gives 0
// and "3.9" gives 3. The cast then only ever sees a whole number that fits in 32 bits.
int32_t truncated_int32_option(const std::string& text, const std::string& owner, const std::string& field) {
    const double value = to_float(text);
    const double whole = std::trunc(value);
    if (!std::isfinite(value) || whole < -2147483648.0 || whole > 2147483647.0)
        throw std::runtime_error(owner + ": " + field + " must be a number within the 32-bit integer range (got '" +
                                 text + "')");
    return static_cast<int32_t>(whole);
}

// Relative defaults for Kokoro; the kokoro_dir, kokoro_model and kokoro_config options replace
// them.
WexhollowTTSOptions::WexhollowTTSOptions() {
    add_path_file(files, "kokoro/model.ort", "kokoro/model.ort");
    add_path_file(files, "kokoro/config.json", "kokoro/config.json");
}

// The G2P pairs keep the caller's original name and untrimmed value, because the G2P parser does
// its own key handling. Within the loop a later pair overwrites an earlier one for the same field.
void WexhollowTTSOptions::parse_options(const TtsOptionPairs& options, std::string* lang, bool* lang_set) {
    TtsOptionPairs g2p_pairs;
    g2p_pairs.reserve(options.size());
    for (const auto& [name, value] : options) {
        const std::string key = wexhollow::replace_all(wexhollow::to_lower(name), "-", "_");
        // Most branches use the trimmed text. speed, the bool flags, output_volume and the clone
        // transcript read the raw value instead.
        const std::string text = trimmed(value);
        // The tts_root aliases ignore an empty value, but g2p_root stores even an empty path.
        if (key == "tts_root" || key == "path_root" || key == "model_root") {
            if (!text.empty()) g2p_options.g2p_root = std::filesystem::path(text);
        } else if (key == "g2p_root") {
            g2p_options.g2p_root = std::filesystem::path(text);
        } else if (key == "use_bundled_cpp_g2p_data" || key == "bundle_g2p_data") {
            // Accepted for older callers; changes nothing.
        } else if (key == "lang" || key == "language") {
            // The throw leaves the pairs read before it already applied and skips the rest,
            // including the G2P pairs.
            if (!lang)
                throw std::runtime_error(
                    "WexhollowTTSOptions: option \"" + name +
                    "\" is invalid without a language output pointer; use parse_options(options, &lang, &lang_set) "
                    "or pass the language to WexhollowTTS(language, options).");
            *lang = text;
            if (lang_set) *lang_set = true;
        } else if (key == "voice") {
            voice = text;
        } else if (key == "speed") {
            speed = to_float(value);
        } else if (key == "kokoro_dir") {
            if (!text.empty()) {
                const std::filesystem::path folder(text);
                // Both Kokoro entries are replaced together. An empty kokoro_dir leaves the
                // current paths untouched rather than removing them.
                add_path_file(files, "kokoro/model.ort", wexhollow::resolve_ort_model_path(folder, "model.ort"));
                add_path_file(files, "kokoro/config.json", folder / "config.json");
            }
        } else if (key == "kokoro_model" || key == "kokoro_model_onnx") {
            set_or_remove(files, "kokoro/model.ort", text);
        } else if (key == "kokoro_config" || key == "kokoro_config_json") {
            set_or_remove(files, "kokoro/config.json", text);
        } else if (key == "piper_onnx" || key == "piper_model_onnx" || key == "piper_model") {
            // A non-empty path is passed to reject_onnx_model_path before it is stored; an empty
            // one skips that call and removes the entry.
            if (!text.empty()) wexhollow::reject_onnx_model_path(std::filesystem::path(text), "Piper model given as " + key);
            set_or_remove(files, "piper/onnx", text);
        } else if (key == "piper_onnx_json" || key == "piper_model_json" || key == "piper_onnx_config") {
            set_or_remove(files, "piper/onnx.json", text);
        } else if (key == "piper_voices_dir" || key == "voices_dir") {
            set_or_remove(files, "piper/voices", text);
        } else if (key == "piper_voices_json_dir" || key == "voices_json_dir") {
            set_or_remove(files, "piper/voices_json", text);
        } else if (key == "engine" || key == "vocoder_engine") {
            // Checked when the synthesizer is built; a voice prefix still wins.
            vocoder_engine = wexhollow::to_lower(text);
        } else if (key == "output" || key == "o") {
            output = std::filesystem::path(text);
        } else if (key == "normalize_audio" || key == "piper_normalize_audio") {
            normalize_audio = to_bool(value);
        } else if (key == "output_volume" || key == "piper_output_volume") {
            output_volume = finite_float("output_volume", value);
        } else if (key == "piper_noise_scale" || key == "piper_noise_scale_override") {
            // Empty text clears the override so that the optional holds no value.
            if (text.empty()) piper_noise_scale.reset();
            else piper_noise_scale = finite_float("piper_noise_scale", text);
        } else if (key == "piper_noise_w" || key == "piper_noise_w_override") {
            if (text.empty()) piper_noise_w.reset();
            else piper_noise_w = finite_float("piper_noise_w", text);
        } else if (key == "zipvoice_clone_transcript" || key == "clone_transcript") {
            clone_transcript = value;
        } else if (key == "zipvoice_clone_sample_rate" || key == "clone_sample_rate") {
            if (!text.empty())
                clone_sample_rate = truncated_int32_option(text, "WexhollowTTSOptions", "clone_sample_rate");
        } else if (key == "zipvoice_model" || key == "zipvoice_model_name") {
            // Any name other than "zipvoice" in any case, the empty name included, selects the
            // distilled model. Combined with zipvoice_distill, whichever comes later wins.
            zipvoice_distill = wexhollow::to_lower(text) != "zipvoice";
        } else if (key == "zipvoice_distill") {
            zipvoice_distill = to_bool(value);
        } else if (key == "zipvoice_num_step" || key == "num_step") {
            if (!text.empty()) num_step = truncated_int32_option(text, "WexhollowTTSOptions", "num_step");
        } else if (key == "zipvoice_guidance_scale" || key == "guidance_scale") {
            if (!text.empty()) guidance_scale = to_float(text);
        } else if (key == "zipvoice_t_shift" || key == "t_shift") {
            if (!text.empty()) t_shift = to_float(text);
        } else if (key == "kavrel_temperature" || key == "temperature") {
            if (!text.empty()) temperature = to_float(text);
        } else if (key == "kavrel_duration_delta" || key == "duration_delta") {
            if (text.empty()) duration_delta.reset();
            else duration_delta = to_float(text);
        } else if (key == "kavrel_seed" || key == "seed") {
            // Negative and large unsigned seeds both map onto int32_t; see seed_from_text.
            if (!text.empty()) seed = seed_from_text(text);
        } else if (key == "kavrel_normalize_text") {
            normalize_text = to_bool(value);
        } else if (key == "kavrel_voice_file" || key == "kavrel_voice") {
            set_or_remove(files, "kavrel/voice", text);
        } else if (key == "log_profiling") {
            log_profiling = to_bool(value);
        } else if (key == "ort_providers" || key == "ort_provider") {
            ort_providers = wexhollow::parse_ort_providers(text);
        } else if (key == "coreml_cache_dir") {
            coreml_cache_dir = text;
        } else if (key == "clip_duration_seconds" || key == "requested_duration_seconds" ||
                   key == "max_extension_seconds") {
            // Read from the creation's list by the clone clip's refinement;
            // a value that is no number is refused here all the same.
            static_cast<void>(to_float(value));
        } else {
            // Anything unknown is deferred, so a misspelled synthesizer key reaches the G2P
            // parser.
            g2p_pairs.emplace_back(name, value);
        }
    }
    // G2P pairs are parsed in a single call after the loop, once every synthesizer key has been
    // consumed.
    g2p_options.parse_options(g2p_pairs);
    // Runs last, so a prefixed voice decides the engine even when an engine option is given in the
    // same list.
    resolve_voice_engine_prefix();
}

bool is_synthesizer_option(const std::string& key) {
    // Matching is exact, so a name in upper case or with '-' is not found here even though
    // parse_options would accept it. The set mirrors the branches of parse_options.
    static const std::set<std::string> kNames = {
        "tts_root", "path_root", "model_root", "g2p_root", "use_bundled_cpp_g2p_data", "bundle_g2p_data", "lang",
        "language", "voice", "speed", "kokoro_dir", "kokoro_model", "kokoro_model_onnx", "kokoro_config",
        "kokoro_config_json", "piper_onnx", "piper_model_onnx", "piper_model", "piper_onnx_json", "piper_model_json",
        "piper_onnx_config", "piper_voices_dir", "voices_dir", "piper_voices_json_dir", "voices_json_dir", "engine",
        "vocoder_engine", "output", "o", "normalize_audio", "piper_normalize_audio", "output_volume",
        "piper_output_volume", "piper_noise_scale", "piper_noise_scale_override", "piper_noise_w",
        "piper_noise_w_override", "zipvoice_clone_transcript", "clone_transcript", "zipvoice_clone_sample_rate",
        "clone_sample_rate", "zipvoice_model", "zipvoice_model_name", "zipvoice_distill", "zipvoice_num_step",
        "num_step", "zipvoice_guidance_scale", "guidance_scale", "zipvoice_t_shift", "t_shift", "kavrel_temperature",
        "temperature", "kavrel_duration_delta", "duration_delta", "kavrel_seed", "seed", "kavrel_normalize_text",
        "kavrel_voice_file", "kavrel_voice", "log_profiling", "ort_providers", "ort_provider", "coreml_cache_dir",
        "clip_duration_seconds", "requested_duration_seconds", "max_extension_seconds"};
    return kNames.count(key) > 0;
}

void WexhollowTTSOptions::resolve_voice_engine_prefix() {
    // Trimmed again because the voice may have been assigned directly rather than through
    // parse_options.
    voice = trimmed(voice);
    if (voice.empty()) return;
    const std::string lower = wexhollow::to_lower(voice);
    // In this order; the bare words "kokoro" and "piper" stay voice ids.
    static const struct {
        const char* engine;
        bool bare_word_too;
    } kPrefixes[] = {{"kokoro", false}, {"piper", false}, {"zipvoice", true}, {"kavrel", true}};
    for (const auto& [engine, bare_word_too] : kPrefixes) {
        const std::string prefix = std::string(engine) + "_";
        // The match uses the lower-cased copy, but the cut is taken from the original, so
        // "Piper_en_US-amy-low" gives engine "piper" and voice "en_US-amy-low".
        if (wexhollow::starts_with(lower, prefix)) {
            vocoder_engine = engine;
            voice = trimmed(voice.substr(prefix.size()));
            return;
        }
        // Only "zipvoice" and "kavrel" work as bare words; these leave the voice empty, while
        // "kokoro" and "piper" alone fall through unchanged.
        if (bare_word_too && lower == engine) {
            vocoder_engine = engine;
            voice.clear();
            return;
        }
    }
}

std::filesystem::path WexhollowTTSOptions::asset_path(const std::string& key) const {
    const auto found = files.find(key);
    // A key with no entry is returned as a path built from the key itself, the same value the
    // constructor stores for the Kokoro defaults.
    return found == files.end() ? std::filesystem::path(key) : found->second.path;
}

}  // namespace wexhollow_tts
