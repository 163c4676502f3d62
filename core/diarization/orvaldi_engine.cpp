/*
 * Sets up the diarization engine: two ONNX Runtime sessions, one for segmentation and one for
 * speaker embeddings, opened from a file path or a caller's buffer. It also parses settings from
 * the built-in JSON configuration texts. The constructor opens the segmentation session and takes
 * its first input and output names. Then load reads the configs, opens the embedding session and
 * builds the filter bank, the embedding runner settings and the PLDA model. Each model is checked
 * first by missing_diarization_model_error, which throws when the asset is not usable.
 */
#include "diarization/orvaldi_engine.hpp"

#include <cmath>
#include <stdexcept>

#include "diarization/builtin_config.hpp"
#include "diarization/builtin_plda.hpp"
#include "diarization/config_json.hpp"

namespace wexhollow {

namespace {

// The buffer wins when both are given; the runtime copies it with the default
// options, so the caller's bytes need not outlive this call.
Ort::Session open_session(const Ort::Env& env, const Ort::SessionOptions& options, const ModelAsset& source) {
    if (source.in_memory()) return Ort::Session(env, source.data, source.size, options);
    return Ort::Session(env, std::filesystem::path(source.path), options);
}

int32_t json_int32(const std::string& text, const std::string& key) {
    // The parsed number is cast to int32_t, which drops any fraction.
    return static_cast<int32_t>(json_number(text, key));
}

}  // namespace

void missing_diarization_model_error(const ModelAsset& source, const std::string& kind) {
    // Returns quietly for a usable asset; the message names the kind of model missing.
    if (source.usable()) return;
    throw std::runtime_error("Speaker diarization needs the " + kind +
                             " model, which is no longer compiled into the library. Download the diarization "
                             "models and pass the directory holding them (see docs/diarization-models.md).");
}

OrvaldiEngine::OrvaldiEngine(const ModelAsset& segmentation, const ModelAsset& embedding)
    : env_(ORT_LOGGING_LEVEL_WARNING, "orvaldi"), options_(Ort::SessionOptions::create()) {
    missing_diarization_model_error(segmentation, "segmentation");
    // memory_ is set after the segmentation session and before load, which passes it to
    // embedding_runner_setup.
    segmentation_session_ = open_session(env_, options_, segmentation);
    memory_ = Ort::MemoryInfo::cpu(OrtArenaAllocator, OrtMemTypeDefault);
    const std::vector<std::string> inputs = segmentation_session_.input_names();
    const std::vector<std::string> outputs = segmentation_session_.output_names();
    // Only the first input and output are used; a model with neither is refused.
    if (inputs.empty() || outputs.empty())
        throw std::runtime_error("OrvaldiEngine: the segmentation model needs an input and an output");
    segmentation_input_name_ = inputs[0];
    segmentation_output_name_ = outputs[0];
    load(embedding);
}

OrvaldiEngine::~OrvaldiEngine() = default;

void OrvaldiEngine::load(const ModelAsset& embedding) {
    const std::string segmentation_text = kDiarizationSegmentationConfig;
    // Every setting comes from the compiled-in JSON texts, not from the model files.
    sample_rate = json_int32(segmentation_text, "sample_rate");
    num_channels = json_int32(segmentation_text, "num_channels");
    chunk_num_samples = json_int32(segmentation_text, "chunk_num_samples");
    export_includes_powerset_to_multilabel = json_bool(segmentation_text, "export_includes_powerset_to_multilabel");
    chunk_step_sec = segmentation_chunk_step(segmentation_text);
    chunk_duration_sec = json_number(segmentation_text, "chunk_duration_sec");

    const std::string timing_text = kDiarizationFrameTiming;
    frame_duration = json_number(timing_text, "duration");
    frame_step = json_number(timing_text, "step");

    const std::string pipeline_text = kDiarizationPipelineParameters;
    json_try_number(pipeline_text, "segmentation\\.min_duration_off", min_duration_off);
    json_try_number(pipeline_text, "segmentation\\.min_duration_on", min_duration_on);
    json_try_bool(pipeline_text, "embedding_exclude_overlap", embedding_exclude_overlap);
    json_try_number(pipeline_text, "clustering\\.threshold", clustering.threshold);
    json_try_number(pipeline_text, "clustering\\.Fa", clustering.Fa);
    json_try_number(pipeline_text, "clustering\\.Fb", clustering.Fb);
    int32_t lda_dimension = 0;
    // lda_dimension changes only when the key parses; otherwise the clustering default stays.
    if (json_int(pipeline_text, "clustering\\.lda_dimension", lda_dimension)) clustering.lda_dimension = lda_dimension;

    speaker_count_json = kDiarizationSpeakerCounts;

    const std::string embedding_text = kDiarizationEmbeddingConfig;
    embedding_sample_rate = json_int32(embedding_text, "sample_rate");
    num_mel_bins = json_int32(embedding_text, "num_mel_bins");
    frame_length_ms = static_cast<float>(json_number(embedding_text, "frame_length_ms"));
    frame_shift_ms = static_cast<float>(json_number(embedding_text, "frame_shift_ms"));
    embedding_dim = json_int32(embedding_text, "embedding_dim");
    fbank_input_first = detect_fbank_input_first(embedding_text);

    missing_diarization_model_error(embedding, "speaker embedding");
    embedding_session_ = open_session(env_, options_, embedding);
    // The filter bank is built once here, so later feature extraction reuses its tables.
    fbank_ = std::make_unique<KaldiFbank>(static_cast<float>(embedding_sample_rate), num_mel_bins, frame_length_ms,
                                          frame_shift_ms);
    // min_num_samples comes from embedding_runner_setup, which receives the embedding session and
    // the same feature settings.
    min_num_samples = embedding_runner_setup(embedding_session_, memory_, fbank_input_first, embedding_sample_rate,
                                             num_mel_bins, frame_length_ms, frame_shift_ms, embedding_dim);

    // The PLDA model is filled before it is stored, so plda_ is not replaced if setup_builtin_plda
    // throws.
    auto plda = std::make_unique<PldaModel>();
    setup_builtin_plda(*plda, clustering.lda_dimension);
    plda_ = std::move(plda);

    // Speaker bounds are reset after every config read, so no config key sets them here: minimum
    // 1, maximum 10^9 and num_speakers -1.
    clustering.min_speakers = 1;
    clustering.max_speakers = 1000000000;
    clustering.num_speakers = -1;
}

// Maps a tensor element type to a readable name; any type not listed, unsigned 16-, 32- and 64-bit
// ones included, yields "non-float".
const char* tensor_type_name(ONNXTensorElementDataType type) {
    switch (type) {
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return "float32";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: return "float16";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_BFLOAT16: return "bfloat16";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: return "float64";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8: return "int8";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8: return "uint8";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16: return "int16";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: return "int32";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: return "int64";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL: return "bool";
        default: return "non-float";
    }
}

}  // namespace wexhollow
