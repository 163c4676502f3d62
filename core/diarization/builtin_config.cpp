/*
 * Holds the engine's built-in configuration as JSON texts: the segmentation and embedding model
 * settings, the segmentation frame timing, the pipeline parameters and the speaker-count limits.
 * The readers in config_json.cpp pull single values out of them by regular expression, so the
 * first occurrence of a key in a text is the one used.
 */
#include "diarization/builtin_config.hpp"

namespace wexhollow {

// The chunk is 10 s at 16000 Hz, which is 160000 samples, and a new chunk starts every 1.0 s.
const char* const kDiarizationSegmentationConfig = R"({
  "model_type": "segmentation",
  "checkpoint": "pyannote/speaker-diarization-community-1",
  "subfolder": "segmentation",
  "revision": null,
  "sample_rate": 16000,
  "num_channels": 1,
  "chunk_duration_sec": 10.0,
  "chunk_step_sec": 1.0,
  "chunk_num_samples": 160000,
  "powerset": true,
  "export_includes_powerset_to_multilabel": true,
  "input_names": ["waveforms"],
  "output_names": ["segmentation"],
  "opset": 17,
  "notes": "Input is (batch, channel, samples) mono audio; the output is the multilabel activity of each local speaker per frame, converted from the powerset classes inside the export."
})";

// A 25 ms frame at 16 kHz is 400 samples and a 10 ms shift is 160 samples. So 80000 samples give 1
// + (80000 - 400) / 160, rounded down, which is 498 frames, as listed.
const char* const kDiarizationEmbeddingConfig = R"({
  "model_type": "embedding",
  "checkpoint": "pyannote/speaker-diarization-community-1",
  "subfolder": "embedding",
  "revision": null,
  "sample_rate": 16000,
  "num_channels": 1,
  "num_mel_bins": 80,
  "frame_length_ms": 25.0,
  "frame_shift_ms": 10.0,
  "fbank_centering_span": null,
  "embedding_dim": 256,
  "example_num_samples_for_fbank_ref": 80000,
  "example_num_frames": 498,
  "input_names": ["fbank", "weights"],
  "output_names": ["embedding"],
  "opset": 17,
  "notes": "The inputs are Kaldi log filter-bank features of shape (batch, num_frames, num_mel_bins), computed outside the model, and weights of shape (batch, num_frames), 1.0 to keep a frame and 0.0 to drop it."
})";

// Segmentation frame f covers from start + f × step to that time plus duration, all in seconds.
const char* const kDiarizationFrameTiming = R"({
  "start": 0.0,
  "duration": 0.0619375,
  "step": 0.016875
})";

// segmentation.threshold is the quoted text "None", so a number lookup with the numeric pattern
// does not find it.
const char* const kDiarizationPipelineParameters = R"({
  "class": "SpeakerDiarization",
  "segmentation_step": 0.1,
  "embedding_exclude_overlap": true,
  "klustering": "VBxClustering",
  "segmentation.threshold": "None",
  "segmentation.min_duration_off": 0.0,
  "clustering.threshold": 0.6,
  "clustering.Fa": 0.07,
  "clustering.Fb": 0.8
})";

// A null max_speakers makes speaker_cap in cluster_decode.cpp return false, so the per-frame
// speaker counts get no cap from this text.
const char* const kDiarizationSpeakerCounts = R"({
  "num_speakers": null,
  "min_speakers": 1,
  "max_speakers": null
})";

}  // namespace wexhollow
