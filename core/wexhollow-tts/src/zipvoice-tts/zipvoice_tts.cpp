/*
 * Builds and runs the ZipVoice speech engine. The Impl constructor reads the token table and the
 * optional model.json, then opens the text_encoder, fm_decoder and vocoder sessions. It then
 * builds the grapheme-to-phoneme converter and turns the reference voice into scaled mel features
 * and tokens. Assets come from in-memory entries of the files map when given, otherwise from files
 * under the g2p root, and bytes cached while loading are dropped after use. ZipVoiceTTS converts
 * text or IPA to tokens through Impl and passes them to Impl::synthesize_tokens with its stored
 * speed, normalization and volume.
 */
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_tts.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "ort-utils/ort_model_paths.hpp"
#include "ort-utils/ort_utils.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/ipa_adaptation.hpp"
#include "wexhollow-tts/src/piper-tts/piper_voice_files.hpp"
#include "wexhollow-tts/src/speed_check.hpp"
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_audio.hpp"
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_features.hpp"
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_files.hpp"
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_ops.hpp"
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_tts_impl.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;

// Sample rate that every reference prompt is converted to before trimming and feature extraction.
constexpr int32_t kZipVoiceRate = 24000;

// True only for a regular file. A missing path gives false, while any other status error is thrown
// as filesystem_error, so a permission or I/O problem is not mistaken for absence.
bool is_model_file(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec && status.type() != fs::file_type::not_found) throw fs::filesystem_error("status", path, ec);
    return status.type() == fs::file_type::regular;
}

// An entry counts as in memory only with a non-null buffer of at least one byte; an entry with
// only a path falls through to file reading.
bool given_in_memory(const wexhollow::FileInformation& file) { return file.memory_data && file.memory_size > 0; }

// The entry's path, else the key, under the root when relative.
fs::path asset_path(const wexhollow::FileInformationMap& files, const std::string& key, const std::string& root) {
    const auto entry = files.find(key);
    fs::path path = entry != files.end() && !entry->second.path.empty() ? entry->second.path : fs::path(key);
    // An absolute path is used unchanged; for example, the key zipvoice/tokens.txt with root /data
    // becomes /data/zipvoice/tokens.txt.
    if (path.is_relative() && !root.empty()) path = fs::path(root) / path;
    return path;
}

// A positive finite shift keeps every time of the schedule a number.
void check_t_shift(float shift) {
    // Written as !(shift > 0) so that NaN, which fails every comparison, is rejected too. With
    // shift > 0, the schedule's denominator (shift - 1) * u + 1 stays between shift and 1 for u in
    // [0, 1].
    if (!(shift > 0.0f) || !std::isfinite(shift))
        throw std::runtime_error("ZipVoiceTTS: t_shift must be a positive finite number");
}

}  // namespace

// ---- tables and small helpers

const BuiltinVoicePrompt* find_builtin_voice(std::string_view id) {
    uint64_t count = 0;
    const BuiltinVoicePrompt* rows = builtin_voice_prompts(&count);
    // Linear scan; if two rows share an id, the first one wins.
    for (uint64_t i = 0; i < count; ++i)
        if (id == rows[i].id) return &rows[i];
    return nullptr;
}

std::vector<float> builtin_voice_samples(const BuiltinVoicePrompt& row) {
    std::vector<float> samples(row.sample_count);
    // Each stored integer is multiplied by 2^-15, so 16384 becomes 0.5 and -32768 becomes -1.0.
    for (uint32_t i = 0; i < row.sample_count; ++i) samples[i] = static_cast<float>(row.samples[i]) * 0x1p-15f;
    return samples;
}

std::vector<float> zipvoice_time_steps(int32_t steps, float shift) {
    // Zero or negative steps give an empty schedule rather than the single time 0.
    if (steps < 1) return {};
    std::vector<float> times(static_cast<size_t>(steps) + 1);
    for (int32_t i = 0; i <= steps; ++i) {
        const float u = static_cast<float>(i) / static_cast<float>(steps);
        // Warps the even grid u = i / steps while keeping t(0) = 0 and t(1) = 1. With steps 2 and
        // shift 0.5 the times are 0, 1/3 and 1, so a shift below 1 packs the steps toward 0.
        times[static_cast<size_t>(i)] = (u * shift) / ((shift - 1.0f) * u + 1.0f);
    }
    return times;
}

// ---- construction

ZipVoiceTTS::Impl::Impl(ZipVoiceTTSOptions& options)
    : env(ORT_LOGGING_LEVEL_WARNING, "wexhollow_zipvoice"), memory_info(Ort::MemoryInfo::cpu(OrtArenaAllocator)) {
    // Options are checked before any asset is read, so a bad speed or shift fails without touching
    // files or sessions.
    check_speed(options.speed, "ZipVoiceTTS");
    check_t_shift(options.t_shift);
    t_shift = options.t_shift;
    feat_scale = options.feat_scale;
    target_rms = options.target_rms;
    seed = options.seed;
    // Defaults depend on distill: 8 steps and guidance 3.0 when distilled, otherwise 16 steps and
    // guidance 1.0. A num_step below 1 and a negative guidance each pick their default.
    num_step = options.num_step >= 1 ? options.num_step : (options.distill ? 8 : 16);
    guidance_scale = options.guidance_scale >= 0.0f ? options.guidance_scale : (options.distill ? 3.0f : 1.0f);
    g2p_options = options.g2p;
    // Relative asset paths resolve under this root, which is the current directory when none is
    // given.
    if (g2p_options.g2p_root.empty()) g2p_options.g2p_root = fs::current_path().string();
    files = options.files;
    ort_providers = options.ort_providers;
    coreml_cache_dir = options.coreml_cache_dir;
    const std::string dialect = zipvoice_g2p_dialect(options.language);
    ipa_language = "en_us";

    // An empty or unparsable table stops construction.
    const std::vector<uint8_t> token_bytes = read_asset("zipvoice/tokens.txt");
    token_ids = read_zipvoice_tokens(
        std::string_view(reinterpret_cast<const char*>(token_bytes.data()), token_bytes.size()));
    if (token_ids.empty()) throw std::runtime_error("ZipVoiceTTS: empty or invalid tokens.txt");
    // The token strings also form the phoneme set that ipa_tokens fits IPA to.
    for (const auto& [token, id] : token_ids) phoneme_set.insert(token);

    int64_t dim = 100;
    const std::string config_key = "zipvoice/model.json";
    // model.json is optional and is read only when the map has an entry for it or the file exists
    // under the root. A runtime_error while reading, filesystem_error included, leaves the default
    // 100, but any other value read is rejected below.
    if (files.count(config_key) || is_model_file(fs::path(g2p_options.g2p_root) / config_key)) {
        try {
            const std::vector<uint8_t> bytes = read_asset(config_key);
            dim = read_zipvoice_feat_dim(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } catch (const std::runtime_error&) {
            dim = 100;  // an unreadable configuration keeps the default
        }
    }
    if (dim != 100) throw std::runtime_error("ZipVoiceTTS: unsupported feat_dim (expected 100)");
    feat_dim = 100;

    // Only the decoder is opened with the custom operators; all three sessions must exist before
    // the signature checks that follow.
    text_encoder = open_session("zipvoice/text_encoder.ort", false);
    fm_decoder = open_session("zipvoice/fm_decoder.ort", true);
    vocoder = open_session("zipvoice/vocoder.ort", false);
    text_encoder_inputs = text_encoder.input_names();
    text_encoder_outputs = text_encoder.output_names();
    fm_decoder_inputs = fm_decoder.input_names();
    fm_decoder_outputs = fm_decoder.output_names();
    vocoder_inputs = vocoder.input_names();
    vocoder_outputs = vocoder.output_names();
    // Input counts are minimums (4 for the text encoder, 5 for the decoder), so graphs with extra
    // inputs pass this check.
    if (text_encoder_inputs.size() < 4 || fm_decoder_inputs.size() < 5 || vocoder_inputs.empty())
        throw std::runtime_error("ZipVoiceTTS: unexpected ONNX input signature");
    // Only the first output of each graph is read.
    if (text_encoder_outputs.empty() || fm_decoder_outputs.empty() || vocoder_outputs.empty())
        throw std::runtime_error("ZipVoiceTTS: unexpected ONNX output signature");

    // The converter must be built before prepare_reference, which tokenizes the transcript through
    // it and also uses target_rms and feat_scale set above.
    g2p = std::make_unique<WexhollowG2P>(dialect, g2p_options);
    prepare_reference(options);
}

ZipVoiceTTS::Impl::~Impl() {
    // Drops bytes that load() cached from paths; caller-supplied buffers stay with their owner,
    // since clear() ignores entries without cached bytes.
    for (auto& [key, file] : files) file.clear();
}

std::vector<uint8_t> ZipVoiceTTS::Impl::read_asset(const std::string& key) {
    const auto entry = files.find(key);
    if (entry != files.end() && given_in_memory(entry->second)) {
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        entry->second.load(&data, &size);
        // The bytes are copied before clear(), which would otherwise free the cached vector that
        // data points into.
        std::vector<uint8_t> bytes(data, data + size);
        entry->second.clear();
        return bytes;
    }
    const fs::path path = asset_path(files, key, g2p_options.g2p_root);
    // Checked first so that a missing file gives a message naming the resolved path.
    if (!is_model_file(path)) throw std::runtime_error("ZipVoiceTTS: missing asset " + path.string());
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("ZipVoiceTTS: cannot open " + path.string());
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Ort::Session ZipVoiceTTS::Impl::open_session(const std::string& key, bool with_custom_ops) {
    Ort::SessionOptions options = wexhollow::make_session_options(ort_providers, coreml_cache_dir, 0, 0);
    if (wexhollow::ort_single_thread_requested()) {
        // When single-threaded running is requested, intra-op thread spinning is turned off as
        // well.
        options.add_config_entry("session.intra_op.allow_spinning", "0");
        wexhollow::ort_maybe_force_single_thread(&wexhollow::ort_api(), options);
    }
    const auto create = [&](const Ort::SessionOptions& with) -> Ort::Session {
        const auto entry = files.find(key);
        if (entry != files.end() && given_in_memory(entry->second)) {
            const uint8_t* data = nullptr;
            uint64_t size = 0;
            entry->second.load(&data, &size);
            // A buffer longer than 7 bytes must carry ORTM at offsets 4 to 7 or it is refused;
            // shorter buffers skip this check.
            if (size > 7 && std::memcmp(data + 4, "ORTM", 4) != 0)
                throw std::runtime_error(wexhollow::ort_format_only_message("ZipVoice model supplied as " + key) +
                                         " The supplied bytes are not an ORT model.");
            Ort::Session session(env, data, static_cast<size_t>(size), with);
            // Cached bytes are released only after the session has been created from them.
            entry->second.clear();
            return session;
        }
        const fs::path path = asset_path(files, key, g2p_options.g2p_root);
        wexhollow::reject_onnx_model_path(path, "ZipVoice model file");
        if (!is_model_file(path)) throw std::runtime_error("ZipVoiceTTS: missing model file " + path.string());
        return Ort::Session(env, path, with);
    };
    // The decoder's session is created through create_zipvoice_session, which receives the options
    // and this creator; the other two call the creator directly.
    return with_custom_ops ? create_zipvoice_session(options, create) : create(options);
}

void ZipVoiceTTS::Impl::prepare_reference(const ZipVoiceTTSOptions& options) {
    std::vector<float> samples;
    int32_t rate = options.clone_sample_rate;
    std::string transcript = options.clone_transcript;
    // A built-in voice id takes precedence: its samples, rate and transcript replace the
    // clone_pcm, clone_sample_rate and clone_transcript options.
    if (!options.voice.empty()) {
        const BuiltinVoicePrompt* row = find_builtin_voice(options.voice);
        if (!row) throw std::runtime_error("ZipVoiceTTS: unknown built-in voice '" + options.voice + "'");
        samples = builtin_voice_samples(*row);
        rate = static_cast<int32_t>(row->sample_rate);
        transcript = row->transcript;
    } else {
        samples = options.clone_pcm;
    }
    if (samples.empty())
        throw std::runtime_error("ZipVoiceTTS: no reference voice supplied (set a built-in voice id or clone PCM)");
    // The resampler divides by the rate.
    if (rate < 1) throw std::runtime_error("ZipVoiceTTS: clone_sample_rate must be positive");
    // A one-sample prompt skips resampling.
    if (rate != kZipVoiceRate && samples.size() >= 2) samples = resample_aligned(samples, rate, kZipVoiceRate);
    samples = trim_silence(samples, kZipVoiceRate, 200);
    double sum = 0.0;
    for (float s : samples) sum += static_cast<double>(s) * s;
    // prompt_rms is measured after trimming and before any gain, summed in double; a prompt
    // emptied by trimming gives 0.
    prompt_rms = samples.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
    // Only quiet prompts are raised: an RMS of 0.05 with a target of 0.1 gives a gain of 2. A
    // prompt at or above the target, or a silent one, is left as is.
    if (prompt_rms > 0.0f && prompt_rms < target_rms) {
        const float gain = target_rms / prompt_rms;
        for (float& s : samples) s *= gain;
    }
    const MelSpectrogramExtractor extractor;
    int32_t frames = 0;
    // frames receives the frame count, and the features are then scaled by feat_scale; for
    // example, 0.1 turns 12.0 into 1.2.
    prompt_features = extractor.compute(samples, &frames);
    prompt_frames = frames;
    for (float& f : prompt_features) f *= feat_scale;
    // The transcript's tokens are kept beside the prompt features; an empty transcript gives no
    // tokens.
    prompt_tokens = text_tokens(transcript);
}

// ---- tokens

std::vector<int64_t> ZipVoiceTTS::Impl::text_tokens(std::string_view text) const {
    return ipa_tokens(g2p->text_to_ipa(text));
}

std::vector<int64_t> ZipVoiceTTS::Impl::ipa_tokens(std::string_view ipa) const {
    const std::string trimmed = trim_ascii_whitespace(ipa);
    // Whitespace-only input yields no tokens before any adaptation runs.
    if (trimmed.empty()) return {};
    const std::string adapted = ipa_adaptation::adapt_ipa_for_voice(trimmed, ipa_language);
    const std::string fitted = ipa_adaptation::fit_ipa_to_phoneme_set(adapted, phoneme_set, true);
    std::vector<int64_t> ids;
    // Each UTF-8 character is looked up whole. Characters still missing from the table after
    // fitting are dropped silently, so the result can be shorter than the IPA, or empty.
    for (const std::string& c : utf8_chars(fitted))
        if (const auto it = token_ids.find(c); it != token_ids.end()) ids.push_back(it->second);
    return ids;
}

int64_t ZipVoiceTTS::Impl::word_gap() const {
    const auto it = token_ids.find(" ");
    // A negative id in the table is treated the same as a missing entry.
    return it == token_ids.end() || it->second < 0 ? -1 : it->second;
}

// ---- the engine

ZipVoiceTTS::ZipVoiceTTS(ZipVoiceTTSOptions options) : EngineSettings("ZipVoiceTTS", false) {
    // Impl receives this by-value copy of the options by reference; if Impl throws, the engine is
    // not constructed.
    impl_ = std::make_unique<Impl>(options);
    speed_ = options.speed;
    normalize_audio_ = options.normalize_audio;
    output_volume_ = options.output_volume;
}

// impl_ stays null, so every synthesize call returns an empty vector.
ZipVoiceTTS::ZipVoiceTTS() : EngineSettings("ZipVoiceTTS", false) {}

ZipVoiceTTS::~ZipVoiceTTS() = default;

std::vector<float> ZipVoiceTTS::synthesize(std::string_view text) {
    if (!impl_) return {};
    // Text is turned into IPA by the g2p converter, then into tokens, all inside Impl.
    return synthesize_tokens(impl_->text_tokens(text));
}

std::vector<float> ZipVoiceTTS::synthesize_phonemes(std::string_view ipa) {
    if (!impl_) return {};
    return synthesize_tokens(impl_->ipa_tokens(ipa));
}

std::vector<float> ZipVoiceTTS::synthesize_tokens(const std::vector<int64_t>& tokens) {
    if (!impl_) return {};
    // Speed, normalization and volume come from this object's stored fields, not from Impl.
    return impl_->synthesize_tokens(tokens, speed_, normalize_audio_, output_volume_);
}

}  // namespace wexhollow_tts
