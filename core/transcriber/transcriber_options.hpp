#pragma once
// Every setting of a transcriber. A loader of the C interface fills the model
// source fields and the option parser the rest; the transcriber keeps a copy.
#include <cstdint>
#include <string>
#include <vector>

#include "ort-utils/model_asset.hpp"
#include "wexhollow-utils/file_information.hpp"

namespace wexhollow {

enum ModelSource : int32_t {
    MODEL_SOURCE_FILES = 0,         // a model folder
    MODEL_SOURCE_MEMORY = 1,        // three buffers, the older in-memory form
    MODEL_SOURCE_MEMORY_FILES = 2,  // the named assets of `files`
    MODEL_SOURCE_NONE = 3,          // no speech-to-text model
};

struct TranscriberOptions {
    int32_t model_source = MODEL_SOURCE_FILES;
    const char* model_path = nullptr;  // borrowed; read while the transcriber is built
    int32_t model_arch = -1;
    FileInformationMap files;
    const uint8_t* encoder_model_data = nullptr;
    uint64_t encoder_model_data_size = 0;
    const uint8_t* decoder_model_data = nullptr;
    uint64_t decoder_model_data_size = 0;
    const uint8_t* tokenizer_data = nullptr;
    uint64_t tokenizer_data_size = 0;
    std::string spelling_model_path;
    const uint8_t* spelling_model_data = nullptr;
    uint64_t spelling_model_data_size = 0;
    bool identify_speakers = false;
    std::string diarization_model_dir;
    ModelAsset segmentation_model;
    ModelAsset speaker_embedding_model;
    float transcription_interval = 0.5f;
    float vad_threshold = 0.5f;
    float vad_window_duration = 0.5f;
    int32_t vad_hop_size = 512;
    uint64_t vad_look_behind_sample_count = 8192;
    float vad_max_segment_duration = 15.0f;
    float max_tokens_per_second = 6.5f;
    bool use_speculative_decoding = true;
    bool decode_incomplete_lines = true;
    std::vector<std::string> keyterms;
    float keyterm_boost = 2.0f;
    std::string context;
    int32_t context_max_terms = 0;
    float diarization_cluster_cadence = 2.0f;
    float diarization_analyze_cadence = 0.0f;
    float diarization_cluster_window_sec = 120.0f;
    std::string save_input_wav_path;
    bool log_ort_run = false;
    std::vector<std::string> ort_providers;
    std::string coreml_cache_dir;
    bool return_audio_data = true;
    bool log_output_text = false;
    bool word_timestamps = false;
};

}  // namespace wexhollow
