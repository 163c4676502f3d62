#pragma once
// The diarization engine: a segmentation model (which local speakers talk in
// each frame of a 10 s chunk), a speaker-embedding model (a voice print per
// local speaker), the built-in PLDA and the pipeline's settings. It keeps no
// per-stream state; sessions lend it their chunks. Not thread-safe: its owner
// serialises every call.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diarization/clustering_config.hpp"
#include "diarization/kaldi_fbank.hpp"
#include "diarization/plda.hpp"
#include "ort-utils/model_asset.hpp"
#include "ort-utils/ort_wrappers.hpp"

namespace wexhollow {

struct SpeakerTurn {
    double start = 0.0;
    double end = 0.0;
    int32_t speaker = 0;  // cluster number within one result
};

// What one cluster_and_decode run saw and how long its two halves took.
struct ClusterDecodeStats {
    int32_t num_chunks = 0;
    int32_t num_frames = 0;
    int32_t num_speakers = 0;
    double vbxi_seconds = 0.0;
    double decode_seconds = 0.0;
};

// Seconds spent in each kind of work since the engine was built.
struct EngineTimings {
    double segmentation_seconds = 0.0;
    double fbank_seconds = 0.0;
    double embedding_seconds = 0.0;
    double clustering_seconds = 0.0;
};

class OrvaldiEngine {
public:
    // Segmentation first. Throws when a source is unusable, a model does not
    // load or the embedding model's output does not fit.
    OrvaldiEngine(const ModelAsset& segmentation, const ModelAsset& embedding);
    OrvaldiEngine(const OrvaldiEngine&) = delete;
    OrvaldiEngine& operator=(const OrvaldiEngine&) = delete;
    ~OrvaldiEngine();

    // Rereads the configuration, replaces the embedding session and the PLDA.
    void load(const ModelAsset& embedding);

    // num_channels x chunk_num_samples samples -> seg_num_frames x
    // seg_num_speakers activities. The first run fixes the two dimensions.
    std::vector<float> run_segmentation_ort_single(const float* chunk);
    // chunk_num_samples samples and their segmentation -> seg_num_speakers x
    // embedding_dim values, NaN rows for silent local speakers.
    std::vector<float> run_embedding_ort_single(const float* audio, const float* segmentation);
    // Turns sorted by start, end, speaker. A step that is not positive means
    // chunk_step_sec.
    std::vector<SpeakerTurn> cluster_and_decode(const std::vector<float>& segmentations,
                                                const std::vector<float>& embeddings, int32_t num_chunks,
                                                ClusterDecodeStats& stats, double step, double start);

    const PldaModel* plda() const { return plda_.get(); }
    const EngineTimings& timings() const { return timings_; }

    // Configuration, read from the built-in texts (see load).
    std::string speaker_count_json;
    int32_t sample_rate = 0;
    int32_t num_channels = 0;
    int32_t chunk_num_samples = 0;
    bool export_includes_powerset_to_multilabel = false;
    double chunk_step_sec = 0.0;
    double chunk_duration_sec = 0.0;
    int32_t seg_num_frames = 0;    // set by the first segmentation run
    int32_t seg_num_speakers = 0;  // likewise
    double frame_duration = 0.0;
    double frame_step = 0.0;
    double min_duration_off = 0.0;
    double min_duration_on = 0.0;
    int32_t embedding_sample_rate = 16000;
    int32_t num_mel_bins = 80;
    float frame_length_ms = 25.0f;
    float frame_shift_ms = 10.0f;
    int32_t embedding_dim = 256;
    bool embedding_exclude_overlap = false;
    int32_t min_num_samples = 800;
    bool fbank_input_first = true;
    ClusteringConfig clustering;

private:
    Ort::Env env_;
    Ort::SessionOptions options_;
    Ort::Session segmentation_session_;
    Ort::MemoryInfo memory_;
    std::string segmentation_input_name_;
    std::string segmentation_output_name_;
    Ort::Session embedding_session_;
    std::unique_ptr<KaldiFbank> fbank_;
    std::unique_ptr<PldaModel> plda_;
    EngineTimings timings_;
};

// Returns when the source is usable; else throws the message that sends the
// user to docs/diarization-models.md. kind: "segmentation" or "speaker embedding".
void missing_diarization_model_error(const ModelAsset& source, const std::string& kind);

// The shortest input (in samples) on which the embedding model gives finite
// values, by bisection between 2 and half the sample rate.
int32_t embedding_runner_setup(const Ort::Session& session, const Ort::MemoryInfo& memory, bool fbank_input_first,
                               int32_t sample_rate, int32_t num_mel_bins, float frame_length_ms,
                               float frame_shift_ms, int32_t embedding_dim);

// One model run: features [1, frames, dim] and mask [1, mask_length], in the
// input order fbank_input_first says; writes embedding_dim values to
// destination. Throws "run_embedding_model: ..." unless the output holds at
// least embedding_dim float32 values.
void run_embedding_model(const Ort::Session& session, const Ort::MemoryInfo& memory, bool fbank_input_first,
                         const float* features, int32_t frames, int32_t dim, const float* mask,
                         int32_t mask_length, float* destination, int32_t embedding_dim);

// "float32", "float16", ... for messages.
const char* tensor_type_name(ONNXTensorElementDataType type);

}  // namespace wexhollow
