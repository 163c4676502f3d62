/*
 * Turns a vocoder engine name into one of four engines and builds the option records for the
 * Piper, ZipVoice and Kavrel engines from a single WexhollowTTSOptions. A name goes through
 * normalize_vocoder_engine before choose_tts_engine, because choose_tts_engine compares exact
 * lower-case strings. For "auto", the pick depends on whether the Kokoro catalog accepts the
 * language. Each make_*_options function copies the shared fields and the file map into a fresh
 * record and returns it, leaving the caller's options unchanged.
 */
#include "wexhollow-tts/src/wexhollow-tts/engine_options.hpp"

#include <cstring>
#include <stdexcept>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/wexhollow-tts/kokoro_catalog.hpp"

namespace wexhollow_tts {
namespace {

// The path registered under the key when it is not empty.
std::filesystem::path registered_path(const wexhollow::FileInformationMap& files, const std::string& key) {
    // A missing key gives an empty path, and the callers read an empty path as "not registered".
    const auto found = files.find(key);
    return found == files.end() ? std::filesystem::path() : found->second.path;
}

}  // namespace

const char* tts_engine_name(TtsEngine engine) {
    switch (engine) {
        case TtsEngine::kokoro: return "kokoro";
        case TtsEngine::piper: return "piper";
        case TtsEngine::zipvoice: return "zipvoice";
        case TtsEngine::kavrel: return "kavrel";
    }
    // This is reached only for a value outside the four enumerators, and then the name is empty.
    return "";
}

// For example, " Kokoro\t" becomes "kokoro" and "   " becomes "auto". Only A-Z are folded, so any
// non-ASCII bytes pass through unchanged.
std::string normalize_vocoder_engine(std::string_view name) {
    std::string folded = trim_ascii_whitespace(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded.empty() ? std::string("auto") : folded;
}

// The comparisons are exact and case-sensitive, so an unnormalised "Kokoro" reaches the throw.
// With "auto", a language Kokoro does not serve falls back to Piper.
TtsEngine choose_tts_engine(const std::string& name, std::string_view language, const WexhollowG2POptions& g2p) {
    if (name == "zipvoice") return TtsEngine::zipvoice;
    if (name == "kavrel") return TtsEngine::kavrel;
    if (name == "kokoro") return TtsEngine::kokoro;
    if (name == "piper") return TtsEngine::piper;
    if (name == "auto") return kokoro_supports_language(language, g2p) ? TtsEngine::kokoro : TtsEngine::piper;
    throw std::runtime_error("WexhollowTTS: vocoder_engine must be kokoro, piper, zipvoice, kavrel, or auto (got \"" +
                             name + "\")");
}

PiperTTSOptions make_piper_options(std::string_view language, const WexhollowTTSOptions& options) {
    PiperTTSOptions piper;
    piper.language = std::string(language);
    piper.onnx_path = registered_path(options.files, "piper/onnx");
    piper.onnx_json_path = registered_path(options.files, "piper/onnx.json");
    // The voice folders are consulted only when no single ONNX model is registered, and a
    // registered model makes them unnecessary. Their registered paths are joined to the G2P root
    // through join_g2p_root.
    if (piper.onnx_path.empty()) {
        if (auto dir = registered_path(options.files, "piper/voices"); !dir.empty())
            piper.voices_dir = join_g2p_root(options.g2p_options, dir);
        if (auto dir = registered_path(options.files, "piper/voices_json"); !dir.empty())
            piper.voices_json_dir = join_g2p_root(options.g2p_options, dir);
    }
    piper.voice = options.voice;
    piper.speed = options.speed;
    piper.g2p = options.g2p_options;
    piper.ort_providers = options.ort_providers;
    piper.coreml_cache_dir = options.coreml_cache_dir;
    piper.normalize_audio = options.normalize_audio;
    piper.output_volume = options.output_volume;
    piper.noise_scale = options.piper_noise_scale;
    piper.noise_w = options.piper_noise_w;
    piper.files = options.files;
    return piper;
}

ZipVoiceTTSOptions make_zipvoice_options(std::string_view language, const WexhollowTTSOptions& options) {
    ZipVoiceTTSOptions zip;
    zip.language = std::string(language);
    zip.speed = options.speed;
    zip.g2p = options.g2p_options;
    zip.ort_providers = options.ort_providers;
    zip.coreml_cache_dir = options.coreml_cache_dir;
    zip.normalize_audio = options.normalize_audio;
    zip.output_volume = options.output_volume;
    zip.distill = options.zipvoice_distill;
    zip.num_step = options.num_step;
    zip.guidance_scale = options.guidance_scale;
    zip.t_shift = options.t_shift;
    zip.clone_sample_rate = options.clone_sample_rate;
    zip.clone_transcript = options.clone_transcript;
    zip.files = options.files;
    zip.voice = options.voice;
    // A clone clip given as a caller buffer becomes the reference PCM. A clip that is registered
    // only by path, or that has no memory data, leaves clone_pcm empty.
    if (const auto clip = options.files.find("zipvoice/clone_audio"); clip != options.files.end()) {
        const wexhollow::FileInformation& entry = clip->second;
        // At least four bytes are needed to hold one float. Any trailing bytes past a whole float
        // are dropped: a 10-byte buffer yields 2 samples and copies 8 bytes.
        if (entry.memory_data && entry.memory_size > 3) {
            // Copied bytewise: the caller's buffer need not be aligned for floats.
            zip.clone_pcm.resize(entry.memory_size / sizeof(float));
            std::memcpy(zip.clone_pcm.data(), entry.memory_data, zip.clone_pcm.size() * sizeof(float));
        }
    }
    return zip;
}

KavrelTTSOptions make_kavrel_options(std::string_view language, const WexhollowTTSOptions& options) {
    KavrelTTSOptions kavrel;
    kavrel.language = std::string(language);
    kavrel.speed = options.speed;
    // An unset duration_delta keeps the default value that KavrelTTSOptions already holds.
    if (options.duration_delta) kavrel.duration_delta = *options.duration_delta;
    kavrel.g2p = options.g2p_options;
    kavrel.ort_providers = options.ort_providers;
    kavrel.coreml_cache_dir = options.coreml_cache_dir;
    kavrel.normalize_audio = options.normalize_audio;
    kavrel.output_volume = options.output_volume;
    kavrel.temperature = options.temperature;
    kavrel.seed = options.seed;
    kavrel.normalize_text = options.normalize_text;
    kavrel.files = options.files;
    kavrel.voice = options.voice;
    return kavrel;
}

}  // namespace wexhollow_tts
