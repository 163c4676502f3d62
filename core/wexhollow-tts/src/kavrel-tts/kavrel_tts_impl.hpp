#pragma once
// The Kavrel engine's state and one prompt's generation state, shared by the
// engine, its frame steps and its chunk source (not part of the interface).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bin-tokenizer/bin_tokenizer.hpp"
#include "ort-utils/ort_wrappers.hpp"
#include "wexhollow-tts/src/kavrel-tts/kavrel_model_config.hpp"
#include "wexhollow-tts/src/kavrel-tts/kavrel_tts.hpp"
#include "wexhollow-tts/src/polar_normal.hpp"

namespace wexhollow_tts {

// One graph with the names it reports, inputs and outputs in its own order.
struct KavrelGraph {
    Ort::Session session;
    std::vector<std::string> input_names;
    std::vector<std::string> output_names;
    std::vector<const char*> input_ptrs;
    std::vector<const char*> output_ptrs;
    std::string label;  // "backbone", ... for messages
};

struct KavrelTTS::Impl {
    explicit Impl(KavrelTTSOptions& options);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    bool has_asset(const std::string& key) const;
    std::filesystem::path asset_path(const std::string& key) const;
    std::vector<uint8_t> asset_bytes(const std::string& key, const std::string& label);
    KavrelGraph open_graph(const std::string& key, const std::string& label);
    void load_voice(KavrelTTSOptions& options);

    std::vector<std::string> plan_prompts(std::string_view text) const;
    // The first output of the graph, computed alone.
    Ort::Value run_first_output(const KavrelGraph& graph, std::span<const Ort::Value> inputs) const;

    bool normalize_text = true;
    WexhollowG2POptions g2p;
    wexhollow::FileInformationMap files;
    std::vector<std::string> ort_providers;
    std::string coreml_cache_dir;
    KavrelModelConfig config;
    std::unique_ptr<wexhollow::BinTokenizer> tokenizer;
    Ort::Env env;
    Ort::MemoryInfo memory_info;
    OrtAllocator* allocator = nullptr;
    KavrelGraph embed_prompt;
    KavrelGraph embed_latent;
    KavrelGraph backbone;
    KavrelGraph flow_head;
    KavrelGraph mimi_transformer;
    KavrelGraph mimi_seanet;
    std::vector<float> voice_latents;  // frame-major
    int32_t voice_frames = 0;
};

struct KavrelTTS::Generation::State {
    State(const Impl& engine, float duration_delta, float temperature, uint32_t seed);

    // Runs the backbone on `positions` rows of hidden_size floats and the
    // caches; sets hidden, eos_logit and the caches. A failed run leaves the
    // caches moved away: the generation cannot go on.
    void backbone_step(std::span<const float> rows, int64_t positions);
    std::vector<float> sample_latent();
    std::vector<float> embed_latent(const std::vector<float>& latent);
    std::vector<float> decode_frame(const std::vector<float>& latent);
    // The next frame of frame_size samples as the model makes it; empty once done.
    std::vector<float> raw_next_frame();

    const Impl* impl;
    float duration_delta;
    float noise_scale;
    std::mt19937 rng;
    PolarNormal normal;
    std::vector<float> hidden;
    float eos_logit = 0.0f;
    std::vector<Ort::Value> backbone_cache;
    std::vector<float> pending_latent;
    bool has_pending = false;
    int32_t frames_emitted = 0;
    int32_t max_frames = 0;
    int32_t eos_countdown = -1;
    int32_t tail_frames = 1;
    bool done = false;
    std::vector<Ort::Value> mimi_cache;
    std::vector<float> mimi_state;
    int64_t mimi_position = 0;
    std::vector<float> seanet_context;  // channel-major
    int32_t seanet_context_columns = 0;
};

// A new float tensor [1, H, min(T, count), D] with the last positions of a
// cache [1, H, T, D]; the cache is not changed.
Ort::Value keep_last_positions(const Ort::Value& cache, int64_t count, OrtAllocator* allocator,
                               const std::string& what);

// The output's floats after checking that it is float32 and holds at least
// `count` elements; else "KavrelTTS: <graph> output <index> ...".
const float* kavrel_float_output(const Ort::Value& value, size_t count, const KavrelGraph& graph, size_t index);

}  // namespace wexhollow_tts
