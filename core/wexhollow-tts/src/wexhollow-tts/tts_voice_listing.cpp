/*
 * Answers, without building an engine, which asset keys an engine would read for a language and
 * which voices it offers, with whether their files are present. The engine name, trimmed and
 * lower-cased, routes each request. zipvoice and kavrel use fixed file lists, kokoro and piper go
 * to their own helpers, and auto merges the engines that serve the language into one list sorted
 * by id. Presence tests look first at a caller's in-memory buffer in the file map, then at a
 * regular file under the G2P root. The built-in ZipVoice clips are views into one embedded sample
 * array.
 */
#include "wexhollow-tts/src/wexhollow-tts/tts_voice_listing.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <system_error>

#include "wexhollow-tts/src/g2p/g2p_assets.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-utils/regular_file.hpp"
#include "wexhollow-tts/src/wexhollow-tts/engine_options.hpp"
#include "wexhollow-tts/src/wexhollow-tts/kokoro_catalog.hpp"
#include "wexhollow-tts/src/piper-tts/piper_voice_files.hpp"

namespace wexhollow_tts {

// The clips, 15 x 96000 little-endian int16 samples, made by tools/voice_prompts.py.
extern const unsigned char voice_prompts_data[];
extern const std::size_t voice_prompts_size;

namespace {

namespace fs = std::filesystem;

// Samples per clip: 4 s at 24000 Hz.
constexpr uint32_t kPromptSamples = 96000;

// The order matters, because zipvoice_model_present skips the last entry, model.json.
constexpr std::array<const char*, 5> kZipVoiceFiles{"zipvoice/text_encoder.ort", "zipvoice/fm_decoder.ort",
                                                    "zipvoice/vocoder.ort", "zipvoice/tokens.txt",
                                                    "zipvoice/model.json"};
constexpr std::array<const char*, 9> kKavrelFiles{
    "kavrel/embed_prompt.ort",     "kavrel/embed_latent.ort", "kavrel/backbone.ort",
    "kavrel/flow_head.ort",        "kavrel/mimi_transformer.ort", "kavrel/mimi_seanet.ort",
    "kavrel/model.json",           "kavrel/tokenizer.bin",    "kavrel/voices.json"};

using wexhollow::is_regular_file_checked;

bool known_engine(const std::string& name) {
    // Any other name makes both listings return empty.
    return name == "auto" || name == "kokoro" || name == "piper" || name == "zipvoice" || name == "kavrel";
}

// Steps shared by both listings: the root, the voice's engine prefix, the
// engine name folded.
WexhollowTTSOptions listing_options(const WexhollowTTSOptions& options, std::string& engine) {
    WexhollowTTSOptions copy = options;
    // An empty root means the working directory, so relative keys and paths resolve from there.
    if (copy.g2p_options.g2p_root.empty()) copy.g2p_options.g2p_root = fs::current_path();
    copy.resolve_voice_engine_prefix();
    // Trimmed and lower-cased, so " Piper " routes as "piper". An empty name means auto.
    engine = ascii_lower_copy(trim_ascii_whitespace(copy.vocoder_engine));
    if (engine.empty()) engine = "auto";
    return copy;
}

void append_prefixed(std::vector<TtsVoiceInfo>& list, std::vector<TtsVoiceInfo> voices, const char* prefix) {
    // Each id gets the engine prefix: for example, "af_heart" listed under kokoro becomes
    // "kokoro_af_heart". The found flag is kept as it was.
    for (TtsVoiceInfo& voice : voices) list.push_back({prefix + voice.id, voice.found});
}

}  // namespace

const BuiltinVoicePrompt* builtin_voice_prompts(uint64_t* count) {
    // The lambda runs once, on the first call, even when several threads call at once. Later calls
    // return the same array.
    static const auto table = [] {
        const auto* samples = reinterpret_cast<const int16_t*>(voice_prompts_data);
        // Row i starts at samples + i * 96000. For example, clip(2) begins at sample 192000, which
        // is byte 384000 of the embedded data.
        auto clip = [&](size_t row) { return samples + row * kPromptSamples; };
        return std::array<BuiltinVoicePrompt, 15>{{
            {"american_female", "American", "female", "p294", "Six spoons of fresh snow peas", clip(0), kPromptSamples, 24000},
            {"american_male", "American", "male", "p311", "Six spoons of fresh snow peas.", clip(1), kPromptSamples, 24000},
            {"australian_male", "Australian", "male", "p326", "Six spoons of fresh snow peas, five.", clip(2), kPromptSamples, 24000},
            {"canadian_female", "Canadian", "female", "p303", "Six spoons of fresh snow peas, five", clip(3), kPromptSamples, 24000},
            {"canadian_male", "Canadian", "male", "p302", "Six spoons of fresh, no peas, five thick slabs of blue cheese.", clip(4), kPromptSamples, 24000},
            {"english_female", "English", "female", "p225", "Six spoons of fresh snow peas.", clip(5), kPromptSamples, 24000},
            {"english_male", "English", "male", "p226", "We also need a small plastic snake and a big toy frog.", clip(6), kPromptSamples, 24000},
            {"indian_female", "Indian", "female", "p248", "We also need a small plastic snake.", clip(7), kPromptSamples, 24000},
            {"indian_male", "Indian", "male", "p251", "Six spoons of fresh snow speed.", clip(8), kPromptSamples, 24000},
            {"irish_female", "Irish", "female", "p266", "Six spoons of fresh snow peas.", clip(9), kPromptSamples, 24000},
            {"irish_male", "Irish", "male", "p245", "We also need a small plastic snake.", clip(10), kPromptSamples, 24000},
            {"new_zealand_female", "NewZealand", "female", "p335", "We also need a small plastic snake.", clip(11), kPromptSamples, 24000},
            {"northern_irish_female", "NorthernIrish", "female", "p238", "We also need a small plastic snake and a", clip(12), kPromptSamples, 24000},
            {"south_african_female", "SouthAfrican", "female", "p314", "6 spoons of fresh snow peas, 5 thick slab.", clip(13), kPromptSamples, 24000},
            {"south_african_male", "SouthAfrican", "male", "p347", "Six spoons of fresh snow peas. Five tick.", clip(14), kPromptSamples, 24000},
        }};
    }();
    static_assert(sizeof(int16_t) == 2);
    // The pointer stays valid for the whole run, since the array is a function-local static.
    if (count) *count = table.size();
    return table.data();
}

bool has_tts_asset(const WexhollowTTSOptions& options, const std::string& key) {
    const auto entry = options.files.find(key);
    // A buffer counts only with both a pointer and a non-zero size. An entry lacking either falls
    // through to its path.
    if (entry != options.files.end() && entry->second.memory_data && entry->second.memory_size > 0) return true;
    // The entry's path, or else the key itself, is joined under the G2P options' root before the
    // regular-file check.
    fs::path path = entry != options.files.end() && !entry->second.path.empty() ? entry->second.path : fs::path(key);
    return is_regular_file_checked(join_g2p_root(options.g2p_options, path));
}

std::vector<std::string> kavrel_dependency_files(std::string_view voice) {
    // The nine model files always come first. A trimmed, non-empty voice adds its safetensors
    // file: for example, " alto " gives kavrel/voices/alto.safetensors.
    std::vector<std::string> files(kKavrelFiles.begin(), kKavrelFiles.end());
    const std::string trimmed = trim_ascii_whitespace(voice);
    if (!trimmed.empty()) files.push_back("kavrel/voices/" + trimmed + ".safetensors");
    return files;
}

bool kavrel_model_present(const WexhollowTTSOptions& options) {
    return std::all_of(kKavrelFiles.begin(), kKavrelFiles.end(),
                       [&](const char* key) { return has_tts_asset(options, key); });
}

std::vector<TtsVoiceInfo> list_kavrel_voices(const WexhollowTTSOptions& options) {
    // Computed once, so every voice is reported missing when any model file is absent.
    const bool present = kavrel_model_present(options);
    const auto entry = options.files.find("kavrel/voices.json");
    // Voice files are looked up beside the catalogue, so a registered catalogue path moves them
    // too. The voice entries themselves come from read_kavrel_voices_json.
    const fs::path catalogue = join_g2p_root(
        options.g2p_options, entry != options.files.end() && !entry->second.path.empty() ? entry->second.path
                                                                                          : fs::path("kavrel/voices.json"));
    std::vector<TtsVoiceInfo> list;
    for (const KavrelVoiceEntry& voice : read_kavrel_voices_json(options.g2p_options, options.files))
        list.push_back({voice.id, present && is_regular_file_checked(catalogue.parent_path() / voice.file)});
    return list;
}

bool zipvoice_model_present(const WexhollowTTSOptions& options) {
    // model.json is listed as a dependency but not needed to speak.
    return std::all_of(kZipVoiceFiles.begin(), kZipVoiceFiles.end() - 1,
                       [&](const char* key) { return has_tts_asset(options, key); });
}

std::vector<TtsVoiceInfo> list_zipvoice_voices(const WexhollowTTSOptions& options) {
    // ZipVoice has no voice files. Each of the 15 built-in clips is listed, and all are found or
    // all are missing together with the model.
    const bool present = zipvoice_model_present(options);
    uint64_t count = 0;
    const BuiltinVoicePrompt* rows = builtin_voice_prompts(&count);
    std::vector<TtsVoiceInfo> list;
    for (uint64_t i = 0; i < count; ++i) list.push_back({rows[i].id, present});
    return list;
}

std::vector<TtsVoiceInfo> list_piper_voices(const PiperTTSOptions& options) {
    WexhollowG2POptions g2p = options.g2p;
    if (g2p.g2p_root.empty()) g2p.g2p_root = fs::current_path().string();
    // Absolute paths stay as given, and relative ones go under the root.
    auto under_root = [&g2p](const fs::path& p) { return p.is_absolute() ? p : fs::path(g2p.g2p_root) / p; };
    // An explicit model path gives exactly one entry, its stem. It is found when the file exists,
    // when a voice by that stem exists in its folder, or when a non-empty "piper/onnx" buffer
    // exists.
    if (!options.onnx_path.empty()) {
        const fs::path model = under_root(options.onnx_path);
        const std::string stem = piper_voice_stem(model.filename().string());
        auto asset = options.files.find("piper/onnx");
        const bool in_memory =
            asset != options.files.end() && asset->second.memory_data && asset->second.memory_size > 0;
        return {{stem, is_regular_file_checked(model) || has_piper_voice(model.parent_path(), stem) || in_memory}};
    }
    const std::string key = piper_language_key(options.language);
    // These language keys list no Piper voices at all.
    if (key == "ja" || key == "jp" || key == "ja_jp") return {};
    const PiperLanguage language = resolve_piper_language(options.language, g2p);
    // A voices_dir option overrides the default folder, <root>/<voice folder key>/piper-voices.
    const fs::path folder = !options.voices_dir.empty()
                                ? under_root(options.voices_dir)
                                : fs::path(g2p.g2p_root) / language.voice_folder_key / "piper-voices";
    // The map merges catalogue ids with stems found on disk, drops duplicates and yields them
    // sorted by id. A scanned stem is always found, even if the catalogue check said missing.
    std::map<std::string, bool> found;
    for (const std::string& id : piper_catalogue_voices(language.voice_folder_key))
        found[id] = has_piper_voice(folder, id);
    for (const std::string& stem : scan_piper_voices(folder)) found[stem] = true;
    std::vector<TtsVoiceInfo> list;
    for (const auto& [id, present] : found) list.push_back({id, present});
    return list;
}

bool resolve_piper_voice_files(std::string_view language, const WexhollowG2POptions& g2p,
                               std::vector<std::string>& model_files, std::string& config_file,
                               std::string_view voice) {
    // Any exception becomes false. A failure while resolving the language or the stem leaves both
    // outputs untouched, since model_files is cleared only after those steps.
    try {
        const PiperLanguage resolved = resolve_piper_language(language, g2p);
        std::string name = trim_ascii_whitespace(voice);
        // No voice given means the language's default voice.
        if (name.empty()) name = resolved.default_voice;
        const std::string stem = piper_voice_stem(name);
        const std::string prefix = resolved.voice_folder_key + "/piper-voices/";
        model_files.clear();
        for (const std::string& file : piper_model_candidates(stem)) model_files.push_back(prefix + file);
        // For example, folder key k and stem s give model files under k/piper-voices/ and the
        // config k/piper-voices/s.onnx.json.
        config_file = prefix + stem + ".onnx.json";
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<std::string> piper_dependency_files(std::string_view language, const WexhollowTTSOptions& options) {
    // A registered "piper/onnx" key, even one without a path or buffer, short-circuits to the two
    // fixed keys whatever the language.
    if (options.files.count("piper/onnx")) return {"piper/onnx", "piper/onnx.json"};
    WexhollowG2POptions g2p = options.g2p_options;
    if (g2p.g2p_root.empty()) g2p.g2p_root = fs::current_path();
    std::vector<std::string> model_files;
    std::string config_file;
    // A resolution failure gives no dependencies rather than an error.
    if (!resolve_piper_voice_files(language, g2p, model_files, config_file, options.voice)) return {};
    model_files.push_back(config_file);
    // The config file comes last, after the model candidates.
    return model_files;
}

std::vector<std::string> tts_dependency_files(std::string_view language, const WexhollowTTSOptions& options) {
    std::string engine;
    const WexhollowTTSOptions copy = listing_options(options, engine);
    if (!known_engine(engine)) return {};
    // ZipVoice lists all five files, model.json included, although the presence checks skip it.
    if (engine == "zipvoice") return {kZipVoiceFiles.begin(), kZipVoiceFiles.end()};
    if (engine == "kavrel") return kavrel_dependency_files(copy.voice);
    const std::string key = normalize_tts_language(language);
    // Kokoro is chosen when named, or under auto when it supports the language. Every other case,
    // piper named or auto without Kokoro, falls to Piper.
    if (engine == "kokoro" || (engine == "auto" && kokoro_supports_language(key, copy.g2p_options)))
        return kokoro_dependency_files(key, copy);
    return piper_dependency_files(key, copy);
}

std::vector<std::string> tts_dependency_files(std::string_view language) {
    return tts_dependency_files(language, WexhollowTTSOptions{});
}

std::vector<std::string> tts_dependency_files() {
    std::vector<std::string> all;
    // Each supported tag's keys are appended in order, skipping any already seen, so first-seen
    // order is kept.
    for (const std::string& tag : supported_g2p_language_tags())
        for (std::string& key : tts_dependency_files(tag))
            if (std::find(all.begin(), all.end(), key) == all.end()) all.push_back(std::move(key));
    return all;
}

std::vector<TtsVoiceInfo> list_tts_voices(std::string_view language, const WexhollowTTSOptions& options) {
    std::string engine;
    WexhollowTTSOptions copy = listing_options(options, engine);
    std::vector<TtsVoiceInfo> list;
    if (!known_engine(engine)) return list;
    if (engine == "zipvoice") {
        append_prefixed(list, list_zipvoice_voices(copy), "zipvoice_");
        return list;
    }
    if (engine == "kavrel") {
        append_prefixed(list, list_kavrel_voices(copy), "kavrel_");
        return list;
    }
    const std::string key = normalize_tts_language(language);
    // Checked before the branches but used only under auto.
    const bool kokoro = kokoro_supports_language(key, copy.g2p_options);
    if (engine == "kokoro") {
        append_prefixed(list, list_kokoro_voices(key, copy), "kokoro_");
        return list;
    }
    if (engine == "piper") {
        append_prefixed(list, list_piper_voices(make_piper_options(language, copy)), "piper_");
        return list;
    }
    copy.voice.clear();
    if (kokoro) append_prefixed(list, list_kokoro_voices(key, copy), "kokoro_");
    // Piper is always listed under auto, even when Kokoro also serves the language.
    append_prefixed(list, list_piper_voices(make_piper_options(language, copy)), "piper_");
    // ZipVoice and Kavrel join only for keys of two or more characters starting with "en", such as
    // "en_us" but not "de".
    if (key.size() > 1 && key.compare(0, 2, "en") == 0) {
        append_prefixed(list, list_zipvoice_voices(copy), "zipvoice_");
        append_prefixed(list, list_kavrel_voices(copy), "kavrel_");
    }
    // Sorting by the prefixed id groups the result by engine first, then by voice.
    std::sort(list.begin(), list.end(), [](const TtsVoiceInfo& a, const TtsVoiceInfo& b) { return a.id < b.id; });
    return list;
}

}  // namespace wexhollow_tts
