#pragma once
// The ten functions of the speech library's C interface that the ear calls,
// as a table, so that tests can put a scripted library in its place.
#include <cstdint>

#include "wexhollow-c-api/wexhollow_c_api.h"

namespace wexhollow {

struct TranscriberApi {
    int32_t (*load_transcriber_from_files)(const char* path, int32_t model_arch, const option_t* options,
                                           uint64_t options_count, int32_t wexhollow_version);
    void (*free_transcriber)(int32_t transcriber);
    int32_t (*create_stream)(int32_t transcriber, int32_t flags);
    int32_t (*start_stream)(int32_t transcriber, int32_t stream);
    int32_t (*free_stream)(int32_t transcriber, int32_t stream);
    int32_t (*add_audio_to_stream)(int32_t transcriber, int32_t stream, const float* samples, uint64_t count,
                                   int32_t sample_rate, int32_t flags);
    int32_t (*transcribe_stream)(int32_t transcriber, int32_t stream, int32_t flags, transcript_t** out);
    int32_t (*set_context)(int32_t transcriber, const char* context, int32_t max_terms);
    int32_t (*set_keyterms)(int32_t transcriber, const char* keyterms);
    const char* (*error_to_string)(int32_t code);
};

// The library's own exports.
const TranscriberApi& library_transcriber_api();

}  // namespace wexhollow
