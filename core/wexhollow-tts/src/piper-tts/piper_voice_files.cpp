/*
 * Resolves language tags to default Piper voices, finds voice files on disk, reads a voice's JSON
 * config and maps IPA text to the model's phoneme ids. A tag goes through piper_language_key and
 * resolve_piper_language to a voice folder key; that key picks the catalogue list, and a voice
 * stem picks the files, the config path and the output gain. map_phonemes_to_ids turns G2P output
 * into the padded id sequence the model reads, and resampled_count with resample_aligned move
 * audio between sample rates so that the first and last samples line up.
 */
#include "wexhollow-tts/src/piper-tts/piper_voice_files.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <system_error>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/g2p/wexhollow_g2p.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Built once on first call; each row gives several lookup keys the same three values, and emplace
// keeps the first row when two rows share a key.
const std::unordered_map<std::string, PiperLanguage>& default_voices() {
    static const std::unordered_map<std::string, PiperLanguage> table = [] {
        struct Row {
            std::vector<std::string> keys;
            PiperLanguage language;
        };
        const std::vector<Row> rows = {
            {{"en_us", "en"}, {"en_us", "en_us", "en_US-lessac-medium.onnx"}},
            {{"en_gb"}, {"en_gb", "en_gb", "en_GB-cori-medium.onnx"}},
            {{"es", "es_mx"}, {"es-MX", "es_mx", "es_MX-ald-medium.onnx"}},
            {{"es_es"}, {"es-ES", "es_es", "es_ES-davefx-medium.onnx"}},
            {{"es_ar"}, {"es-AR", "es_ar", "es_AR-daniela-high.onnx"}},
            {{"fr"}, {"fr-FR", "fr", "fr_FR-siwis-medium.onnx"}},
            {{"hi"}, {"hi", "hi", "hi_IN-pratham-medium.onnx"}},
            {{"it"}, {"it-IT", "it", "it_IT-paola-medium.onnx"}},
            {{"pt_br", "pt"}, {"pt_br", "pt_br", "pt_BR-cadu-medium.onnx"}},
            {{"pt_pt"}, {"pt_pt", "pt_pt", "pt_PT-tug\u00e3o-medium.onnx"}},
            {{"zh", "zh_hans", "zh_cn", "zt"}, {"zh", "zh_hans", "zh_CN-huayan-medium.onnx"}},
            {{"ar_msa", "ar"}, {"ar", "ar_msa", "ar_JO-kareem-medium.onnx"}},
            {{"de"}, {"de-DE", "de", "de_DE-thorsten-medium.onnx"}},
            {{"nl"}, {"nl-NL", "nl", "nl_NL-mls-medium.onnx"}},
            {{"ru"}, {"ru-RU", "ru", "ru_RU-denis-medium.onnx"}},
            {{"tr"}, {"tr-TR", "tr", "tr_TR-dfki-medium.onnx"}},
            {{"uk"}, {"uk-UA", "uk", "uk_UA-ukrainian_tts-medium.onnx"}},
            {{"vi"}, {"vi-VN", "vi", "vi_VN-vais1000-medium.onnx"}},
            {{"ko", "ko_kr", "korean"}, {"ko", "ko", "ko_KR-melotts-medium.onnx"}},
        };
        std::unordered_map<std::string, PiperLanguage> map;
        for (const Row& row : rows)
            for (const std::string& key : row.keys) map.emplace(key, row.language);
        return map;
    }();
    return table;
}

// Region-qualified keys that resolve_piper_language tries only after a direct lookup in
// default_voices misses; each target must itself be a default_voices key.
const std::unordered_map<std::string, std::string>& language_aliases() {
    static const std::unordered_map<std::string, std::string> table = {
        {"de_de", "de"}, {"fr_fr", "fr"}, {"hi_in", "hi"}, {"it_it", "it"}, {"nl_nl", "nl"},
        {"ru_ru", "ru"}, {"vi_vn", "vi"}, {"uk_ua", "uk"}, {"tr_tr", "tr"},
    };
    return table;
}

// Comparing sizes first keeps substr from running past the start when the suffix is the longer
// string.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The file type; absence is no error, any other failure throws "status".
fs::file_type file_type_at(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A missing path still sets ec, so not_found is let through and returned as the type, letting
    // callers treat absence as a plain false.
    if (ec && status.type() != fs::file_type::not_found) throw fs::filesystem_error("status", path, ec);
    return status.type();
}

bool is_file_at(const fs::path& path) { return file_type_at(path) == fs::file_type::regular; }

// A stage counts as present with either its model and weights pair or a single .ort file of the
// same stem.
bool stage_present(const fs::path& folder, const std::string& stage) {
    return (is_file_at(folder / (stage + ".model.ort")) && is_file_at(folder / (stage + ".weights.ort"))) ||
           is_file_at(folder / (stage + ".ort"));
}

// A JSON number (or boolean) as a whole number of type T, cut toward zero; a
// fractional value whose cut lies outside T is refused.
template <typename T>
T whole_number(const json& value, const std::string& field, std::string_view where) {
    // Truncation cuts toward zero: 3.9 gives 3 and -2.7 gives -2. The upper bound is the negated
    // minimum, for int32 2147483648, and is exclusive, so 2147483648.5 cuts to a value outside
    // int32 and is refused; NaN fails both comparisons and is refused too.
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        if (!(d >= static_cast<double>(std::numeric_limits<T>::min()) &&
              d < -static_cast<double>(std::numeric_limits<T>::min())))
            throw std::runtime_error("PiperTTS: " + field + " out of range in " + std::string(where));
        return static_cast<T>(d);
    }
    // Unsigned JSON values are checked only against the top of T, since they cannot lie below its
    // minimum.
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        throw std::runtime_error("PiperTTS: " + field + " out of range in " + std::string(where));
    if (value.is_number_integer() && !value.is_number_unsigned() &&
        (value.get<int64_t>() < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
         value.get<int64_t>() > static_cast<int64_t>(std::numeric_limits<T>::max())))
        throw std::runtime_error("PiperTTS: " + field + " out of range in " + std::string(where));
    return value.get<T>();  // booleans as 0 and 1; other types raise the type error
}

void read_config(const json& root, std::string_view where, const std::string& missing_message,
                 PiperVoiceConfig& config) {
    // The config is refused outright without an object-valued phoneme_id_map; every other field is
    // optional.
    if (!root.is_object() || !root.contains("phoneme_id_map") || !root["phoneme_id_map"].is_object())
        throw std::runtime_error(missing_message);
    // Everything is read into a local first, so a throw anywhere leaves the caller's config
    // unchanged; missing fields keep the PiperVoiceConfig defaults.
    PiperVoiceConfig read;
    for (const auto& [key, value] : root["phoneme_id_map"].items()) {
        // The key is created before the array test, so a non-array value still enters the map,
        // with no ids.
        std::vector<int64_t>& ids = read.phoneme_id_map[key];
        if (!value.is_array()) continue;
        for (const json& element : value) {
            if (!element.is_number())
                throw json::type_error::create(302, std::string("type must be number, but is ") + element.type_name(),
                                               &element);
            ids.push_back(whole_number<int64_t>(element, "phoneme_id_map", where));
        }
    }
    if (root.contains("audio") && root["audio"].is_object() && root["audio"].contains("sample_rate")) {
        read.sample_rate = whole_number<int32_t>(root["audio"]["sample_rate"], "sample_rate", where);
        // A rate below 1 would divide by zero on the resampling grid.
        if (read.sample_rate <= 0)
            throw std::runtime_error("PiperTTS: sample_rate must be positive in " + std::string(where));
    }
    if (root.contains("inference") && root["inference"].is_object()) {
        const json& inference = root["inference"];
        // get<float> throws on a non-number, so a malformed inference value aborts the whole read.
        if (inference.contains("noise_scale")) read.noise_scale = inference["noise_scale"].get<float>();
        if (inference.contains("length_scale")) read.length_scale = inference["length_scale"].get<float>();
        if (inference.contains("noise_w")) read.noise_w = inference["noise_w"].get<float>();
    }
    if (root.contains("num_speakers"))
        read.num_speakers = whole_number<int32_t>(root["num_speakers"], "num_speakers", where);
    config = std::move(read);
}

bool is_whitespace_codepoint(uint32_t cp) {
    // In ASCII only space and tab through carriage return count; code points beyond U+10FFFF are
    // never whitespace.
    if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
    if (cp > 0x10FFFF) return false;
    const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
    // Any Unicode space, line or paragraph separator counts as a word gap, so no-break and wide
    // spaces split words like a plain space.
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}

}  // namespace

// Trims, lowercases ASCII letters and turns spaces and hyphens into underscores, so " en-US "
// becomes "en_us"; other bytes pass through unchanged.
std::string piper_language_key(std::string_view tag) {
    std::string key = trim_ascii_whitespace(tag);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == ' ' || c == '-') c = '_';
    }
    return key;
}

PiperLanguage resolve_piper_language(std::string_view tag, const WexhollowG2POptions& g2p) {
    const std::string key = piper_language_key(tag);
    // Japanese tags are refused before any table lookup with a pointer to the other engine, rather
    // than falling through to the generic unsupported-key error.
    if (key == "ja" || key == "jp" || key == "ja_jp")
        throw std::runtime_error(
            "PiperTTS: Japanese is not available as a Piper ONNX bundle here; use WexhollowTTS (Kokoro).");
    // Spanish is decided on the dialect id rather than the key: a dialect beginning "es-es" gets
    // the Spain voice, "es-ar" the Argentine one, and any other Spanish dialect the Mexican one,
    // each keeping the dialect itself as the first value.
    const std::string dialect = normalize_dialect_id(tag);
    if (!dialect.empty() && dialect_is_spanish(dialect, g2p.spanish_narrow_obstruents)) {
        if (dialect.size() >= 5 && dialect.compare(0, 5, "es-es") == 0)
            return {dialect, "es_es", "es_ES-davefx-medium.onnx"};
        if (dialect == "es-ar") return {dialect, "es_ar", "es_AR-daniela-high.onnx"};
        return {dialect, "es_mx", "es_MX-ald-medium.onnx"};
    }
    const auto& table = default_voices();
    // Direct keys are tried before aliases, so a key present in both tables always takes the
    // direct row.
    if (auto it = table.find(key); it != table.end()) return it->second;
    if (auto alias = language_aliases().find(key); alias != language_aliases().end())
        if (auto it = table.find(alias->second); it != table.end()) return it->second;
    throw std::runtime_error("PiperTTS: unsupported --lang key \"" + std::string(tag) + "\"");
}

std::string piper_ipa_language(std::string_view tag, std::string_view voice_folder_key) {
    // For the three Spanish folders the folder key replaces the tag, so the IPA dialect follows
    // the voice that was picked rather than the tag the caller gave.
    if (voice_folder_key == "es_es" || voice_folder_key == "es_mx" || voice_folder_key == "es_ar")
        return std::string(voice_folder_key);
    return piper_language_key(tag);
}

std::string piper_voice_stem(std::string_view name) {
    std::string stem = trim_ascii_whitespace(name);
    // Strips the first matching suffix in list order and stops, so ".weights.ort" must come before
    // ".ort" or "x.weights.ort" would leave "x.weights". The strict size test keeps a name that is
    // only a suffix unchanged.
    auto strip_first = [&stem](std::initializer_list<std::string_view> suffixes) {
        for (std::string_view suffix : suffixes)
            if (stem.size() > suffix.size() && ends_with(stem, suffix)) {
                stem.resize(stem.size() - suffix.size());
                return;
            }
    };
    strip_first({".weights.ort", ".model.ort", ".onnx", ".ort"});
    // The second pass removes the stage name, so "v.upstream.model.ort" gives "v.upstream" and
    // then "v", and every file of a split voice shares one stem.
    strip_first({".upstream", ".generator"});
    return stem;
}

fs::path find_piper_model_file(const fs::path& folder, std::string_view stem) {
    const std::string s(stem);
    // A model and weights pair is preferred over a single .ort file; the path returned is the
    // .model.ort one, and an empty path means neither form exists.
    if (is_file_at(folder / (s + ".model.ort")) && is_file_at(folder / (s + ".weights.ort")))
        return folder / (s + ".model.ort");
    if (is_file_at(folder / (s + ".ort"))) return folder / (s + ".ort");
    return {};
}

bool has_piper_split_pair(const fs::path& folder, std::string_view stem) {
    const std::string s(stem);
    return stage_present(folder, s + ".upstream") && stage_present(folder, s + ".generator");
}

// Either a full upstream and generator pair or one whole-model file makes a voice; one stage alone
// is not enough.
bool has_piper_voice(const fs::path& folder, std::string_view stem) {
    return has_piper_split_pair(folder, stem) || !find_piper_model_file(folder, stem).empty();
}

std::vector<std::string> scan_piper_voices(const fs::path& folder) {
    // A missing path or a non-directory gives an empty list, but a directory that cannot be
    // iterated throws from directory_iterator.
    if (file_type_at(folder) != fs::file_type::directory) return {};
    std::set<std::string> stems;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        const std::string stem = piper_voice_stem(name);
        // A name with no known suffix comes back unchanged from piper_voice_stem and is skipped,
        // so stray files never become voices.
        if (stem == name) continue;
        // The set merges the several files of one voice into a single stem and returns the stems
        // in sorted order.
        if (has_piper_voice(folder, stem)) stems.insert(stem);
    }
    return {stems.begin(), stems.end()};
}

std::vector<std::string> piper_model_candidates(std::string_view stem) {
    const std::string s(stem);
    std::vector<std::string> names;
    // Names come out upstream first, then generator: one stem named here has a single .ort per
    // stage, giving two names, while every other stem has a model and weights pair per stage,
    // giving four.
    for (const char* stage : {".upstream", ".generator"}) {
        if (s == "en_US-saikat") {
            names.push_back(s + stage + ".ort");
        } else {
            names.push_back(s + stage + ".model.ort");
            names.push_back(s + stage + ".weights.ort");
        }
    }
    return names;
}

const std::unordered_map<std::string, std::vector<std::string>>& piper_voice_names() {
    // Keyed by voice folder key, the second value of a resolve_piper_language row, not by the raw
    // tag.
    static const std::unordered_map<std::string, std::vector<std::string>> catalogue = {
        {"ar_msa", {"ar_JO-kareem-low", "ar_JO-kareem-medium"}},
        {"de",
         {"de_DE-eva_k-x_low", "de_DE-karlsson-low", "de_DE-kerstin-low", "de_DE-mls-medium", "de_DE-pavoque-low",
          "de_DE-ramona-low", "de_DE-thorsten-high", "de_DE-thorsten-low", "de_DE-thorsten-medium",
          "de_DE-thorsten_emotional-medium"}},
        {"en_gb",
         {"en_GB-alan-low", "en_GB-alan-medium", "en_GB-alba-medium", "en_GB-aru-medium", "en_GB-cori-high",
          "en_GB-cori-medium", "en_GB-jenny_dioco-medium", "en_GB-northern_english_male-medium",
          "en_GB-semaine-medium", "en_GB-southern_english_female-low", "en_GB-vctk-medium"}},
        {"en_us",
         {"en_US-amy-low", "en_US-amy-medium", "en_US-arctic-medium", "en_US-bryce-medium", "en_US-danny-low",
          "en_US-hfc_female-medium", "en_US-hfc_male-medium", "en_US-joe-medium", "en_US-john-medium",
          "en_US-kathleen-low", "en_US-kristin-medium", "en_US-kusal-medium", "en_US-l2arctic-medium",
          "en_US-lessac-high", "en_US-lessac-low", "en_US-lessac-medium", "en_US-libritts-high",
          "en_US-libritts_r-medium", "en_US-ljspeech-high", "en_US-ljspeech-medium", "en_US-norman-medium",
          "en_US-reza_ibrahim-medium", "en_US-ryan-high", "en_US-ryan-low", "en_US-ryan-medium", "en_US-saikat",
          "en_US-sam-medium"}},
        {"es_ar", {"es_AR-daniela-high"}},
        {"es_es",
         {"es_ES-carlfm-x_low", "es_ES-davefx-medium", "es_ES-mls_10246-low", "es_ES-mls_9972-low",
          "es_ES-sharvard-medium"}},
        {"es_mx", {"es_MX-ald-medium", "es_MX-claude-high"}},
        {"fr",
         {"fr_FR-gilles-low", "fr_FR-mls-medium", "fr_FR-mls_1840-low", "fr_FR-siwis-low", "fr_FR-siwis-medium",
          "fr_FR-tom-medium", "fr_FR-upmc-medium"}},
        {"hi", {"hi_IN-pratham-medium", "hi_IN-priyamvada-medium"}},
        {"it", {"it_IT-paola-medium", "it_IT-riccardo-x_low"}},
        {"ko", {"ko_KR-melotts-medium"}},
        {"nl",
         {"nl_BE-nathalie-medium", "nl_BE-nathalie-x_low", "nl_BE-rdh-medium", "nl_BE-rdh-x_low", "nl_NL-mls-medium",
          "nl_NL-mls_5809-low", "nl_NL-mls_7432-low", "nl_NL-pim-medium", "nl_NL-ronnie-medium"}},
        {"pt_br", {"pt_BR-cadu-medium", "pt_BR-edresson-low", "pt_BR-faber-medium", "pt_BR-jeff-medium"}},
        {"pt_pt", {"pt_PT-tug\u00e3o-medium"}},
        {"ru", {"ru_RU-denis-medium", "ru_RU-dmitri-medium", "ru_RU-irina-medium", "ru_RU-ruslan-medium"}},
        {"tr", {"tr_TR-dfki-medium", "tr_TR-fahrettin-medium", "tr_TR-fettah-medium"}},
        {"uk", {"uk_UA-lada-x_low", "uk_UA-ukrainian_tts-medium"}},
        {"vi", {"vi_VN-25hours_single-low", "vi_VN-vais1000-medium", "vi_VN-vivos-x_low"}},
        {"zh_hans", {"zh_CN-huayan-medium", "zh_CN-huayan-x_low"}},
    };
    return catalogue;
}

const std::vector<std::string>& piper_catalogue_voices(std::string_view voice_folder_key) {
    // A static empty list lets an unknown key still return a reference that stays valid after the
    // call.
    static const std::vector<std::string> none;
    const auto& catalogue = piper_voice_names();
    auto it = catalogue.find(std::string(voice_folder_key));
    return it == catalogue.end() ? none : it->second;
}

const PiperVoicePeak* piper_voice_peaks(size_t& count) {
    // piper_voice_gain binary-searches these rows, so they must stay in ascending byte order of
    // stem; a row out of order can make lookups of its neighbours miss.
    static constexpr PiperVoicePeak rows[] = {
    {"ar_JO-kareem-low", 0.4567f},
    {"ar_JO-kareem-medium", 0.4734f},
    {"de_DE-eva_k-x_low", 0.8115f},
    {"de_DE-karlsson-low", 0.3154f},
    {"de_DE-kerstin-low", 0.6395f},
    {"de_DE-mls-medium", 0.3007f},
    {"de_DE-pavoque-low", 0.1573f},
    {"de_DE-ramona-low", 0.3036f},
    {"de_DE-thorsten-high", 0.4097f},
    {"de_DE-thorsten-low", 0.4023f},
    {"de_DE-thorsten-medium", 0.4072f},
    {"de_DE-thorsten_emotional-medium", 0.5693f},
    {"en_GB-alan-low", 0.8649f},
    {"en_GB-alan-medium", 0.8820f},
    {"en_GB-alba-medium", 0.4095f},
    {"en_GB-aru-medium", 0.1121f},
    {"en_GB-cori-high", 0.3005f},
    {"en_GB-cori-medium", 0.3014f},
    {"en_GB-jenny_dioco-medium", 0.3074f},
    {"en_GB-northern_english_male-medium", 0.8416f},
    {"en_GB-semaine-medium", 0.2864f},
    {"en_GB-southern_english_female-low", 0.7527f},
    {"en_GB-vctk-medium", 0.4770f},
    {"en_US-amy-low", 0.7031f},
    {"en_US-amy-medium", 0.7056f},
    {"en_US-arctic-medium", 0.6195f},
    {"en_US-bryce-medium", 0.5224f},
    {"en_US-danny-low", 0.4355f},
    {"en_US-hfc_female-medium", 0.3117f},
    {"en_US-hfc_male-medium", 0.4160f},
    {"en_US-joe-medium", 0.6359f},
    {"en_US-john-medium", 0.3351f},
    {"en_US-kathleen-low", 0.2012f},
    {"en_US-kristin-medium", 0.4591f},
    {"en_US-kusal-medium", 0.6878f},
    {"en_US-l2arctic-medium", 0.6148f},
    {"en_US-lessac-high", 0.6993f},
    {"en_US-lessac-low", 0.6369f},
    {"en_US-lessac-medium", 0.6771f},
    {"en_US-libritts-high", 0.5446f},
    {"en_US-libritts_r-medium", 0.7455f},
    {"en_US-ljspeech-high", 0.5786f},
    {"en_US-ljspeech-medium", 0.4898f},
    {"en_US-norman-medium", 0.4750f},
    {"en_US-reza_ibrahim-medium", 0.7417f},
    {"en_US-ryan-high", 0.5728f},
    {"en_US-ryan-low", 0.5676f},
    {"en_US-ryan-medium", 0.5976f},
    {"en_US-saikat", 0.5316f},
    {"en_US-sam-medium", 0.7680f},
    {"es_MX-ald-medium", 0.7987f},
    {"es_MX-claude-high", 0.5227f},
    {"fr_FR-gilles-low", 0.3029f},
    {"fr_FR-mls-medium", 0.3806f},
    {"fr_FR-mls_1840-low", 0.6331f},
    {"fr_FR-siwis-low", 0.5576f},
    {"fr_FR-siwis-medium", 0.5398f},
    {"fr_FR-tom-medium", 0.3134f},
    {"fr_FR-upmc-medium", 0.3748f},
    {"hi_IN-pratham-medium", 0.7773f},
    {"hi_IN-priyamvada-medium", 0.8135f},
    {"it_IT-paola-medium", 0.7424f},
    {"it_IT-riccardo-x_low", 0.4096f},
    {"ko_KR-melotts-medium", 0.6812f},
    {"nl_BE-nathalie-medium", 0.2372f},
    {"nl_BE-nathalie-x_low", 0.2697f},
    {"nl_BE-rdh-medium", 0.4235f},
    {"nl_BE-rdh-x_low", 0.3943f},
    {"nl_NL-mls-medium", 0.3368f},
    {"nl_NL-mls_5809-low", 0.4512f},
    {"nl_NL-mls_7432-low", 0.1679f},
    {"nl_NL-pim-medium", 0.7556f},
    {"nl_NL-ronnie-medium", 0.4563f},
    {"pt_BR-cadu-medium", 0.6000f},
    {"pt_BR-edresson-low", 0.1828f},
    {"pt_BR-faber-medium", 0.5696f},
    {"pt_BR-jeff-medium", 0.6234f},
    {"pt_PT-tugão-medium", 0.8467f},
    {"ru_RU-denis-medium", 0.6647f},
    {"ru_RU-dmitri-medium", 0.4490f},
    {"ru_RU-irina-medium", 0.5175f},
    {"ru_RU-ruslan-medium", 0.5204f},
    {"tr_TR-dfki-medium", 0.2465f},
    {"tr_TR-fahrettin-medium", 0.9997f},
    {"tr_TR-fettah-medium", 0.5429f},
    {"uk_UA-lada-x_low", 0.4520f},
    {"uk_UA-ukrainian_tts-medium", 0.4215f},
    {"vi_VN-25hours_single-low", 0.6289f},
    {"vi_VN-vais1000-medium", 0.6009f},
    {"vi_VN-vivos-x_low", 0.5381f},
    {"zh_CN-huayan-medium", 0.5904f},
    {"zh_CN-huayan-x_low", 0.6268f},
    };
    // The count is taken from the array itself, so adding a row needs no other change.
    count = std::size(rows);
    return rows;
}

float piper_voice_gain(std::string_view stem) {
    size_t count = 0;
    const PiperVoicePeak* rows = piper_voice_peaks(count);
    const PiperVoicePeak* end = rows + count;
    // The comparator orders by plain string_view comparison, the same byte order the rows are
    // sorted in.
    const PiperVoicePeak* row = std::lower_bound(
        rows, end, stem, [](const PiperVoicePeak& r, std::string_view s) { return std::string_view(r.stem) < s; });
    // An unknown stem, or a row whose peak is not positive, takes the fallback peak, which also
    // keeps the division off zero.
    const float peak = (row != end && std::string_view(row->stem) == stem && row->peak > 0.0f) ? row->peak : 0.5316f;
    // The gain scales the stored peak to 0.95: a peak of 0.4 gives 2.375, and the fallback gives
    // about 1.787.
    return 0.95f / peak;
}

fs::path piper_config_path(const fs::path& model_path, const fs::path& voices_json_dir) {
    // With a JSON folder the config is the model's whole file name plus ".json": "a/v.onnx" gives
    // "dir/v.onnx.json". Otherwise the last extension is replaced, so "a/v.ort" gives
    // "a/v.onnx.json" and "a/v.model.ort" gives "a/v.model.onnx.json".
    if (!voices_json_dir.empty()) return voices_json_dir / (model_path.filename().string() + ".json");
    fs::path path = model_path;
    path.replace_extension(".onnx.json");
    return path;
}

void parse_piper_config(const fs::path& path, PiperVoiceConfig& config) {
    std::ifstream in(path);
    // A file that cannot be opened throws with its path; a syntax error in the JSON throws from
    // the parser instead.
    if (!in) throw std::runtime_error("PiperTTS: cannot open config " + path.string());
    json root;
    in >> root;  // one value; whatever follows it is not read
    read_config(root, path.string(), "PiperTTS: phoneme_id_map missing in " + path.string(), config);
}

void parse_piper_config(const uint8_t* data, size_t size, std::string_view name, PiperVoiceConfig& config) {
    // Unlike the stream overload, parse takes the whole buffer, so content after the first value
    // fails the parse.
    const json root = json::parse(data, data + size);
    read_config(root, name, "PiperTTS: phoneme_id_map missing in piper config (" + std::string(name) + ")", config);
}

void append_phoneme_ids(const PiperPhonemeIdMap& map, const std::string& key, std::vector<int64_t>& ids) {
    auto it = map.find(key);
    // A symbol missing from the map adds nothing, so a voice without a pad or boundary id simply
    // goes without it.
    if (it != map.end()) ids.insert(ids.end(), it->second.begin(), it->second.end());
}

std::vector<int64_t> map_phonemes_to_ids(std::string_view ipa, const PiperPhonemeIdMap& map) {
    static const std::string c_cedilla = "\u00e7";
    static const std::string combining_c = "c\u0367";
    std::string text(ipa);
    // Each c followed by the combining mark is rewritten as one ç before lookup; pos moves past
    // the inserted text so the search never rescans it.
    for (size_t pos = text.find(combining_c); pos != std::string::npos; pos = text.find(combining_c, pos)) {
        text.replace(pos, combining_c.size(), c_cedilla);
        pos += c_cedilla.size();
    }
    std::vector<int64_t> ids;
    // Every sequence opens with the start symbol and a pad and ends with the end symbol. With
    // every symbol mapped, "ab c" gives ^ _ a _ b _ space _ c _ $.
    append_phoneme_ids(map, "^", ids);
    append_phoneme_ids(map, "_", ids);
    for (const std::string& ch : utf8_chars(text)) {
        uint32_t cp = 0;
        size_t len = 0;
        // A word gap is a symbol like the others, with its pad: the voices were
        // trained so, and without the pad a listener loses words.
        if (utf8_decode(ch, 0, cp, len) && len == ch.size() && is_whitespace_codepoint(cp)) {
            append_phoneme_ids(map, " ", ids);
            append_phoneme_ids(map, "_", ids);
            continue;
        }
        auto it = map.find(ch);
        // A character the voice has no id for is dropped together with its pad, so unknown symbols
        // leave no gap in the ids.
        if (it == map.end()) continue;
        ids.insert(ids.end(), it->second.begin(), it->second.end());
        append_phoneme_ids(map, "_", ids);
    }
    append_phoneme_ids(map, "$", ids);
    return ids;
}

int64_t resampled_count(int64_t n, int32_t source_rate, int32_t target_rate) {
    // Zero or negative counts and equal rates come back unchanged.
    if (n <= 0 || source_rate == target_rate) return n;
    const double d = static_cast<double>(n - 1) / source_rate;
    // The span from first to last sample is kept in seconds, so 22051 samples at 22050 Hz (exactly
    // 1 s) become 24001 at 24000 Hz. The floor of 2 makes a single sample come back as two.
    return std::max<int64_t>(std::llround(target_rate * d) + 1, 2);
}

std::vector<float> resample_aligned(const std::vector<float>& samples, int32_t source_rate, int32_t target_rate) {
    // An empty input is returned as is; resampled_count would give 0 and count - 1 below would be
    // negative.
    if (source_rate == target_rate || samples.empty()) return samples;
    const size_t n = samples.size();
    const double d = static_cast<double>(n - 1) / source_rate;
    const int64_t count = resampled_count(static_cast<int64_t>(n), source_rate, target_rate);
    std::vector<float> out(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        // Position p is i × (n - 1) / (count - 1) in source samples, so output 0 reads sample 0
        // and the last output reads sample n - 1. For 22051 samples resampled to 24001, output
        // 12000 lands exactly on source 11025.
        const double p = ((static_cast<double>(i) * d) / static_cast<double>(count - 1)) * source_rate;
        const double k = std::floor(p);
        const double f = p - k;
        const size_t lo = std::min(static_cast<size_t>(k), n - 1);
        // Both indices are clamped to the last sample, so the final position and a one-sample
        // input read in bounds with fraction 0.
        const size_t hi = std::min(lo + 1, n - 1);
        out[static_cast<size_t>(i)] =
            static_cast<float>(static_cast<double>(samples[lo]) * (1.0 - f) + static_cast<double>(samples[hi]) * f);
    }
    return out;
}

}  // namespace wexhollow_tts
