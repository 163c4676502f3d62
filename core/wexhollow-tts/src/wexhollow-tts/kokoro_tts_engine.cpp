/*
 * Turns text into 24 kHz Kokoro audio with ONNX Runtime sessions built from ORT-format models. The
 * constructor reads the vocabulary from config.json, then loads a whole-utterance model, a
 * prosody-plus-decoder stage pair, or both; it fails when neither loads. It then picks the
 * language and G2P dialect, the voice id and the voice's style table. Each asset is looked up in
 * the `files` map (bytes in memory, then a registered path, then a path beside the model) and
 * cleared once used. synthesize goes text, IPA, normalized phonemes, pieces of at most 510 code
 * points, token ids, and a style row chosen by piece length, then either the whole model or
 * prosody followed by the decoder. Streaming keeps one prosody result in `prosody`;
 * decode_streaming_slice and decode_streaming_slice_ahead then decode frame ranges of it, the
 * second with its own decoder session.
 */
#include "wexhollow-tts/src/wexhollow-tts/kokoro_tts_engine.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "ort-utils/ort_model_paths.hpp"
#include "ort-utils/ort_utils.hpp"
#include "ort-utils/physical_cores.hpp"
#include "wexhollow-tts/src/output_level.hpp"
#include "wexhollow-tts/src/speed_check.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-utils/regular_file.hpp"
#include "wexhollow-utils/log_line.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Used here only for the duration in the log: 48000 samples print as 2.00s.
constexpr int32_t kSampleRate = 24000;
// Cap on code points per piece; with the 0 that kokoro_token_ids puts at each end, a full piece of
// 510 gives exactly kMaxTokens ids.
constexpr size_t kMaxPhonemes = 510;
constexpr size_t kMaxTokens = 512;
// Key of the files-map entry that load_config requires and points at config_path.
constexpr const char* kConfigKey = "kokoro/config.json";
constexpr const char* kNotFloat32 = "WexhollowTTS: ONNX output is not float32";
// What the missing-voice hints name: the project's own converter and fetcher.
constexpr const char* kVoiceConverter = "python3 tools/kokoro_model.py voice";

// Integer division truncates, so 1999999 ns reports as 1 ms.
long long milliseconds_since(Clock::time_point start) {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count() / 1000000);
}

using wexhollow::is_regular_file_checked;

// The tag is read at byte offset 4; a buffer shorter than 8 bytes is passed through to the
// caller's next step unchecked.
void require_ort_format(const uint8_t* data, uint64_t size, const std::string& name) {
    if (size >= 8 && std::memcmp(data + 4, "ORTM", 4) != 0)
        throw std::runtime_error(wexhollow::ort_format_only_message(name) + " The supplied bytes are not an ORT model.");
}

// The path is taken by value, so the caller's path stays as it was; "kokoro/model.ort" with
// ".model.ort" becomes "kokoro/model.model.ort".
fs::path with_extension(fs::path path, const char* extension) {
    path.replace_extension(extension);
    return path;
}

// A vocabulary id as the JSON reader converts numbers, except that a float
// whose truncation has no 32-bit value is refused: the conversion would be undefined.
int32_t vocab_id(const nlohmann::json& value, const std::string& symbol) {
    // Truncation goes toward zero: 3.9 gives 3 and -1.5 gives -1. The test is written as a
    // negation so that NaN, which fails both comparisons, is refused too.
    if (value.is_number_float()) {
        const double id = std::trunc(value.get<double>());
        if (!(id >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
              id <= static_cast<double>(std::numeric_limits<int32_t>::max())))
            throw std::runtime_error("WexhollowTTS: config.json vocab id out of range for '" + symbol + "'");
        return static_cast<int32_t>(id);
    }
    // Only the low 32 bits are kept: 4294967297 becomes 1, and 4294967295 becomes -1.
    if (value.is_number_unsigned()) return static_cast<int32_t>(static_cast<uint32_t>(value.get<uint64_t>()));
    // A negative integer keeps its value through the uint32 round trip: -5 stays -5.
    if (value.is_number_integer()) return static_cast<int32_t>(static_cast<uint32_t>(value.get<int64_t>()));
    return value.get<int32_t>();  // booleans give 0 or 1; anything else the reader's type error
}

// One float32 output copied whole; refused when it is of another type.
std::vector<float> float_values(const Ort::Value& value) {
    if (value.element_type() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) throw std::runtime_error(kNotFloat32);
    const auto* data = static_cast<const float*>(value.mutable_data());
    // Copies element_count() floats, so the result has the tensor's full size whatever its shape.
    return std::vector<float>(data, data + value.element_count());
}

// The shape's product must equal data.size(); the const_cast only satisfies the tensor call's
// non-const pointer parameter.
Ort::Value float_tensor(const Ort::MemoryInfo& memory, const std::vector<float>& data,
                        const std::vector<int64_t>& shape) {
    return Ort::Value::tensor(memory, const_cast<float*>(data.data()), data.size() * sizeof(float), shape.data(),
                              shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
}

Ort::Value id_tensor(const Ort::MemoryInfo& memory, const std::vector<int64_t>& ids,
                     const std::vector<int64_t>& shape) {
    return Ort::Value::tensor(memory, const_cast<int64_t*>(ids.data()), ids.size() * sizeof(int64_t), shape.data(),
                              shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
}

// bind_split_weights appends the split weight tensors and their names to the inputs, so the inputs
// passed in need hold only the graph's own inputs. Only the "waveform" output is requested, and
// the result is the first output returned.
std::vector<float> run_for_waveform(const Ort::Session& session, const std::vector<wexhollow::SplitWeightTensor>& weights,
                                    const Ort::MemoryInfo& memory, std::vector<Ort::Value>& inputs,
                                    std::vector<const char*>& names) {
    wexhollow::bind_split_weights(weights, memory, inputs, names);
    const char* output = "waveform";
    std::vector<Ort::Value> outputs = session.run(names, inputs, std::span(&output, 1));
    return float_values(outputs.front());
}

// The decoder over frames [start, end) of a prosody-stage result.
std::vector<float> decode_range(const Ort::Session& decoder, const std::vector<wexhollow::SplitWeightTensor>& weights,
                                const Ort::MemoryInfo& memory_info, bool has_stages, const KokoroProsody& staged,
                                int32_t start, int32_t end) {
    // Without stages, or for a prosody result with no frames (the empty result that the prosody
    // functions return on failure), nothing is decoded.
    if (!has_stages || staged.frames < 1) return {};
    const int64_t frames = staged.frames;
    // Out-of-range bounds are clamped rather than refused: with 100 frames, [-5, 150) decodes [0,
    // 100), and [120, 130) becomes [100, 100), which returns empty.
    const int64_t s = std::clamp<int64_t>(start, 0, frames);
    const int64_t e = std::clamp<int64_t>(end, s, frames);
    if (s == e) return {};
    const int64_t length = e - s;
    // asr is laid out channel-major, one row of `frames` values per channel, so it needs at least
    // channels × frames floats.
    if (staged.asr.size() < static_cast<size_t>(staged.channels * frames)) return {};
    // f0 and n hold two values per frame, so frame e needs 2·e of each.
    if (staged.f0.size() < static_cast<size_t>(2 * e) || staged.n.size() < static_cast<size_t>(2 * e)) return {};
    std::vector<float> asr;
    asr.reserve(static_cast<size_t>(staged.channels * length));
    // Gathers the window from every channel row into a contiguous channels × length block: with 2
    // channels, 10 frames and [3, 5), it copies indices 3–4 and then 13–14.
    for (int64_t c = 0; c < staged.channels; ++c) {
        const auto from = staged.asr.begin() + static_cast<std::ptrdiff_t>(c * frames + s);
        asr.insert(asr.end(), from, from + length);
    }
    // Frames [s, e) map to f0 and n indices [2s, 2e).
    std::vector<float> f0(staged.f0.begin() + 2 * s, staged.f0.begin() + 2 * e);
    std::vector<float> n(staged.n.begin() + 2 * s, staged.n.begin() + 2 * e);
    std::vector<Ort::Value> inputs;
    std::vector<const char*> names{"asr", "f0", "n", "style"};
    inputs.push_back(float_tensor(memory_info, asr, {1, staged.channels, length}));
    inputs.push_back(float_tensor(memory_info, f0, {1, 2 * length}));
    inputs.push_back(float_tensor(memory_info, n, {1, 2 * length}));
    // The decoder gets the same style row the prosody stage used, at its full length.
    inputs.push_back(float_tensor(memory_info, staged.style, {1, static_cast<int64_t>(staged.style.size())}));
    return run_for_waveform(decoder, weights, memory_info, inputs, names);
}

}  // namespace

// ---- construction

KokoroTtsEngine::KokoroTtsEngine(std::string_view language_tag, WexhollowTTSOptions options)
    : EngineSettings("WexhollowTTS", true),
      env(ORT_LOGGING_LEVEL_WARNING, "wexhollow_tts"), memory_info(Ort::MemoryInfo::cpu(OrtArenaAllocator)) {
    // Set first so that every later step that logs sees it.
    log_profiling = options.log_profiling;
    const Clock::time_point engine_start = Clock::now();
    // Speed is checked before being stored; both model paths pass it to the network unchanged.
    check_speed(options.speed, "WexhollowTTS");
    speed_ = options.speed;
    normalize_audio_ = options.normalize_audio;
    output_volume_ = options.output_volume;
    g2p_options = std::move(options.g2p_options);
    // The engine works on its own copy of the file map. Entries are filled while loading and
    // cleared after use, and the destructor clears any that remain.
    files = options.files;

    // Resolves an asset key to a path under the G2P root.
    auto location = [&](const std::string& key) { return join_g2p_root(g2p_options, options.asset_path(key)); };
    model_path = location("kokoro/model.ort");
    wexhollow::reject_onnx_model_path(model_path, "Kokoro model");
    config_path = location(kConfigKey);
    // Voice files are looked for in a "voices" folder beside the model file.
    voices_dir = model_path.parent_path() / "voices";
    if (log_profiling)
        WEXHOLLOW_LOG("KokoroTtsEngine: model='%s', config='%s'", model_path.string().c_str(),
                      config_path.string().c_str());

    // Must run before synthesis and after config_path is set: it fills `vocab` and `symbols`,
    // which normalization and token ids depend on.
    load_config();

    const Clock::time_point model_start = Clock::now();
    {
        Ort::SessionOptions session_options =
            wexhollow::make_session_options(options.ort_providers, options.coreml_cache_dir, 0, 0);
        // When a single thread is requested, spinning is turned off before the single-thread
        // setting is applied.
        if (wexhollow::ort_single_thread_requested()) {
            session_options.add_config_entry("session.intra_op.allow_spinning", "0");
            wexhollow::ort_maybe_force_single_thread(&wexhollow::ort_api(), session_options);
        }
        // Loading the whole model does not stop the stages from loading; when both are present,
        // synthesize uses the whole model and the stages serve streaming.
        has_model = load_model(session_options);
        // On two cores, two one-thread runs side by side get more out of them than
        // one run on both: the decoder's many small operators keep a thread pool
        // waiting. With more cores the slices, each twice the last, leave most of
        // them idle on one thread each, so there every slice runs on all of them.
        std::optional<Ort::SessionOptions> one_thread;
        if (wexhollow::physical_core_count() == 2 && !wexhollow::ort_single_thread_requested())
            one_thread = wexhollow::make_session_options(options.ort_providers, options.coreml_cache_dir, 1, 1);
        // The one-thread options go only to a second decoder session; prosody and the main decoder
        // use session_options.
        load_stages(session_options, one_thread ? &*one_thread : nullptr);
    }
    // Either a whole model or a complete stage pair must be present.
    if (!has_model && !has_stages_)
        throw std::runtime_error("WexhollowTTS: no Kokoro model found. Looked for the stages " +
                                 (model_path.parent_path() / "prosody.model.ort").string() +
                                 " plus decoder.model.ort and their weights, and for a whole-utterance model at " +
                                 model_path.string() + ".");
    if (log_profiling) WEXHOLLOW_LOG("kokoro_load_model took %lld milliseconds", milliseconds_since(model_start));
    // Input names and the speed input type are read only for the whole model, since
    // run_prosody_stage builds a fixed set of inputs.
    if (has_model) detect_model_inputs();

    const std::string key = normalize_tts_language(language_tag);
    // The voice may change the resolved language and dialect, so the letter is read only after
    // both calls.
    resolve_kokoro_language(key, g2p_options, language, g2p_dialect, options.voice);
    adjust_kokoro_language_for_voice(options.voice, language, g2p_dialect);
    language_letter = language.letter;
    if (log_profiling)
        WEXHOLLOW_LOG("KokoroTtsEngine: language='%.*s', g2p_dialect='%s', kokoro_lang='%c'",
                      static_cast<int>(language_tag.size()), language_tag.data(), g2p_dialect.c_str(),
                      language_letter);

    const Clock::time_point g2p_start = Clock::now();
    // The G2P is built from the dialect as adjusted for the voice.
    g2p = std::make_unique<WexhollowG2P>(g2p_dialect, g2p_options);
    if (log_profiling) WEXHOLLOW_LOG("kokoro_g2p_init took %lld milliseconds", milliseconds_since(g2p_start));

    // Receives the file map so that a voice given only in memory can be found; its result names
    // the key that load_voice reads.
    voice_id_ = select_voice_id(language_letter, options.voice, language.default_voice, voices_dir, &files,
                                g2p_options);
    if (log_profiling) WEXHOLLOW_LOG("KokoroTtsEngine: voice='%s', speed=%.2f", voice_id_.c_str(), speed_);

    const Clock::time_point voice_start = Clock::now();
    load_voice();
    if (log_profiling) {
        WEXHOLLOW_LOG("KokoroTtsEngine: voice tensor %ux%u", voice_rows, voice_cols);
        WEXHOLLOW_LOG("kokoro_load_voice took %lld milliseconds", milliseconds_since(voice_start));
        WEXHOLLOW_LOG("kokoro_engine_init took %lld milliseconds", milliseconds_since(engine_start));
    }
}

KokoroTtsEngine::~KokoroTtsEngine() {
    // Releases every file entry's data still loaded when the engine is destroyed.
    for (auto& [key, file] : files) file.clear();
}

void KokoroTtsEngine::load_config() {
    // A missing entry is an error even when config_path exists on disk: the config is read only
    // through the map.
    const auto entry = files.find(kConfigKey);
    if (entry == files.end()) throw std::runtime_error("WexhollowTTS: missing Kokoro file map entry (config key)");
    entry->second.path = config_path;
    const Clock::time_point start = Clock::now();
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    entry->second.load(&data, &size);
    // An empty config is refused, and its entry is cleared before the throw.
    if (size == 0) {
        entry->second.clear();
        throw std::runtime_error("WexhollowTTS: empty Kokoro config (" + config_path.string() + ")");
    }
    const std::string text(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    // Strict JSON without comments; malformed text throws the reader's parse error.
    const nlohmann::json config = nlohmann::json::parse(text, nullptr, true, false);
    if (!config.is_object() || !config.contains("vocab") || !config["vocab"].is_object()) {
        entry->second.clear();
        throw std::runtime_error("WexhollowTTS: config.json missing vocab object");
    }
    // vocab and symbols receive the same keys: symbols filters phonemes in kokoro_normalize_ipa,
    // and vocab gives their ids.
    for (const auto& [symbol, value] : config["vocab"].items()) {
        vocab[symbol] = vocab_id(value, symbol);
        symbols.insert(symbol);
    }
    entry->second.clear();
    if (log_profiling) {
        WEXHOLLOW_LOG("KokoroTtsEngine: loaded vocab with %zu tokens", vocab.size());
        WEXHOLLOW_LOG("kokoro_load_config took %lld milliseconds", milliseconds_since(start));
    }
}

// ---- assets

bool KokoroTtsEngine::has_memory_asset(const std::string& key) const {
    const auto found = files.find(key);
    // Counts as present only with a non-null pointer and a nonzero size; a registered path alone
    // does not count.
    return found != files.end() && found->second.memory_data && found->second.memory_size > 0;
}

void KokoroTtsEngine::release_asset(const std::string& key) {
    const auto found = files.find(key);
    if (found != files.end()) found->second.clear();
}

bool KokoroTtsEngine::read_asset(const std::string& key, const fs::path& fallback, const uint8_t** data,
                                 uint64_t* size) {
    *data = nullptr;
    *size = 0;
    // Bytes already in memory win over any path.
    if (has_memory_asset(key)) {
        files.at(key).load(data, size);
        return *size != 0;
    }
    fs::path candidate = fallback;
    const auto found = files.find(key);
    // A registered path, joined to the G2P root, replaces the fallback only when it names an
    // existing regular file.
    if (found != files.end() && !found->second.path.empty()) {
        const fs::path registered = join_g2p_root(g2p_options, found->second.path);
        if (is_regular_file_checked(registered)) candidate = registered;
    }
    if (!is_regular_file_checked(candidate)) return false;
    // operator[] creates the entry when the key was never registered, so the loaded bytes can
    // later be released through release_asset.
    wexhollow::FileInformation& entry = files[key];
    entry.path = candidate;
    entry.load(data, size);
    // A file that exists but is empty still counts as absent.
    return *size != 0;
}

bool KokoroTtsEngine::load_model(const Ort::SessionOptions& options) {
    // The split form is tried unless the only in-memory model is the single model.ort blob. If the
    // split form fails, the single model.ort is tried next, from memory or from disk.
    if (has_memory_asset("kokoro/model.model.ort") || !has_memory_asset("kokoro/model.ort")) {
        const auto sizes = load_split_session(
            options, {with_extension(model_path, ".model.ort"), "kokoro/model.model.ort", "Kokoro model"},
            {with_extension(model_path, ".weights.ort"), "kokoro/model.weights.ort", "Kokoro weights"}, session,
            weights);
        if (sizes) {
            if (log_profiling)
                WEXHOLLOW_LOG("KokoroTtsEngine: split model loaded (%zu + %zu bytes, %zu weight tensors)",
                              static_cast<size_t>(sizes->first), static_cast<size_t>(sizes->second), weights.size());
            return true;
        }
    }
    const uint8_t* model = nullptr;
    uint64_t model_size = 0;
    if (!read_asset("kokoro/model.ort", model_path, &model, &model_size)) return false;
    // Only the single-file model is checked here; split assets are checked in load_split_session.
    require_ort_format(model, model_size, "Kokoro model");
    session = Ort::Session(env, model, model_size, options);
    // The bytes are released once the session is built from them.
    release_asset("kokoro/model.ort");
    if (log_profiling) WEXHOLLOW_LOG("KokoroTtsEngine: model loaded (%zu bytes)", static_cast<size_t>(model_size));
    return true;
}

std::optional<std::pair<uint64_t, uint64_t>> KokoroTtsEngine::load_split_session(
    const Ort::SessionOptions& options, const SplitAsset& graph, const SplitAsset& weights_asset,
    Ort::Session& session_slot, std::vector<wexhollow::SplitWeightTensor>& weights_slot,
    const Ort::SessionOptions* worker_options, Ort::Session* worker_slot) {
    const uint8_t* model = nullptr;
    uint64_t model_size = 0;
    if (!read_asset(graph.key, graph.fallback, &model, &model_size)) return std::nullopt;
    const uint8_t* weight_bytes = nullptr;
    uint64_t weights_size = 0;
    // When the weights are missing, the graph bytes already read are released before giving up.
    if (!read_asset(weights_asset.key, weights_asset.fallback, &weight_bytes, &weights_size)) {
        release_asset(graph.key);
        return std::nullopt;
    }
    require_ort_format(model, model_size, graph.name);
    require_ort_format(weight_bytes, weights_size, weights_asset.name);
    // The weights are loaded and released before the graph bytes are turned into a session.
    weights_slot = wexhollow::load_split_weights_from_memory(env, weight_bytes, weights_size, options);
    release_asset(weights_asset.key);
    session_slot = Ort::Session(env, model, model_size, options);
    // The second session is built from the same graph bytes, which must still be loaded, so this
    // comes before release_asset.
    if (worker_options && worker_slot) *worker_slot = Ort::Session(env, model, model_size, *worker_options);
    release_asset(graph.key);
    // Returns the byte sizes of the graph and the weights.
    return std::pair{model_size, weights_size};
}

void KokoroTtsEngine::load_stages(const Ort::SessionOptions& options, const Ort::SessionOptions* worker_options) {
    const fs::path folder = model_path.parent_path();
    // For a stage name such as "prosody", looks for prosody.model.ort and prosody.weights.ort
    // beside the model, or under the keys "kokoro/prosody.…".
    const auto stage = [&](const std::string& name, Ort::Session& session_slot,
                           std::vector<wexhollow::SplitWeightTensor>& weights_slot,
                           const Ort::SessionOptions* second_options, Ort::Session* second_slot) {
        return load_split_session(
            options, {folder / (name + ".model.ort"), "kokoro/" + name + ".model.ort", "Kokoro stage"},
            {folder / (name + ".weights.ort"), "kokoro/" + name + ".weights.ort", "Kokoro stage weights"},
            session_slot, weights_slot, second_options, second_slot);
    };
    if (!stage("prosody", prosody_session, prosody_weights, nullptr, nullptr).has_value()) return;
    // Only the decoder gets the optional second session.
    if (!stage("decoder", decoder_session, decoder_weights, worker_options, &decoder_worker_session).has_value()) {
        // One stage alone is never kept.
        prosody_session.reset();
        prosody_weights.clear();
        return;
    }
    has_stages_ = true;
    // Set only when the second decoder session was requested; decode_streaming_slice_ahead returns
    // nothing while this is below 1.
    if (worker_options) decoder_workers = 2;
    if (log_profiling)
        WEXHOLLOW_LOG("KokoroTtsEngine: prosody/decoder stages loaded (%zu + %zu weight tensors), sub-sentence "
                      "streaming available",
                      prosody_weights.size(), decoder_weights.size());
}

void KokoroTtsEngine::detect_model_inputs() {
    const std::vector<std::string> names = session.input_names();
    for (size_t i = 0; i < names.size(); ++i) {
        // style_input_name changes only when the model has an input literally named "style";
        // otherwise it keeps its prior value.
        if (names[i] == "style") style_input_name = "style";
        if (names[i] == "speed") {
            const ONNXTensorElementDataType type = wexhollow::ort_get_input_type(&wexhollow::ort_api(), session, i);
            // An undefined type leaves speed_input_type as it was, and run_model then sends speed
            // as a double scalar.
            if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED) speed_input_type = static_cast<int32_t>(type);
        }
    }
}

void KokoroTtsEngine::load_voice() {
    const std::string key = "kokoro/voices/" + voice_id_ + ".kokorovoice";
    const auto entry = files.find(key);
    // A map entry is used only if it has bytes in memory or a registered path; a registered path
    // is joined to the G2P root before loading.
    if (entry != files.end() && (has_memory_asset(key) || !entry->second.path.empty())) {
        if (!has_memory_asset(key)) entry->second.path = join_g2p_root(g2p_options, entry->second.path);
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        entry->second.load(&data, &size);
        // The entry is read in the KVO1 format, which fills voice, voice_rows and voice_cols.
        parse_kvo1_voice(data, size, key, voice, voice_rows, voice_cols);
        entry->second.clear();
        return;
    }
    // The file the voice check accepted, else the key under the root.
    const fs::path installed = voices_dir / (voice_id_ + ".kokorovoice");
    if (is_regular_file_checked(installed)) {
        read_kvo1_voice_file(installed, voice, voice_rows, voice_cols);
        return;
    }
    const fs::path under_root = join_g2p_root(g2p_options, fs::path(key));
    if (is_regular_file_checked(under_root)) {
        read_kvo1_voice_file(under_root, voice, voice_rows, voice_cols);
        return;
    }
    // A raw .bin voice beside the missing file only changes the hint: with it, the message gives
    // the convert command alone; without it, the message says where to put the file first.
    const fs::path raw = voices_dir / (voice_id_ + ".bin");
    const std::string convert =
        std::string(kVoiceConverter) + " \"" + raw.string() + "\" \"" + installed.string() + "\"";
    std::string hint;
    if (is_regular_file_checked(raw))
        hint = "\n  Convert the kokoro-js voice file:\n  " + convert;
    else
        hint = "\n  Install voices under " + voices_dir.string() + " (e.g. copy " + voice_id_ +
               ".bin from the npm package kokoro-js, which scripts/bootstrap fetches into the dependency cache), "
               "then convert:\n  " +
               convert;
    throw std::runtime_error("WexhollowTTS: missing voice file " + installed.string() + hint);
}

// ---- synthesis

std::vector<float> KokoroTtsEngine::style_row(std::string_view phonemes) const {
    // The length is counted in code points, not bytes.
    const size_t length = utf8_to_u32(phonemes).size();
    const size_t last_row = voice_rows == 0 ? 0 : voice_rows - 1;
    const size_t by_length = length == 0 ? 0 : length - 1;
    // The row follows phoneme count: 40 code points use row 39, and 600 with 510 rows use row 509.
    // An empty string, or a voice with no rows, uses row 0.
    const size_t row = std::min(last_row, by_length);
    // An empty result means the voice table is too small for that row; the callers then throw or
    // return an empty prosody.
    if (voice.size() < (row + 1) * static_cast<size_t>(voice_cols)) return {};
    const auto begin = voice.begin() + static_cast<std::ptrdiff_t>(row * voice_cols);
    return std::vector<float>(begin, begin + voice_cols);
}

std::vector<float> KokoroTtsEngine::synthesize(std::string_view text) {
    const Clock::time_point start = Clock::now();
    const std::string ipa = g2p->text_to_ipa(text);
    if (log_profiling) WEXHOLLOW_LOG("kokoro_g2p took %lld milliseconds", milliseconds_since(start));
    return synthesize_from_ipa(ipa);
}

std::vector<float> KokoroTtsEngine::synthesize_from_ipa(std::string_view ipa) {
    const Clock::time_point total_start = Clock::now();
    // Whitespace-only IPA gives silence without running any model.
    if (trim_ascii_whitespace(ipa).empty()) return {};
    Clock::time_point start = Clock::now();
    const std::string phonemes = kokoro_normalize_ipa(ipa, language_letter, symbols);
    if (log_profiling) WEXHOLLOW_LOG("kokoro_normalize_ipa took %lld milliseconds", milliseconds_since(start));
    // Normalization can drop every symbol the vocabulary lacks, which leaves nothing to speak.
    if (phonemes.empty()) return {};
    const std::vector<std::string> chunks = kokoro::split_phoneme_chunks(phonemes, kMaxPhonemes);
    if (chunks.empty()) return {};
    if (log_profiling)
        WEXHOLLOW_LOG("KokoroTtsEngine::synthesize: %zu phoneme chunk(s), phonemes='%.*s'%s", chunks.size(),
                      static_cast<int>(std::min<size_t>(phonemes.size(), 300)), phonemes.data(),
                      phonemes.size() > 300 ? "..." : "");
    std::vector<float> output;
    output.reserve(chunks.size() * 8192);
    for (size_t k = 0; k < chunks.size(); ++k) {
        const std::string& chunk = chunks[k];
        // A piece of only spaces is skipped rather than sent to the model.
        if (trim_ascii_whitespace(chunk).empty()) continue;
        const std::vector<int64_t> ids = kokoro_token_ids(chunk, vocab);
        // With pieces of at most 510 code points this fails only if a piece yields more ids than
        // code points plus the two end zeros.
        if (ids.size() > kMaxTokens)
            throw std::runtime_error("WexhollowTTS: phoneme token sequence too long for Kokoro (>512)");
        if (log_profiling)
            WEXHOLLOW_LOG("KokoroTtsEngine::synthesize: chunk %zu/%zu, %zu tokens", k + 1, chunks.size(), ids.size());
        // The style is chosen per piece, from that piece's length.
        std::vector<float> style = style_row(chunk);
        if (style.empty()) throw std::runtime_error("WexhollowTTS: voice tensor index out of range");
        start = Clock::now();
        std::vector<float> samples;
        if (has_model) {
            samples = run_model(ids, style);
        } else {
            // The style is moved into the prosody result so that the decoder reuses it.
            const KokoroProsody staged = run_prosody_stage(ids, std::move(style));
            if (staged.frames < 1) throw std::runtime_error("WexhollowTTS: Kokoro prosody stage produced no frames");
            // Without streaming, the decoder covers every frame of the piece.
            samples = run_decoder_slice(staged, 0, staged.frames);
        }
        if (log_profiling) WEXHOLLOW_LOG("kokoro_onnx_run took %lld milliseconds", milliseconds_since(start));
        output.insert(output.end(), samples.begin(), samples.end());
        if (log_profiling)
            WEXHOLLOW_LOG("KokoroTtsEngine::synthesize: chunk %zu produced %zu samples", k + 1, samples.size());
    }
    // Level and volume are applied once to the joined pieces, not per piece.
    apply_output_level(output, normalize_audio_, output_volume_);
    if (log_profiling) {
        WEXHOLLOW_LOG("KokoroTtsEngine::synthesize: total %zu samples (%.2fs at %dHz)", output.size(),
                      static_cast<double>(output.size()) / kSampleRate, kSampleRate);
        WEXHOLLOW_LOG("kokoro_synthesize took %lld milliseconds", milliseconds_since(total_start));
    }
    return output;
}

KokoroProsody KokoroTtsEngine::run_prosody(std::string_view text) {
    // Unlike synthesize, nothing is split: a whole sentence over 512 tokens, or any failure,
    // returns an empty result with zero frames.
    if (!has_stages_) return {};
    const std::string ipa = g2p->text_to_ipa(text);
    if (trim_ascii_whitespace(ipa).empty()) return {};
    const std::string phonemes = kokoro_normalize_ipa(ipa, language_letter, symbols);
    if (phonemes.empty()) return {};
    const std::vector<int64_t> ids = kokoro_token_ids(phonemes, vocab);
    if (ids.size() > kMaxTokens) return {};
    // If the voice lacks the row, style_row gives an empty style, and run_prosody_stage returns an
    // empty result.
    return run_prosody_stage(ids, style_row(phonemes));
}

const KokoroProsody& KokoroTtsEngine::begin_streaming_prosody(std::string_view text) {
    // Replaces the stored result; the returned reference refers to the member, so its contents
    // change at the next call.
    prosody = run_prosody(text);
    return prosody;
}

std::vector<float> KokoroTtsEngine::decode_streaming_slice(int32_t first, int32_t end) {
    // Frame bounds are clamped in decode_range, and an empty or failed prosody gives empty audio.
    return run_decoder_slice(prosody, first, end);
}

std::vector<float> KokoroTtsEngine::decode_streaming_slice_ahead(int32_t first, int32_t end) const {
    if (decoder_workers < 1) return {};
    // Uses the second decoder session and does not touch decoder_session, but reads the same
    // stored `prosody`.
    return decode_range(decoder_worker_session, decoder_weights, memory_info, has_stages_, prosody, first, end);
}

// ---- model runs

std::vector<float> KokoroTtsEngine::run_model(const std::vector<int64_t>& ids, const std::vector<float>& style) const {
    std::vector<Ort::Value> inputs;
    // The style input name comes from detect_model_inputs; the ids and speed names are fixed.
    std::vector<const char*> names{"input_ids", style_input_name.c_str(), "speed"};
    inputs.push_back(id_tensor(memory_info, ids, {1, static_cast<int64_t>(ids.size())}));
    inputs.push_back(float_tensor(memory_info, style, {1, static_cast<int64_t>(style.size())}));
    float speed_float = static_cast<float>(speed_);
    double speed_double = speed_;
    // Speed is sent as a one-element float tensor only when the model declares float; otherwise,
    // including when no type was found, it is sent as a rank-0 double.
    if (speed_input_type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        const int64_t shape[] = {1};
        inputs.push_back(Ort::Value::tensor(memory_info, &speed_float, sizeof(float), shape, 1,
                                            ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT));
    } else {
        inputs.push_back(Ort::Value::tensor(memory_info, &speed_double, sizeof(double), nullptr, 0,
                                            ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE));
    }
    return run_for_waveform(session, weights, memory_info, inputs, names);
}

KokoroProsody KokoroTtsEngine::run_prosody_stage(const std::vector<int64_t>& ids, std::vector<float> style) const {
    // Empty ids or an empty style return an empty result rather than running the graph.
    if (!has_stages_ || ids.empty() || style.empty()) return {};
    std::vector<Ort::Value> inputs;
    std::vector<const char*> names{"input_ids", "style", "speed"};
    inputs.push_back(id_tensor(memory_info, ids, {1, static_cast<int64_t>(ids.size())}));
    inputs.push_back(float_tensor(memory_info, style, {1, static_cast<int64_t>(style.size())}));
    float speed_float = static_cast<float>(speed_);
    const int64_t speed_shape[] = {1};
    // The prosody stage always takes speed as a one-element float.
    inputs.push_back(Ort::Value::tensor(memory_info, &speed_float, sizeof(float), speed_shape, 1,
                                        ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT));
    wexhollow::bind_split_weights(prosody_weights, memory_info, inputs, names);
    const char* outputs_wanted[] = {"asr", "f0", "n"};
    std::vector<Ort::Value> outputs = prosody_session.run(names, inputs, outputs_wanted);
    // An output the decoder cannot use makes the utterance unusable, not an error.
    for (const Ort::Value& output : outputs)
        if (output.element_type() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) return {};
    const std::vector<int64_t> shape = outputs[0].shape();
    // asr must be rank 3 [batch, channels, frames], with frames small enough for the int32 frame
    // count.
    if (shape.size() != 3 || shape[1] < 0 || shape[2] < 0 || shape[2] > std::numeric_limits<int32_t>::max())
        return {};
    const size_t count = outputs[0].element_count();
    // At least channels × frames values must exist; f0 and n are checked against the frame count
    // only in decode_range.
    if (count < static_cast<size_t>(shape[1]) * static_cast<size_t>(shape[2])) return {};
    KokoroProsody result;
    result.channels = shape[1];
    result.frames = static_cast<int32_t>(shape[2]);
    result.asr = float_values(outputs[0]);
    result.f0 = float_values(outputs[1]);
    result.n = float_values(outputs[2]);
    result.style = std::move(style);
    return result;
}

std::vector<float> KokoroTtsEngine::run_decoder_slice(const KokoroProsody& staged, int32_t start, int32_t end) const {
    // Same path as the ahead variant, but on the main decoder session.
    return decode_range(decoder_session, decoder_weights, memory_info, has_stages_, staged, start, end);
}

}  // namespace wexhollow_tts
