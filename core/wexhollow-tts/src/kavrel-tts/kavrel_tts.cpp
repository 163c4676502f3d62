/*
 * Builds the Kavrel speech engine and its state. Impl's constructor reads model.json, the
 * tokenizer, six ORT graphs and a voice, each from in-memory bytes in `files` when present or else
 * from a path under the g2p root, and it checks the graphs' input and output counts against the
 * config. plan_prompts optionally normalizes the text, then splits it into prompts using token
 * counts from the tokenizer. synthesize runs one Generation per prompt, joins the frames, and
 * applies the output level once to the whole result. The speed sets duration_delta_ unless a delta
 * is given explicitly.
 */
#include "wexhollow-tts/src/kavrel-tts/kavrel_tts.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "ort-utils/ort_model_paths.hpp"
#include "ort-utils/ort_utils.hpp"
#include "wexhollow-tts/src/kavrel-tts/kavrel_chunk_source.hpp"
#include "wexhollow-tts/src/kavrel-tts/kavrel_prompt_planner.hpp"
#include "wexhollow-tts/src/kavrel-tts/kavrel_text_normalizer.hpp"
#include "wexhollow-tts/src/kavrel-tts/kavrel_tts_impl.hpp"
#include "wexhollow-tts/src/kavrel-tts/kavrel_voices.hpp"
#include "wexhollow-tts/src/output_level.hpp"
#include "wexhollow-tts/src/speed_check.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;

// Works out (1/speed − 1) / 0.4 and clamps it to ±1.5. Speed 1 gives 0, speed 2 gives (0.5 − 1) /
// 0.4 = −1.25, and speed 0.5 gives 2.5, which is clamped to 1.5.
float delta_for_speed(double speed) {
    return static_cast<float>(std::clamp(((1.0 / speed) - 1.0) / 0.4, -1.5, 1.5));
}

// The error_code overload returns false for a missing or unreadable path instead of throwing.
bool regular_file_exists(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

// ---- the engine's state

KavrelTTS::Impl::Impl(KavrelTTSOptions& options)
    : env(ORT_LOGGING_LEVEL_WARNING, "wexhollow_kavrel"), memory_info(Ort::MemoryInfo::cpu(OrtArenaAllocator)) {
    Ort::throw_on_error(wexhollow::ort_api().GetAllocatorWithDefaultOptions(&allocator));
    check_speed(options.speed, "KavrelTTS");
    g2p = options.g2p;
    // An empty root is pinned to the working directory at construction, so relative asset paths do
    // not move if the process changes directory later.
    if (g2p.g2p_root.empty()) g2p.g2p_root = fs::current_path().string();
    files = options.files;
    ort_providers = options.ort_providers;
    coreml_cache_dir = options.coreml_cache_dir;
    normalize_text = options.normalize_text;

    // model.json is read before the graphs because the signature check below needs its layer
    // counts.
    const std::vector<uint8_t> model_json = asset_bytes("kavrel/model.json", "model.json");
    config = parse_kavrel_model_config(model_json.data(), model_json.size());

    const std::vector<uint8_t> tokenizer_bytes = asset_bytes("kavrel/tokenizer.bin", "tokenizer.bin");
    tokenizer = std::make_unique<wexhollow::BinTokenizer>(tokenizer_bytes.data(), tokenizer_bytes.size(), "\u2581",
                                                          wexhollow::TokenizerEncoding::LongestMatch);
    // The tokenizer's reported encoding must be Unigram after loading, or construction fails; the
    // message describes the expected file layout.
    if (tokenizer->encoding() != wexhollow::TokenizerEncoding::Unigram)
        throw std::runtime_error(
            "KavrelTTS: tokenizer.bin must be a Unigram vocabulary with scores (a 16-byte BTOK header naming "
            "encoding 2, the tokens, then one float32 score per token)");

    embed_prompt = open_graph("kavrel/embed_prompt.ort", "embed_prompt");
    embed_latent = open_graph("kavrel/embed_latent.ort", "embed_latent");
    backbone = open_graph("kavrel/backbone.ort", "backbone");
    flow_head = open_graph("kavrel/flow_head.ort", "flow_head");
    mimi_transformer = open_graph("kavrel/mimi_transformer.ort", "mimi_transformer");
    mimi_seanet = open_graph("kavrel/mimi_seanet.ort", "mimi_seanet");

    // The backbone and mimi_transformer counts grow by two for each layer in model.json, so a
    // graph exported for another layer count fails here rather than at run time.
    const size_t layers = static_cast<size_t>(config.num_hidden_layers);
    const size_t mimi_layers = static_cast<size_t>(config.mimi_transformer_layers);
    const bool matches = embed_prompt.input_names.size() == 3 && embed_latent.input_names.size() == 2 &&
                         backbone.input_names.size() == 2 * layers + 1 &&
                         backbone.output_names.size() == 2 * layers + 2 && flow_head.input_names.size() == 4 &&
                         mimi_transformer.input_names.size() == 2 * mimi_layers + 3 &&
                         mimi_transformer.output_names.size() == 2 * mimi_layers + 2 &&
                         mimi_seanet.input_names.size() == 1 && !embed_prompt.output_names.empty() &&
                         !embed_latent.output_names.empty() && !flow_head.output_names.empty() &&
                         !mimi_seanet.output_names.empty();
    if (!matches) throw std::runtime_error("KavrelTTS: unexpected ONNX signature; the graphs do not match model.json");

    load_voice(options);
}

KavrelTTS::Impl::~Impl() {
    // Releases the data held by every supplied file entry.
    for (auto& [key, file] : files) file.clear();
}

// Counts only non-empty in-memory bytes. An entry that supplies just a path is read through
// asset_path instead.
bool KavrelTTS::Impl::has_asset(const std::string& key) const {
    auto it = files.find(key);
    return it != files.end() && it->second.memory_data && it->second.memory_size > 0;
}

// Uses the entry's own path when it has one, and otherwise the key itself as a relative path;
// either way the path is joined to the g2p root.
fs::path KavrelTTS::Impl::asset_path(const std::string& key) const {
    auto it = files.find(key);
    if (it != files.end() && !it->second.path.empty()) return join_g2p_root(g2p, it->second.path);
    return join_g2p_root(g2p, fs::path(key));
}

// Copies the in-memory bytes, then clears the entry, so the engine keeps only its own copy.
std::vector<uint8_t> KavrelTTS::Impl::asset_bytes(const std::string& key, const std::string& label) {
    if (!has_asset(key)) return read_kavrel_asset_file(asset_path(key), label);
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    wexhollow::FileInformation& file = files.at(key);
    file.load(&data, &size);
    std::vector<uint8_t> bytes(data, data + size);
    file.clear();
    return bytes;
}

KavrelGraph KavrelTTS::Impl::open_graph(const std::string& key, const std::string& label) {
    Ort::SessionOptions options = wexhollow::make_session_options(ort_providers, coreml_cache_dir, 0, 0);
    // The recipe turns spinning off itself, except when one thread is asked
    // for (WEXHOLLOW_ORT_SINGLE_THREAD, as in the sanitizer runs).
    if (wexhollow::ort_single_thread_requested()) {
        options.add_config_entry("session.intra_op.allow_spinning", "0");
        wexhollow::ort_maybe_force_single_thread(&wexhollow::ort_api(), options);
    }
    KavrelGraph graph;
    graph.label = label;
    if (has_asset(key)) {
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        wexhollow::FileInformation& file = files.at(key);
        file.load(&data, &size);
        // Looks for the ORT-format tag at offsets 4..8, comparing four characters and not the
        // terminator. A null pointer or fewer than 8 bytes skips the check.
        if (data && size >= 8 && !std::equal(data + 4, data + 8, "ORTM"))
            throw std::runtime_error(wexhollow::ort_format_only_message("Kavrel model supplied as " + key) +
                                     " The supplied bytes are not an ORT model.");
        graph.session = Ort::Session(env, data, static_cast<size_t>(size), options);
        file.clear();
    } else {
        const fs::path path = asset_path(key);
        wexhollow::reject_onnx_model_path(path, "Kavrel model file");
        if (!regular_file_exists(path)) throw std::runtime_error("KavrelTTS: missing model file " + path.string());
        graph.session = Ort::Session(env, path, options);
    }
    // The pointer vectors refer to these strings. Moving the graph out keeps the vectors' buffers,
    // so the pointers stay valid only while the name vectors are not changed.
    graph.input_names = graph.session.input_names();
    graph.output_names = graph.session.output_names();
    for (const auto& name : graph.input_names) graph.input_ptrs.push_back(name.c_str());
    for (const auto& name : graph.output_names) graph.output_ptrs.push_back(name.c_str());
    return graph;
}

// Sources are tried in this order: explicit latents, in-memory "kavrel/voice" bytes, a catalog id,
// then a "kavrel/voice" entry that gives only a path. If none is set, it throws.
void KavrelTTS::Impl::load_voice(KavrelTTSOptions& options) {
    const int32_t dim = config.audio_prompt_dim;
    if (!options.voice_latents.empty()) {
        // With audio_prompt_dim 32 and 10 frames, exactly 320 floats are needed.
        if (options.voice_frames <= 0 ||
            options.voice_latents.size() !=
                static_cast<uint64_t>(options.voice_frames) * static_cast<uint64_t>(dim))
            throw std::runtime_error("KavrelTTS: voice_latents must hold voice_frames * " + std::to_string(dim) +
                                     " floats");
        // Moves the latents out of the options that Impl received; KavrelTTS passes its own
        // by-value copy, so the caller's vector is untouched.
        voice_latents = std::move(options.voice_latents);
        voice_frames = options.voice_frames;
        return;
    }
    auto read_voice = [&](const std::vector<uint8_t>& bytes) {
        voice_latents = read_kavrel_voice_file(bytes.data(), bytes.size(), dim, voice_frames);
    };
    if (has_asset("kavrel/voice")) {
        read_voice(asset_bytes("kavrel/voice", "voice file"));
        return;
    }
    if (!options.voice.empty()) {
        const std::string& id = options.voice;
        const std::vector<KavrelVoiceEntry> entries = read_kavrel_voices_json(g2p, files);
        auto entry = std::find_if(entries.begin(), entries.end(), [&](const KavrelVoiceEntry& e) { return e.id == id; });
        fs::path path;
        if (entry != entries.end()) {
            // A catalog file is resolved relative to the directory that holds voices.json. An
            // unlisted id falls back to voices/<id>.safetensors.
            path = asset_path("kavrel/voices.json").parent_path() / entry->file;
        } else {
            path = asset_path("kavrel/voices") / (id + ".safetensors");
            if (!regular_file_exists(path)) throw std::runtime_error("KavrelTTS: unknown voice '" + id + "'");
        }
        read_voice(read_kavrel_asset_file(path, "voice file"));
        return;
    }
    // Reached only when the entry has no in-memory bytes, so asset_bytes reads from its path; a
    // catalog id takes precedence over such a file.
    if (files.count("kavrel/voice")) {
        read_voice(asset_bytes("kavrel/voice", "voice file"));
        return;
    }
    throw std::runtime_error("KavrelTTS: no voice supplied (set a catalog voice id or a voice file)");
}

std::vector<std::string> KavrelTTS::Impl::plan_prompts(std::string_view text) const {
    const std::string working = normalize_text ? kavrel_normalize_text(text) : std::string(text);
    const wexhollow::BinTokenizer& t = *tokenizer;
    // A piece's size is the number of tokens the model's own tokenizer produces for it, so the
    // limits of 50 and 200 are measured in model tokens.
    auto count = [&t](std::string_view piece) { return static_cast<int32_t>(t.encode_int64(piece).size()); };
    return kavrel_split_prompts(working, count, 50, 200);
}

// Only the first output is requested. The first inputs.size() input names are paired with the
// inputs in order, so callers must supply them in the graph's input order.
Ort::Value KavrelTTS::Impl::run_first_output(const KavrelGraph& graph, std::span<const Ort::Value> inputs) const {
    const char* first_output = graph.output_ptrs.front();
    std::vector<Ort::Value> outputs =
        graph.session.run(std::span(graph.input_ptrs.data(), inputs.size()), inputs, std::span(&first_output, 1));
    return std::move(outputs.front());
}

// ---- the engine

KavrelTTS::KavrelTTS() : EngineSettings("KavrelTTS", false) {}

KavrelTTS::KavrelTTS(KavrelTTSOptions options) : EngineSettings("KavrelTTS", false) {
    // The speed is checked first, before any asset is looked for.
    check_speed(options.speed, "KavrelTTS");
    impl_ = std::make_unique<Impl>(options);
    // A negative temperature selects the default from model.json.
    temperature_ = options.temperature >= 0.0f ? options.temperature : impl_->config.temperature;
    speed_ = options.speed;
    // The sentinel -1000 means that no delta was given, so the delta is derived from the speed.
    duration_delta_ = options.duration_delta == -1000.0f ? delta_for_speed(options.speed) : options.duration_delta;
    seed_ = static_cast<uint32_t>(options.seed);
    normalize_audio_ = options.normalize_audio;
    output_volume_ = options.output_volume;
}

KavrelTTS::~KavrelTTS() = default;

void KavrelTTS::set_speed(double speed) {
    EngineSettings::set_speed(speed);
    // Overrides any delta set earlier through set_duration_delta.
    duration_delta_ = delta_for_speed(speed);
}

void KavrelTTS::set_duration_delta(float delta) {
    if (!std::isfinite(delta)) throw std::runtime_error("KavrelTTS: duration_delta must be finite");
    duration_delta_ = delta;
}

void KavrelTTS::set_temperature(float temperature) {
    // The negated comparison also rejects NaN.
    if (!(temperature >= 0.0f) || !std::isfinite(temperature))
        throw std::runtime_error("KavrelTTS: temperature must be a non-negative finite number");
    temperature_ = temperature;
}

std::vector<std::string> KavrelTTS::plan_prompts(std::string_view text) const {
    if (!impl_) throw std::runtime_error("KavrelTTS: this engine has no model");
    return impl_->plan_prompts(text);
}

std::vector<float> KavrelTTS::synthesize(std::string_view text) {
    std::vector<float> samples;
    // plan_prompts throws for a default-constructed engine. Each prompt runs its own generation,
    // and frames are read until that generation reports done.
    for (const std::string& prompt : plan_prompts(text)) {
        std::unique_ptr<Generation> generation = start_generation(prompt);
        while (!generation->done()) {
            std::vector<float> frame = generation->state().raw_next_frame();
            samples.insert(samples.end(), frame.begin(), frame.end());
        }
    }
    // The level is applied once across all prompts, so they share one normalization.
    apply_output_level(samples, normalize_audio_, output_volume_);
    return samples;
}

std::unique_ptr<ChunkSource> KavrelTTS::open_chunk_source(const ChunkPolicyOptions& policy) {
    // The chunk source keeps a reference to this engine, so the engine must outlive it.
    return std::make_unique<KavrelChunkSource>(*this, policy);
}

}  // namespace wexhollow_tts
