#pragma once
// The configuration texts of the pipeline the diarization engine follows,
// built in.
namespace wexhollow {

extern const char* const kDiarizationSegmentationConfig;
extern const char* const kDiarizationEmbeddingConfig;
extern const char* const kDiarizationFrameTiming;
extern const char* const kDiarizationPipelineParameters;
extern const char* const kDiarizationSpeakerCounts;

}  // namespace wexhollow
