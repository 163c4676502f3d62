/*
 * Holds one loaded Piper voice behind the public engine: its paths, the ONNX Runtime environment
 * and sessions, the parsed voice config with its phoneme set, and the G2P used to turn text into
 * IPA. A voice is either one whole model session or an upstream and generator pair, each with its
 * own split weight tensors. For the pair, run_upstream fills a PiperUtterance once, and
 * run_generator and synthesize_slice then read frame ranges from the one held in prepared, so a
 * slice needs an earlier upstream run for the same text.
 */
#pragma once
// The Piper engine's loaded voice (not part of the interface; its tests reach
// the id sequence, the stage runs and the slice grid through it).
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ort-utils/ort_wrappers.hpp"
#include "ort-utils/split_weights.hpp"
#include "wexhollow-tts/src/g2p/wexhollow_g2p.hpp"
#include "wexhollow-tts/src/piper-tts/piper_tts.hpp"
#include "wexhollow-tts/src/piper-tts/piper_voice_files.hpp"

namespace wexhollow_tts {

// One named tensor the generator takes besides the frames: the input name, its shape and its
// values flattened in that shape's order.
struct GeneratorInput {
    std::string name;
    std::vector<int64_t> shape;
    std::vector<float> data;
};

// What one upstream run gives the generator: the frames [1, C, T]
// (channel-major), the side inputs, and the utterance's grid at 24000 Hz.
struct PiperUtterance {
    std::vector<int64_t> frame_shape;  // empty: nothing prepared
    std::vector<float> frame_values;
    std::vector<GeneratorInput> generator_inputs;
    int64_t native_total = 0;
    int64_t output_total = 0;
    double resample_step = 0.0;
};

// Copying is deleted because the struct owns the runtime sessions and the G2P through unique_ptr,
// and neither may have two owners.
struct PiperTTS::Impl {
    explicit Impl(PiperTTSOptions& options);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    std::filesystem::path pick_onnx_path(std::string_view requested, std::string_view fallback) const;
    void load_model();
    void read_config();
    bool load_split_voice(const Ort::SessionOptions& options);
    bool load_split_stage(const std::string& stage, const Ort::SessionOptions& options, Ort::Session& session,
                          std::vector<wexhollow::SplitWeightTensor>& weights);
    int32_t probe_samples_per_frame(const std::vector<int64_t>& frame_shape_declared);

    std::vector<int64_t> phoneme_ids(std::string_view ipa) const;
    std::array<float, 3> scales(double speed) const;
    std::vector<float> run_single_model(const std::vector<int64_t>& ids, double speed) const;
    // T, or 0 (the utterance emptied) when the frame output is unusable.
    int32_t run_upstream(const std::vector<int64_t>& ids, double speed, PiperUtterance& utterance) const;
    std::vector<float> run_generator(const PiperUtterance& utterance, int32_t first, int32_t last) const;
    std::vector<float> synthesize_ids(const std::vector<int64_t>& ids, double speed, bool normalize,
                                      float volume) const;
    uint64_t output_index(const PiperUtterance& utterance, uint64_t source_index) const;
    std::vector<float> resample_range(const PiperUtterance& utterance, const std::vector<float>& span,
                                      uint64_t offset, uint64_t start, uint64_t end) const;
    std::vector<float> synthesize_slice(int32_t first, int32_t last, bool normalize, float volume) const;
    std::string voice_stem() const;

    std::filesystem::path voices_dir;
    std::filesystem::path voices_json_dir;
    std::filesystem::path model_path;
    std::filesystem::path config_path;
    // Declared before every session, so by the language's reverse destruction order it outlives
    // them; moving it below the sessions would end it first.
    Ort::Env env;
    Ort::Session session;
    Ort::MemoryInfo memory_info;
    std::vector<wexhollow::SplitWeightTensor> paired_weights;
    Ort::Session upstream_session;
    Ort::Session generator_session;
    std::vector<wexhollow::SplitWeightTensor> upstream_weights;
    std::vector<wexhollow::SplitWeightTensor> generator_weights;
    bool has_split_stages = false;
    bool has_single_model = false;
    // Output samples per upstream frame as probe_samples_per_frame measures it; it stays 0 until
    // that probe has run.
    int32_t samples_per_frame = 0;
    std::string frame_input_name;
    std::vector<GeneratorInput> generator_inputs;  // zero-filled, as loaded
    // Replaced by each run_upstream; an empty frame_shape means no later slice has frames to read.
    PiperUtterance prepared;  // the utterance the slices read
    PiperVoiceConfig config;
    // The keys of the config's phoneme id map, kept apart from the map for membership tests.
    std::unordered_set<std::string> phoneme_set;
    std::string ipa_language;
    WexhollowG2POptions g2p_options;
    std::unique_ptr<WexhollowG2P> g2p;
    std::string g2p_dialect;
    std::string voice_folder_key;
    std::string default_voice;
    std::string requested_voice;
    bool explicit_model = false;
    std::vector<std::string> ort_providers;
    std::string coreml_cache_dir;
    std::optional<float> noise_scale_override;
    std::optional<float> noise_w_override;
    wexhollow::FileInformationMap assets;
};

}  // namespace wexhollow_tts
