#include "wexhollow-tts/src/wexhollow-tts/kokoro_catalog.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "wexhollow-tts/src/utf8_text.hpp"
#include "wexhollow-tts/src/wexhollow_g2p.hpp"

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

}  // namespace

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
    if (default_kokoro_voice(key)) return true;
    const std::string dialect = normalize_dialect_id(key);
    return !dialect.empty() && dialect_is_spanish(dialect, options.spanish_narrow_obstruents);
}

float kokoro_voice_gain(std::string_view voice_id) {
    const auto row = std::lower_bound(kVoiceLevels.begin(), kVoiceLevels.end(), voice_id,
                                      [](const VoiceLevel& v, std::string_view id) { return v.id < id; });
    if (row != kVoiceLevels.end() && row->id == voice_id && row->level > 0.0f) return 0.95f / row->level;
    const float median = median_level();
    return median > 0.0f ? 0.95f / median : 1.0f;
}

}  // namespace wexhollow_tts
