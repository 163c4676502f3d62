/*
 * Maps language tags and voice ids onto Kokoro's nine language rows, each identified by a letter,
 * a default voice and an optional G2P dialect. resolve_kokoro_language picks a row from the tag,
 * then from a Spanish dialect, then from the voice's prefix, and adjust_kokoro_language_for_voice
 * swaps between the two English rows. Voice availability is checked first against the caller's
 * file map (a memory buffer or a registered path) and then against a voices folder.
 * select_voice_id, list_kokoro_voices and kokoro_dependency_files all build on that check, and the
 * last two first derive the folder and root through listing_context. Lookup tables are
 * function-local statics built on first use.
 */
#include "wexhollow-tts/src/wexhollow-tts/kokoro_catalog.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-utils/regular_file.hpp"
#include "wexhollow-tts/src/g2p/wexhollow_g2p.hpp"
#include "wexhollow-utils/log_line.hpp"

namespace wexhollow_tts {
namespace {

struct VoiceLevel {
    std::string_view id;
    float level;
};

// Sorted by id in byte order; each level is what the gain maps to 0.95.
constexpr std::array<VoiceLevel, 51> kVoiceLevels{{
    {"af_alloy", 0.802f},     {"af_aoede", 0.9307f},     {"af_bella", 0.7094f},    {"af_heart", 0.7047f},
    {"af_jessica", 0.8545f},  {"af_kore", 0.7214f},      {"af_nicole", 0.7588f},   {"af_nova", 0.4052f},
    {"af_river", 0.837f},     {"af_sarah", 0.8983f},     {"af_sky", 0.6065f},      {"am_adam", 1.0f},
    {"am_echo", 0.6935f},     {"am_eric", 0.5456f},      {"am_fenrir", 1.0f},      {"am_liam", 0.7088f},
    {"am_michael", 0.7481f},  {"am_onyx", 0.7951f},      {"am_puck", 1.0f},        {"am_santa", 0.7471f},
    {"bf_alice", 0.816f},     {"bf_emma", 0.7148f},      {"bf_isabella", 1.0f},    {"bf_lily", 0.6856f},
    {"bm_daniel", 0.7159f},   {"bm_fable", 0.7932f},     {"bm_george", 0.563f},    {"bm_lewis", 0.743f},
    {"ef_dora", 0.782f},      {"em_alex", 0.6905f},      {"em_santa", 0.6921f},    {"hf_alpha", 1.0f},
    {"hf_beta", 0.9907f},     {"hm_omega", 1.0f},        {"hm_psi", 1.0f},         {"jf_alpha", 0.5523f},
    {"jf_gongitsune", 0.6508f}, {"jf_nezumi", 0.6708f},  {"jf_tebukuro", 0.6508f}, {"jm_kumo", 1.0f},
    {"pf_dora", 0.7563f},     {"pm_alex", 0.6892f},      {"pm_santa", 0.6625f},    {"zf_xiaobei", 0.8001f},
    {"zf_xiaoni", 0.8224f},   {"zf_xiaoxiao", 1.0f},     {"zf_xiaoyi", 0.5833f},   {"zm_yunjian", 0.7668f},
    {"zm_yunxi", 0.916f},     {"zm_yunxia", 0.7421f},    {"zm_yunyang", 1.0f},
}};

// The 51 levels are copied and partially sorted so that index 25 holds the middle element, which
// has 25 levels on each side. The result is computed once and cached.
float median_level() {
    static const float median = [] {
        std::array<float, kVoiceLevels.size()> levels{};
        std::transform(kVoiceLevels.begin(), kVoiceLevels.end(), levels.begin(),
                       [](const VoiceLevel& v) { return v.level; });
        std::nth_element(levels.begin(), levels.begin() + 25, levels.end());
        return levels[25];
    }();
    return median;
}

// Several tags share one row, so "en" and "en_us" give the same letter, default voice and dialect.
// The keys are already in normalised form, so lookups must normalise the tag first.
const std::unordered_map<std::string, KokoroLanguage>& language_table() {
    static const auto table = [] {
        const KokoroLanguage en_us{'a', "af_heart", "en_us"}, en_gb{'b', "bf_emma", "en_gb"},
            es{'e', "ef_dora", "es-MX"}, fr{'f', "ff_siwis", "fr"}, hi{'h', "hf_alpha", "hi"},
            it{'i', "if_sara", "it"}, pt{'p', "pf_dora", "pt_br"}, ja{'j', "jf_alpha", "ja"},
            zh{'z', "zf_xiaobei", "zh"};
        return std::unordered_map<std::string, KokoroLanguage>{
            {"en_us", en_us}, {"en", en_us},      {"en_gb", en_gb}, {"es", es},      {"fr", fr},     {"hi", hi},
            {"hi_in", hi},    {"it", it},         {"pt_br", pt},    {"pt", pt},      {"ja", ja},     {"ja_jp", ja},
            {"jp", ja},       {"zh", zh},         {"zh_hans", zh},  {"zh_cn", zh},   {"zt", zh},
        };
    }();
    return table;
}

namespace fs = std::filesystem;

constexpr std::string_view kVoicePrefix = "kokoro/voices/";
constexpr std::string_view kVoiceSuffix = ".kokorovoice";

// For example, "af_heart" becomes "kokoro/voices/af_heart.kokorovoice", which is the key searched
// in the caller's file map.
std::string voice_key(std::string_view id) {
    return std::string(kVoicePrefix) + std::string(id) + std::string(kVoiceSuffix);
}

bool has_prefix(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

using wexhollow::is_regular_file_checked;

// The 'f' row allows only "ff_". Letters that have no row here accept every id in
// voice_matches_language.
const std::unordered_map<char, std::vector<std::string_view>>& voice_prefixes() {
    static const std::unordered_map<char, std::vector<std::string_view>> table{
        {'a', {"af_", "am_"}}, {'b', {"bf_", "bm_"}}, {'e', {"ef_", "em_"}}, {'f', {"ff_"}}, {'h', {"hf_", "hm_"}},
        {'i', {"if_", "im_"}}, {'p', {"pf_", "pm_"}}, {'j', {"jf_", "jm_"}}, {'z', {"zf_", "zm_"}},
    };
    return table;
}

// The root folder, the row and dialect, and the voices folder that a listing
// works with: the options' own, the root defaulting to the working folder.
struct ListingContext {
    WexhollowTTSOptions options;
    KokoroLanguage language{'a', "af_heart", "en_us"};
    std::string dialect;
    fs::path voices_dir;
};

ListingContext listing_context(const std::string& key, const WexhollowTTSOptions& options) {
    // The language set here is only a placeholder until resolve_kokoro_language runs, and that
    // call throws for a tag it cannot place.
    ListingContext context{options, {'a', "af_heart", "en_us"}, {}, {}};
    WexhollowG2POptions& g2p = context.options.g2p_options;
    // Only the copy is changed, so relative paths resolve against the working folder without
    // touching the caller's options.
    if (g2p.g2p_root.empty()) g2p.g2p_root = fs::current_path();
    resolve_kokoro_language(key, g2p, context.language, context.dialect, options.voice);
    adjust_kokoro_language_for_voice(options.voice, context.language, context.dialect);
    // The voices folder is "voices" beside the model file, so a relative model path is first made
    // absolute under the root. If no model is registered, the parent path is empty and the folder
    // becomes the relative path "voices".
    fs::path model = context.options.asset_path("kokoro/model.ort");
    if (!model.empty() && model.is_relative()) model = g2p.g2p_root / model;
    context.voices_dir = model.parent_path() / "voices";
    return context;
}

}  // namespace

// For example, " EN-us " becomes "en_us". Only ASCII space and "-" are rewritten, so a tab inside
// the tag stays as it is.
std::string normalize_tts_language(std::string_view language) {
    std::string key = trim_ascii_whitespace(language);
    for (char& c : key) {
        if (c == ' ' || c == '-') c = '_';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

std::optional<KokoroLanguage> default_kokoro_voice(std::string_view language) {
    const auto& table = language_table();
    const auto found = table.find(normalize_tts_language(language));
    if (found == table.end()) return std::nullopt;
    return found->second;
}

bool kokoro_supports_language(std::string_view language, const WexhollowG2POptions& options) {
    const std::string key = normalize_tts_language(language);
    // The key is already normalised, and normalising it again inside default_kokoro_voice leaves
    // it unchanged. Tags outside the table are accepted only if they name a Spanish dialect under
    // the options' obstruent setting.
    if (default_kokoro_voice(key)) return true;
    const std::string dialect = normalize_dialect_id(key);
    return !dialect.empty() && dialect_is_spanish(dialect, options.spanish_narrow_obstruents);
}

// lower_bound depends on kVoiceLevels being sorted by byte order, which is the same order as
// string_view's operator<.
float kokoro_voice_gain(std::string_view voice_id) {
    const auto row = std::lower_bound(kVoiceLevels.begin(), kVoiceLevels.end(), voice_id,
                                      [](const VoiceLevel& v, std::string_view id) { return v.id < id; });
    // For example, "am_adam" has level 1.0 and gets gain 0.95. An id with no row, such as
    // "ff_siwis", gets 0.95 over the median level instead. A zero level is never used as a
    // divisor.
    if (row != kVoiceLevels.end() && row->id == voice_id && row->level > 0.0f) return 0.95f / row->level;
    const float median = median_level();
    return median > 0.0f ? 0.95f / median : 1.0f;
}

}  // namespace wexhollow_tts

namespace wexhollow_tts {

const std::vector<std::string>& builtin_kokoro_voices() {
    static const std::vector<std::string> voices{
        "af_alloy",   "af_aoede",   "af_bella",    "af_heart",      "af_jessica", "af_kore",     "af_nicole",
        "af_nova",    "af_river",   "af_sarah",    "af_sky",        "am_adam",    "am_echo",     "am_eric",
        "am_fenrir",  "am_liam",    "am_michael",  "am_onyx",       "am_puck",    "am_santa",    "bf_alice",
        "bf_emma",    "bf_isabella", "bf_lily",    "bm_daniel",     "bm_fable",   "bm_george",   "bm_lewis",
        "ef_dora",    "em_alex",    "em_santa",    "ff_siwis",      "hf_alpha",   "hf_beta",     "hm_omega",
        "hm_psi",     "if_sara",    "im_nicola",   "jf_alpha",      "jf_gongitsune", "jf_nezumi", "jf_tebukuro",
        "jm_kumo",    "pf_dora",    "pm_alex",     "pm_santa",      "zf_xiaobei", "zf_xiaoni",   "zf_xiaoxiao",
        "zf_xiaoyi",  "zm_yunjian", "zm_yunxi",    "zm_yunxia",     "zm_yunyang",
    };
    return voices;
}

bool voice_matches_language(char letter, std::string_view voice_id) {
    const auto& table = voice_prefixes();
    const auto row = table.find(letter);
    // Because of this branch, a letter the table does not know filters out nothing.
    if (row == table.end()) return true;
    return std::any_of(row->second.begin(), row->second.end(),
                       [&](std::string_view prefix) { return has_prefix(voice_id, prefix); });
}

bool language_from_voice(std::string_view voice_id, KokoroLanguage& language, std::string& dialect) {
    const std::string voice = trim_ascii_whitespace(voice_id);
    if (voice.empty()) return false;
    // The order matters because the first match wins: any "af_" or "am_" voice resolves to en_us.
    // A voice whose prefix fits no row returns false.
    for (const char* key : {"en_us", "en_gb", "es", "fr", "hi", "it", "pt_br", "ja", "zh", "zh_hans"}) {
        const std::optional<KokoroLanguage> row = default_kokoro_voice(key);
        if (row && voice_matches_language(row->letter, voice)) {
            language = *row;
            dialect = row->dialect.value_or("");
            return true;
        }
    }
    return false;
}

void resolve_kokoro_language(const std::string& tag, const WexhollowG2POptions& options, KokoroLanguage& language,
                             std::string& dialect, std::string_view voice_id) {
    // Precedence is table row first, then Spanish dialect, then the voice's own language. The
    // voice is consulted only when the tag alone cannot be placed.
    if (const std::optional<KokoroLanguage> row = default_kokoro_voice(tag)) {
        language = *row;
        dialect = row->dialect.value_or("");
        return;
    }
    const std::string spanish = normalize_dialect_id(tag);
    if (!spanish.empty() && dialect_is_spanish(spanish, options.spanish_narrow_obstruents)) {
        // A Spanish dialect outside the table uses the Spanish letter and default voice but
        // carries its own normalised dialect instead of the row's.
        language = KokoroLanguage{'e', "ef_dora", std::nullopt};
        dialect = spanish;
        return;
    }
    if (language_from_voice(voice_id, language, dialect)) return;
    throw std::runtime_error("WexhollowTTS: unsupported --lang key \"" + tag + "\"");
}

void adjust_kokoro_language_for_voice(std::string_view voice_id, KokoroLanguage& language, std::string& dialect) {
    // Ids too short to hold a three-character prefix are left alone.
    if (voice_id.size() < 3) return;
    const char* other = nullptr;
    // For example, with letter 'a' and voice "bf_emma", the row becomes en_gb and the dialect
    // becomes that row's dialect. Other languages are never switched.
    if (language.letter == 'a' && (has_prefix(voice_id, "bf_") || has_prefix(voice_id, "bm_"))) other = "en_gb";
    if (language.letter == 'b' && (has_prefix(voice_id, "af_") || has_prefix(voice_id, "am_"))) other = "en_us";
    if (!other) return;
    language = *default_kokoro_voice(other);
    dialect = language.dialect.value_or("");
}

bool kokoro_voice_available(std::string_view voice_id, const fs::path& voices_dir,
                            const wexhollow::FileInformationMap* files, const fs::path& root) {
    // A file-map entry takes precedence over the voices folder. A non-empty buffer counts as
    // present without any file check.
    if (files) {
        const auto entry = files->find(voice_key(voice_id));
        if (entry != files->end()) {
            if (entry->second.memory_data && entry->second.memory_size > 0) return true;
            if (!entry->second.path.empty()) {
                const fs::path& path = entry->second.path;
                // A registered path gives the final answer even when it is missing, so the voices
                // folder is not checked for that id. A relative path is joined to the root only
                // when a root is given.
                return is_regular_file_checked(path.is_absolute() || root.empty() ? path : root / path);
            }
        }
    }
    // This point is reached with no file map, no entry, or an entry that has neither bytes nor a
    // path.
    return is_regular_file_checked(voices_dir / (std::string(voice_id) + std::string(kVoiceSuffix)));
}

void log_available_kokoro_voices(char letter, const fs::path& voices_dir, const wexhollow::FileInformationMap* files,
                                 const fs::path& root) {
    std::string kept;
    for (const std::string& id : builtin_kokoro_voices()) {
        if (!voice_matches_language(letter, id) || !kokoro_voice_available(id, voices_dir, files, root)) continue;
        if (!kept.empty()) kept += ", ";
        kept += id;
    }
    if (kept.empty()) kept = "(none)";
    [&] { WEXHOLLOW_LOG("  Available Kokoro voices for this language: %s", kept.c_str()); }();
}

std::string select_voice_id(char letter, std::string_view requested, const std::string& default_voice,
                            const fs::path& voices_dir, const wexhollow::FileInformationMap* files,
                            const WexhollowG2POptions& options) {
    const fs::path& root = options.g2p_root;
    const std::string wanted(requested);
    // A requested voice that is missing or has the wrong prefix is not returned at once. Two log
    // lines explain the failure, then the default is tried.
    if (!wanted.empty()) {
        const bool matches = voice_matches_language(letter, wanted);
        if (matches && kokoro_voice_available(wanted, voices_dir, files, root)) return wanted;
        if (matches)
            WEXHOLLOW_LOG("Requested Kokoro voice '%s' not found", wanted.c_str());
        else
            WEXHOLLOW_LOG("Requested Kokoro voice '%s' has wrong prefix for language '%c'", wanted.c_str(), letter);
        log_available_kokoro_voices(letter, voices_dir, files, root);
    }
    // For example, with letter 'a' and request "bf_emma", the prefix check fails, both lines are
    // logged, and "af_heart" is returned if it is installed.
    if (voice_matches_language(letter, default_voice) && kokoro_voice_available(default_voice, voices_dir, files, root))
        return default_voice;
    // The first installed built-in voice of the letter, in byte order, replaces a missing default.
    for (const std::string& id : builtin_kokoro_voices()) {
        if (!voice_matches_language(letter, id) || !kokoro_voice_available(id, voices_dir, files, root)) continue;
        if (id != default_voice)
            WEXHOLLOW_LOG("Default Kokoro voice '%s' not found; using '%s' instead", default_voice.c_str(), id.c_str());
        return id;
    }
    // When nothing of the letter is installed, an id is still returned so that later loading can
    // report the missing file. A requested voice with the right prefix is preferred over the
    // default.
    if (!wanted.empty() && voice_matches_language(letter, wanted)) return wanted;
    return default_voice;
}

std::vector<TtsVoiceInfo> list_kokoro_voices(const std::string& language, const WexhollowTTSOptions& options) {
    const ListingContext context = listing_context(language, options);
    const char letter = context.language.letter;
    const fs::path& root = context.options.g2p_options.g2p_root;
    const wexhollow::FileInformationMap* files = &context.options.files;
    // The std::map sorts the ids and removes duplicates. Built-in ids are added first, so a folder
    // file or a map key for the same id does not re-check availability.
    std::map<std::string, bool> voices;
    auto add = [&](const std::string& id) {
        if (voice_matches_language(letter, id) && !voices.count(id))
            voices[id] = kokoro_voice_available(id, context.voices_dir, files, root);
    };
    for (const std::string& id : builtin_kokoro_voices()) add(id);
    std::error_code ec;
    const fs::file_status folder = fs::status(context.voices_dir, ec);
    // A voices folder that is missing or is not a directory simply adds nothing. Any other status
    // failure is raised as the "status" filesystem error.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        throw fs::filesystem_error("status", context.voices_dir, ec);
    if (fs::is_directory(folder)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(context.voices_dir)) {
            if (fs::is_regular_file(entry.status()) && entry.path().extension() == kVoiceSuffix)
                add(entry.path().stem().string());
        }
    }
    for (const auto& [key, file] : *files) {
        // The strict length check excludes a key that has the prefix and suffix but an empty id
        // between them.
        if (key.size() > kVoicePrefix.size() + kVoiceSuffix.size() && has_prefix(key, kVoicePrefix) &&
            key.compare(key.size() - kVoiceSuffix.size(), kVoiceSuffix.size(), kVoiceSuffix) == 0)
            add(key.substr(kVoicePrefix.size(), key.size() - kVoicePrefix.size() - kVoiceSuffix.size()));
    }
    std::vector<TtsVoiceInfo> list;
    list.reserve(voices.size());
    for (const auto& [id, found] : voices) list.push_back({id, found});
    return list;
}

std::vector<std::string> kokoro_dependency_files(std::string_view language, const WexhollowTTSOptions& options) {
    // The tag is normalised here, unlike in list_kokoro_voices, which passes its tag on as given.
    const ListingContext context = listing_context(normalize_tts_language(language), options);
    const char letter = context.language.letter;
    std::string voice = trim_ascii_whitespace(options.voice);
    // A voice that fits the letter is kept without checking whether it is installed. Only an empty
    // voice or a wrong-prefix voice goes through select_voice_id, which receives the untrimmed
    // original.
    if (voice.empty() || !voice_matches_language(letter, voice))
        voice = select_voice_id(letter, options.voice, context.language.default_voice, context.voices_dir,
                                &context.options.files, context.options.g2p_options);
    return {"kokoro/prosody.model.ort", "kokoro/prosody.weights.ort", "kokoro/decoder.model.ort",
            "kokoro/decoder.weights.ort", "kokoro/config.json", voice_key(voice)};
}

// Only A-Z are lowered, and all other bytes, including UTF-8 sequences, are copied unchanged.
std::string ascii_lower_copy(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace wexhollow_tts
