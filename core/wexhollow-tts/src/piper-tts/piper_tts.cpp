/*
 * Runs a Piper voice on ONNX Runtime. Impl's constructor works out the voice folder and model path
 * and reads the voice's JSON config from a supplied asset or from disk. load_model then loads one
 * whole model (in memory, paired model and weights files, or a single file) or, first by
 * preference, an upstream and a generator stage. Text becomes IPA through the G2P, is fitted to
 * the voice's phoneme set and mapped to ids, and the model output is levelled and resampled to
 * 24000 Hz. With split stages, frame_count must come first: it runs the upstream once into
 * prepared. synthesize_slice then renders frame ranges from it until the next frame_count replaces
 * it.
 */
#include "wexhollow-tts/src/piper-tts/piper_tts.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "ort-utils/ort_model_paths.hpp"
#include "ort-utils/ort_utils.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/ipa_adaptation.hpp"
#include "wexhollow-tts/src/output_level.hpp"
#include "wexhollow-tts/src/piper-tts/piper_tts_impl.hpp"
#include "wexhollow-tts/src/speed_check.hpp"
#include "wexhollow-utils/log_line.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;

// A missing path is not an error and comes back as not_found. Any other status failure throws
// filesystem_error.
fs::file_type examine(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec && status.type() != fs::file_type::not_found) throw fs::filesystem_error("status", path, ec);
    return status.type();
}

bool is_file(const fs::path& path) { return examine(path) == fs::file_type::regular; }

// Relative paths resolve under g2p_root; absolute paths are kept as they are.
fs::path under_root(const WexhollowG2POptions& g2p, const fs::path& path) {
    return path.is_absolute() ? path : fs::path(g2p.g2p_root) / path;
}

Ort::SessionOptions session_options(const std::vector<std::string>& providers, const std::string& coreml_cache_dir) {
    Ort::SessionOptions options = wexhollow::make_session_options(providers, coreml_cache_dir, 0, 0);
    // Intra-op spinning is switched off only when a single thread is asked for.
    if (wexhollow::ort_single_thread_requested()) {
        options.add_config_entry("session.intra_op.allow_spinning", "0");
        wexhollow::ort_maybe_force_single_thread(&wexhollow::ort_api(), options);
    }
    return options;
}

template <typename T>
Ort::Value tensor_over(const Ort::MemoryInfo& memory, T* data, size_t count, const std::vector<int64_t>& shape,
                       ONNXTensorElementDataType type) {
    // The size given is in bytes: count elements times sizeof(T).
    return Ort::Value::tensor(memory, data, count * sizeof(T), shape.data(), shape.size(), type);
}

// The voice's inputs for one utterance (ids, their count, the scales and,
// for a voice of several speakers, the first speaker), over buffers that
// live as long as the feeds.
class VoiceFeeds {
public:
    // The ids are copied into ids_ so the input tensor points at a member. The names vector starts
    // in the same order as the first three values, and "sid" is appended with the speaker tensor.
    // Example: 5 ids give "input" shape {1, 5} and "input_lengths" {5}.
    VoiceFeeds(const Ort::MemoryInfo& memory, const std::vector<int64_t>& ids, const std::array<float, 3>& scales,
               bool with_speaker)
        : ids_(ids), length_(static_cast<int64_t>(ids.size())), scales_(scales) {
        values.push_back(
            tensor_over(memory, ids_.data(), ids_.size(), {1, length_}, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64));
        values.push_back(tensor_over(memory, &length_, 1, {1}, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64));
        values.push_back(tensor_over(memory, scales_.data(), 3, {3}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT));
        if (with_speaker) {
            values.push_back(tensor_over(memory, &speaker_, 1, {1}, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64));
            names.push_back("sid");
        }
    }
    // The tensors point at this object's own members, so copying is deleted. Declaring that
    // suppresses the implicit move as well, so a VoiceFeeds never leaves the buffers its tensors
    // read.
    VoiceFeeds(const VoiceFeeds&) = delete;
    VoiceFeeds& operator=(const VoiceFeeds&) = delete;

    std::vector<Ort::Value> values;
    std::vector<const char*> names = {"input", "input_lengths", "scales"};

private:
    std::vector<int64_t> ids_;
    int64_t length_;
    std::array<float, 3> scales_;
    int64_t speaker_ = 0;
};

// Copies element_count floats out of the value. Callers check the element type before treating it
// as float.
std::vector<float> float_elements(const Ort::Value& value) {
    const float* data = static_cast<const float*>(value.mutable_data());
    const size_t count = value.element_count();
    return std::vector<float>(data, data + count);
}

// Dimensions below 1, such as the dynamic -1 or a 0, count as 1; an empty shape counts as one
// element.
size_t element_count_of(const std::vector<int64_t>& shape) {
    size_t count = 1;
    for (int64_t d : shape) count *= static_cast<size_t>(std::max<int64_t>(d, 1));
    return count;
}

}  // namespace

// ---- construction and voice choice

PiperTTS::Impl::Impl(PiperTTSOptions& options)
    : env(ORT_LOGGING_LEVEL_WARNING, "piper_tts"), memory_info(Ort::MemoryInfo::cpu(OrtArenaAllocator)) {
    g2p_options = options.g2p;
    ort_providers = options.ort_providers;
    coreml_cache_dir = options.coreml_cache_dir;
    noise_scale_override = options.noise_scale;
    noise_w_override = options.noise_w;
    // Only assets whose key begins with "piper/" are kept; rfind at position 0 is a prefix test.
    for (const auto& [key, file] : options.files)
        if (key.rfind("piper/", 0) == 0) assets.emplace(key, file);
    // An empty root becomes the working directory, so every relative path below resolves there.
    if (g2p_options.g2p_root.empty()) g2p_options.g2p_root = fs::current_path().string();
    if (!options.onnx_json_path.empty()) config_path = under_root(g2p_options, options.onnx_json_path);
    if (!options.voices_json_dir.empty()) voices_json_dir = under_root(g2p_options, options.voices_json_dir);
    explicit_model = !options.onnx_path.empty();
    const PiperLanguage language = resolve_piper_language(options.language, g2p_options);
    g2p_dialect = language.g2p_dialect;
    voice_folder_key = language.voice_folder_key;
    default_voice = language.default_voice;
    ipa_language = piper_ipa_language(options.language, voice_folder_key);
    // An explicit model fixes the voices folder to its own directory, and no voice is picked.
    if (explicit_model) {
        model_path = under_root(g2p_options, options.onnx_path);
        voices_dir = model_path.parent_path();
    } else if (!options.voices_dir.empty()) {
        voices_dir = under_root(g2p_options, options.voices_dir);
    } else {
        // Default layout: <g2p_root>/<voice_folder_key>/piper-voices.
        voices_dir = fs::path(g2p_options.g2p_root) / voice_folder_key / "piper-voices";
    }
    requested_voice = options.voice;
    if (!explicit_model) model_path = pick_onnx_path(requested_voice, default_voice);
    // The model is loaded before the G2P is built, so a model failure throws before any G2P work.
    load_model();
    g2p = std::make_unique<WexhollowG2P>(g2p_dialect, g2p_options);
}

PiperTTS::Impl::~Impl() {
    for (auto& [key, file] : assets) file.clear();
}

fs::path PiperTTS::Impl::pick_onnx_path(std::string_view requested, std::string_view fallback) const {
    // Lookup order: the requested voice, then the language's fallback voice, then the first stem
    // the scan returns. The list of available voices is logged only when a voice was asked for.
    // Throws when the folder is missing or holds no voice at all.
    if (examine(voices_dir) != fs::file_type::directory)
        throw std::runtime_error("PiperTTS: voices_dir is not a directory: " + voices_dir.string());
    if (!requested.empty()) {
        const std::string stem = piper_voice_stem(requested);
        if (has_piper_voice(voices_dir, stem)) return voices_dir / (stem + ".onnx");
        WEXHOLLOW_LOG("Requested Piper voice '%s' not found in '%s', falling back to '%s'",
                      std::string(requested).c_str(), voices_dir.string().c_str(), std::string(fallback).c_str());
    }
    const std::string fallback_stem = piper_voice_stem(fallback);
    if (has_piper_voice(voices_dir, fallback_stem)) return voices_dir / (fallback_stem + ".onnx");
    const std::vector<std::string> stems = scan_piper_voices(voices_dir);
    if (!requested.empty()) {
        std::string joined;
        for (const std::string& stem : stems) joined += (joined.empty() ? "" : ", ") + stem;
        WEXHOLLOW_LOG("  Available Piper voices: %s", stems.empty() ? "(none)" : joined.c_str());
    }
    if (stems.empty()) throw std::runtime_error("PiperTTS: no voice model files in " + voices_dir.string());
    return voices_dir / (stems.front() + ".onnx");
}

// ---- configuration and model files

void PiperTTS::Impl::read_config() {
    // A supplied "piper/onnx.json" asset takes priority over any file and is cleared once parsed.
    if (auto it = assets.find("piper/onnx.json"); it != assets.end()) {
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        it->second.load(&data, &size);
        parse_piper_config(data, static_cast<size_t>(size), "piper/onnx.json", config);
        it->second.clear();
    } else {
        const fs::path path = config_path.empty() ? piper_config_path(model_path, voices_json_dir) : config_path;
        if (!is_file(path)) throw std::runtime_error("PiperTTS: missing config " + path.string());
        parse_piper_config(path, config);
    }
    // Rebuilt from the id map's keys on every read, since fit_ipa_to_phoneme_set uses this set.
    phoneme_set.clear();
    for (const auto& [key, ids] : config.phoneme_id_map) phoneme_set.insert(key);
}

// The config is read first. Without a supplied model asset the order is: split stages, then
// <model>.model.ort with <model>.weights.ort, then whatever find_piper_model_file finds. Only the
// split path leaves has_single_model false.
void PiperTTS::Impl::load_model() {
    read_config();
    const Ort::SessionOptions options = session_options(ort_providers, coreml_cache_dir);
    paired_weights.clear();
    has_single_model = false;
    auto asset = assets.find("piper/onnx");
    if (asset == assets.end()) {
        if (load_split_voice(options)) {
            // Drops any whole-model session left from an earlier load, so only the split stages
            // remain.
            session.reset();
            return;
        }
        fs::path paired_model = model_path;
        paired_model.replace_extension(".model.ort");
        fs::path paired_weights_path = model_path;
        paired_weights_path.replace_extension(".weights.ort");
        if (is_file(paired_model) && is_file(paired_weights_path)) {
            paired_weights = wexhollow::load_split_weights_from_path(env, paired_weights_path, options);
            session = Ort::Session(env, paired_model, options);
            has_single_model = true;
            return;
        }
        const fs::path folder = model_path.parent_path();
        const fs::path file = find_piper_model_file(folder, piper_voice_stem(model_path.filename().string()));
        if (file.empty())
            throw std::runtime_error("PiperTTS: no ORT model for voice " + model_path.stem().string() + " in " +
                                     folder.string());
        session = Ort::Session(env, file, options);
    } else {
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        asset->second.load(&data, &size);
        // The tag check at bytes 4 to 7 applies only when more than 7 bytes were loaded.
        if (data && size > 7 && !std::equal(data + 4, data + 8, "ORTM"))
            throw std::runtime_error(wexhollow::ort_format_only_message("Piper voice supplied as piper/onnx") +
                                     " The supplied bytes are not an ORT model.");
        session = Ort::Session(env, data, static_cast<size_t>(size), options);
        asset->second.clear();
    }
    has_single_model = true;
}

// For stem "voice" and stage ".upstream" it tries voice.upstream.model.ort with
// voice.upstream.weights.ort, then voice.upstream.ort with no external weights. On false,
// stage_session and weights are left untouched.
bool PiperTTS::Impl::load_split_stage(const std::string& stage, const Ort::SessionOptions& options,
                                      Ort::Session& stage_session,
                                      std::vector<wexhollow::SplitWeightTensor>& weights) {
    const fs::path folder = model_path.parent_path();
    const std::string base = piper_voice_stem(model_path.filename().string()) + stage;
    const fs::path model_file = folder / (base + ".model.ort");
    const fs::path weights_file = folder / (base + ".weights.ort");
    if (is_file(model_file) && is_file(weights_file)) {
        weights = wexhollow::load_split_weights_from_path(env, weights_file, options);
        stage_session = Ort::Session(env, model_file, options);
        return true;
    }
    if (is_file(folder / (base + ".ort"))) {
        weights.clear();
        stage_session = Ort::Session(env, folder / (base + ".ort"), options);
        return true;
    }
    return false;
}

// Both stages must load. The generator's non-weight inputs must include one of rank 3 with a
// dynamic last dimension, which becomes the frame input; the rest become zero constants used only
// by the probe. Any failure clears both stages through give_up, and load_model falls back to a
// whole model.
bool PiperTTS::Impl::load_split_voice(const Ort::SessionOptions& options) {
    has_split_stages = false;
    frame_input_name.clear();
    generator_inputs.clear();
    if (model_path.empty()) return false;
    auto give_up = [this] {
        upstream_session.reset();
        generator_session.reset();
        upstream_weights.clear();
        generator_weights.clear();
        generator_inputs.clear();
        frame_input_name.clear();
        return false;
    };
    if (!load_split_stage(".upstream", options, upstream_session, upstream_weights)) return false;
    if (!load_split_stage(".generator", options, generator_session, generator_weights)) return give_up();
    std::unordered_set<std::string> weight_names;
    for (const auto& w : generator_weights) weight_names.insert(w.name);
    struct Declared {
        std::string name;
        std::vector<int64_t> shape;
    };
    std::vector<Declared> declared;
    const std::vector<std::string> names = generator_session.input_names();
    for (size_t i = 0; i < names.size(); ++i) {
        if (weight_names.count(names[i])) continue;
        declared.push_back({names[i], wexhollow::ort_get_input_shape(&wexhollow::ort_api(), generator_session, i)});
    }
    if (declared.empty()) return give_up();
    auto frame = std::find_if(declared.begin(), declared.end(),
                              [](const Declared& d) { return d.shape.size() == 3 && d.shape[2] < 0; });
    if (frame == declared.end()) return give_up();
    frame_input_name = frame->name;
    const std::vector<int64_t> frame_shape_declared = frame->shape;
    for (const Declared& d : declared) {
        if (d.name == frame_input_name) continue;
        // Dynamic dimensions count as 1, so that the zeros make a tensor.
        std::vector<int64_t> shape = d.shape;
        for (int64_t& dim : shape) dim = std::max<int64_t>(dim, 1);
        generator_inputs.push_back({d.name, shape, std::vector<float>(element_count_of(shape), 0.0f)});
    }
    samples_per_frame = probe_samples_per_frame(frame_shape_declared);
    if (samples_per_frame < 1) return give_up();
    has_split_stages = true;
    return true;
}

int32_t PiperTTS::Impl::probe_samples_per_frame(const std::vector<int64_t>& declared) {
    // The channel dimension must be fixed, because the probe needs a concrete tensor.
    if (declared.size() != 3 || declared[1] < 1) return 0;
    constexpr int64_t kProbeFrames = 8;
    const std::vector<int64_t> shape = {1, declared[1], kProbeFrames};
    std::vector<float> zeros(static_cast<size_t>(declared[1] * kProbeFrames), 0.0f);
    std::vector<Ort::Value> values;
    std::vector<const char*> names;
    values.push_back(tensor_over(memory_info, zeros.data(), zeros.size(), shape, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT));
    names.push_back(frame_input_name.c_str());
    for (GeneratorInput& input : generator_inputs) {
        values.push_back(tensor_over(memory_info, input.data.data(), input.data.size(), input.shape,
                                     ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT));
        names.push_back(input.name.c_str());
    }
    wexhollow::bind_split_weights(generator_weights, memory_info, values, names);
    const char* output = "output";
    std::vector<Ort::Value> outputs = generator_session.run(names, values, std::span(&output, 1));
    // Example: 8 zero frames giving 2048 output elements means 256 samples per frame. The division
    // truncates.
    return static_cast<int32_t>(outputs.front().element_count() / kProbeFrames);
}

// ---- ids and whole utterances

std::vector<int64_t> PiperTTS::Impl::phoneme_ids(std::string_view ipa) const {
    // An empty result at either point gives no ids; synthesize_phonemes treats fewer than 3 ids as
    // nothing to say.
    const std::string trimmed = trim_ascii_whitespace(ipa);
    if (trimmed.empty()) return {};
    const std::string adapted = ipa_adaptation::adapt_ipa_for_voice(trimmed, ipa_language);
    const std::string fitted = ipa_adaptation::fit_ipa_to_phoneme_set(adapted, phoneme_set, true);
    if (trim_ascii_whitespace(fitted).empty()) return {};
    return map_phonemes_to_ids(fitted, config.phoneme_id_map);
}

std::array<float, 3> PiperTTS::Impl::scales(double speed) const {
    // Speed is clamped to [0.25, 4] and divides length_scale: with length_scale 1 and speed 2 the
    // model gets 0.5. The order noise, length, noise width is the order of the "scales" input.
    const float rate = static_cast<float>(std::clamp(speed, 0.25, 4.0));
    return {noise_scale_override.value_or(config.noise_scale), config.length_scale / rate,
            noise_w_override.value_or(config.noise_w)};
}

std::vector<float> PiperTTS::Impl::run_single_model(const std::vector<int64_t>& ids, double speed) const {
    // The speaker input is added only when the config lists more than one speaker. Paired weights
    // are bound after the feeds; with none loaded nothing is added.
    VoiceFeeds feeds(memory_info, ids, scales(speed), config.num_speakers > 1);
    wexhollow::bind_split_weights(paired_weights, memory_info, feeds.values, feeds.names);
    const char* output = "output";
    std::vector<Ort::Value> outputs = session.run(feeds.names, feeds.values, std::span(&output, 1));
    if (outputs.front().element_type() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        throw std::runtime_error("PiperTTS: ONNX output is not float32");
    return float_elements(outputs.front());
}

int32_t PiperTTS::Impl::run_upstream(const std::vector<int64_t>& ids, double speed, PiperUtterance& utterance) const {
    utterance.frame_shape.clear();
    utterance.frame_values.clear();
    VoiceFeeds feeds(memory_info, ids, scales(speed), config.num_speakers > 1);
    wexhollow::bind_split_weights(upstream_weights, memory_info, feeds.values, feeds.names);
    // The upstream is asked for outputs named like the generator's inputs, frame input first, so
    // outputs[i + 1] pairs with generator_inputs[i].
    std::vector<const char*> output_names = {frame_input_name.c_str()};
    for (const GeneratorInput& input : generator_inputs) output_names.push_back(input.name.c_str());
    std::vector<Ort::Value> outputs = upstream_session.run(feeds.names, feeds.values, output_names);
    const Ort::Value& frames = outputs.front();
    // A first output that is not rank-3 float returns 0 frames, with the frames already cleared
    // above.
    if (frames.element_type() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || frames.shape().size() != 3) return 0;
    // Reading another element type as float would misread or overread it.
    for (size_t i = 1; i < outputs.size(); ++i)
        if (outputs[i].element_type() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
            throw std::runtime_error("PiperTTS: ONNX output is not float32");
    utterance.frame_shape = frames.shape();
    utterance.frame_values = float_elements(frames);
    utterance.generator_inputs.clear();
    for (size_t i = 0; i < generator_inputs.size(); ++i)
        utterance.generator_inputs.push_back(
            {generator_inputs[i].name, outputs[i + 1].shape(), float_elements(outputs[i + 1])});
    const int32_t frame_total = static_cast<int32_t>(utterance.frame_shape[2]);
    utterance.native_total = static_cast<int64_t>(frame_total) * samples_per_frame;
    // Only the end points are mapped to 24000 Hz. Example: at 22050 Hz, 100 frames of 256 give
    // 25600 samples; 25599 / 22050 × 24000 rounds to 27863, so the output has 27864 samples and
    // the step is 25599 / 27863, about 0.9187.
    if (config.sample_rate == 24000 || utterance.native_total < 2)
        utterance.output_total = utterance.native_total;
    else
        utterance.output_total = std::max<int64_t>(
            std::llround(static_cast<double>(utterance.native_total - 1) / config.sample_rate * 24000.0) + 1, 2);
    utterance.resample_step = utterance.output_total >= 2 ? static_cast<double>(utterance.native_total - 1) /
                                                                static_cast<double>(utterance.output_total - 1)
                                                          : 0.0;
    return frame_total;
}

std::vector<float> PiperTTS::Impl::run_generator(const PiperUtterance& utterance, int32_t first, int32_t last) const {
    // Frames are stored channel-major (channel × total), so each channel's [first, last) is copied
    // into a contiguous {1, channels, m} buffer. Requires 0 ≤ first ≤ last ≤ total.
    const int64_t channels = utterance.frame_shape[1];
    const int64_t total = utterance.frame_shape[2];
    const int64_t m = last - first;
    std::vector<float> buffer(static_cast<size_t>(channels * m));
    for (int64_t c = 0; c < channels; ++c)
        std::copy_n(utterance.frame_values.begin() + c * total + first, m, buffer.begin() + c * m);
    std::vector<Ort::Value> values;
    std::vector<const char*> names;
    values.push_back(tensor_over(memory_info, buffer.data(), buffer.size(), {1, channels, m},
                                 ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT));
    names.push_back(frame_input_name.c_str());
    // These are the upstream's outputs for this utterance, not the zero constants from
    // load_split_voice.
    for (const GeneratorInput& input : utterance.generator_inputs) {
        // The runtime reads inputs only; the buffers are not written.
        values.push_back(tensor_over(memory_info, const_cast<float*>(input.data.data()), input.data.size(),
                                     input.shape, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT));
        names.push_back(input.name.c_str());
    }
    wexhollow::bind_split_weights(generator_weights, memory_info, values, names);
    const char* output = "output";
    std::vector<Ort::Value> outputs = generator_session.run(names, values, std::span(&output, 1));
    if (outputs.front().element_type() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        throw std::runtime_error("PiperTTS: ONNX output is not float32");
    return float_elements(outputs.front());
}

std::vector<float> PiperTTS::Impl::synthesize_ids(const std::vector<int64_t>& ids, double speed, bool normalize,
                                                  float volume) const {
    // Fewer than 3 ids throws here, whereas synthesize_phonemes returns silence before reaching
    // this.
    if (ids.size() < 3) throw std::runtime_error("PiperTTS: phoneme id sequence too short");
    std::vector<float> samples;
    if (has_single_model) {
        samples = run_single_model(ids, speed);
    } else {
        // A whole line keeps its frames to itself: a stream's prepared
        // utterance stays what its slices read.
        PiperUtterance utterance;
        const int32_t frames = run_upstream(ids, speed, utterance);
        // With no usable frames the samples stay empty, and levelling and resampling pass nothing
        // on.
        if (frames > 0) samples = run_generator(utterance, 0, frames);
    }
    // Levelling comes before resampling, so the peak is taken at the voice's own rate.
    apply_output_level(samples, normalize, volume);
    if (config.sample_rate != 24000) samples = resample_aligned(samples, config.sample_rate, 24000);
    return samples;
}

// ---- exact slices

uint64_t PiperTTS::Impl::output_index(const PiperUtterance& utterance, uint64_t source_index) const {
    // The first output index whose source position is at or after source_index: ceil(source /
    // step). With step 0.9187, source 256 maps to 279. Consecutive slices that share a frame
    // boundary therefore meet with no gap or overlap.
    if (config.sample_rate == 24000) return source_index;
    if (!(utterance.resample_step > 0.0)) return 0;
    return static_cast<uint64_t>(std::ceil(static_cast<double>(source_index) / utterance.resample_step));
}

std::vector<float> PiperTTS::Impl::resample_range(const PiperUtterance& utterance, const std::vector<float>& span,
                                                  uint64_t offset, uint64_t start, uint64_t end) const {
    // span starts at source sample offset. At 24000 Hz this is a clamped copy of [start, end)
    // shifted by offset.
    if (start >= end) return {};
    const int64_t length = static_cast<int64_t>(span.size());
    if (config.sample_rate == 24000) {
        const int64_t from = std::min<int64_t>(length, static_cast<int64_t>(start - offset));
        const int64_t to = std::min<int64_t>(length, static_cast<int64_t>(end - offset));
        return std::vector<float>(span.begin() + from, span.begin() + std::max(from, to));
    }
    std::vector<float> out;
    out.reserve(static_cast<size_t>(end - start));
    const int64_t base = static_cast<int64_t>(offset);
    // Each output j reads source position j × step and blends the sample at its floor with the
    // next one, capped at the last native sample. A low sample outside span reads 0, and a high
    // one falls back to the low sample.
    for (uint64_t j = start; j < end; ++j) {
        const double p = static_cast<double>(j) * utterance.resample_step;
        const double k = std::floor(p);
        const double f = p - k;
        const int64_t ki = static_cast<int64_t>(k);
        const int64_t lo = ki - base;
        const int64_t hi = std::min<int64_t>(ki + 1, utterance.native_total - 1) - base;
        const double a = (lo >= 0 && lo < length) ? span[static_cast<size_t>(lo)] : 0.0;
        const double b = (hi >= 0 && hi < length) ? span[static_cast<size_t>(hi)] : a;
        out.push_back(static_cast<float>(a * (1.0 - f) + b * f));
    }
    return out;
}

std::string PiperTTS::Impl::voice_stem() const { return piper_voice_stem(model_path.filename().string()); }

std::vector<float> PiperTTS::Impl::synthesize_slice(int32_t first, int32_t last, bool normalize, float volume) const {
    // Needs split stages and a prepared utterance from frame_count; otherwise the result is
    // silence.
    if (!has_split_stages || prepared.frame_shape.size() != 3 || samples_per_frame <= 0) return {};
    const int32_t total = static_cast<int32_t>(prepared.frame_shape[2]);
    // The range is clamped into [0, total] with b ≥ a.
    const int32_t a = first > total ? total : std::max(first, 0);
    const int32_t b = last > total ? total : std::max(last, a);
    if (b <= a) return {};
    // The generator runs with up to 16 frames of context on each side. Example: frames 10 to 20 of
    // 100 run over 0 to 36, and the slice is then cut to its exact output range.
    const int32_t w0 = std::max(a - 16, 0);
    const int32_t w1 = std::min(b + 16, total);
    const std::vector<float> span = run_generator(prepared, w0, w1);
    const uint64_t per_frame = static_cast<uint64_t>(samples_per_frame);
    const uint64_t start = output_index(prepared, static_cast<uint64_t>(a) * per_frame);
    // The slice that reaches the last frame ends at output_total, so it includes the final output
    // samples.
    const uint64_t end = b == total ? static_cast<uint64_t>(prepared.output_total)
                                    : output_index(prepared, static_cast<uint64_t>(b) * per_frame);
    std::vector<float> slice = resample_range(prepared, span, static_cast<uint64_t>(w0) * per_frame, start, end);
    // Slices use the per-voice gain in place of peak normalisation; apply_output_level then only
    // scales and clips.
    const float gain = normalize ? piper_voice_gain(voice_stem()) * volume : volume;
    apply_output_level(slice, false, gain);
    return slice;
}

// ---- the engine

PiperTTS::PiperTTS(PiperTTSOptions options) : EngineSettings("PiperTTS", true) {
    // A speed that is not positive and finite would reach "scales" unclamped.
    check_speed(options.speed, "PiperTTS");
    // The speed is checked before the model loads, so a bad speed throws without loading anything.
    impl_ = std::make_unique<Impl>(options);
    speed_ = options.speed;
    normalize_audio_ = options.normalize_audio;
    output_volume_ = options.output_volume;
}

// Without impl_, every method returns silence, 0 or false.
PiperTTS::PiperTTS() : EngineSettings("PiperTTS", true) {}

PiperTTS::~PiperTTS() = default;

std::vector<float> PiperTTS::synthesize(std::string_view text) {
    if (!impl_) return {};
    return synthesize_phonemes(impl_->g2p->text_to_ipa(text));
}

std::vector<float> PiperTTS::synthesize_phonemes(std::string_view ipa) {
    if (!impl_) return {};
    const std::vector<int64_t> ids = impl_->phoneme_ids(ipa);
    // Too few ids give silence here instead of the throw in synthesize_ids.
    if (ids.size() < 3) return {};
    return impl_->synthesize_ids(ids, speed_, normalize_audio_, output_volume_);
}

bool PiperTTS::has_split_stages() const { return impl_ && impl_->has_split_stages; }

int32_t PiperTTS::frames_per_second() const {
    if (!impl_ || impl_->samples_per_frame <= 0) return 0;
    // Integer division: 22050 Hz at 256 samples per frame gives 86.
    return impl_->config.sample_rate / impl_->samples_per_frame;
}

int32_t PiperTTS::frame_count(std::string_view text) {
    if (!impl_ || !impl_->has_split_stages || !impl_->g2p) return 0;
    const std::vector<int64_t> ids = impl_->phoneme_ids(impl_->g2p->text_to_ipa(text));
    // Replaces prepared, so slices from now on read this text. 0 frames can also mean the upstream
    // output was rejected.
    if (ids.size() >= 3) return impl_->run_upstream(ids, speed_, impl_->prepared);
    // Short input clears prepared, so later slices return silence rather than audio from an
    // earlier text.
    impl_->prepared.frame_shape.clear();
    impl_->prepared.frame_values.clear();
    return 0;
}

std::vector<float> PiperTTS::synthesize_slice(int32_t first, int32_t last) {
    if (!impl_) return {};
    return impl_->synthesize_slice(first, last, normalize_audio_, output_volume_);
}

}  // namespace wexhollow_tts
