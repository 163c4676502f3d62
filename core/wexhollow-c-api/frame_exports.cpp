// The exports every caller starts with: the interface version, the texts of
// the result codes and the release of handed-out buffers.
#include <cstdlib>

#include "wexhollow-c-api/api_frame.hpp"

extern "C" {

int32_t wexhollow_get_version(void) {
    WEXHOLLOW_API_CALL_LOG("wexhollow_get_version");
    return WEXHOLLOW_INTERFACE_VERSION;
}

const char* wexhollow_error_to_string(int32_t code) {
    switch (code) {
        case WEXHOLLOW_ERROR_NONE: return "Success";
        case WEXHOLLOW_ERROR_INVALID_HANDLE: return "Invalid handle";
        case WEXHOLLOW_ERROR_INVALID_ARGUMENT: return "Invalid argument";
        case WEXHOLLOW_ERROR_STREAMING_IN_PROGRESS: return "A streaming generation is in progress";
        case WEXHOLLOW_TTS_NO_SENTENCE_YET: return "No complete sentence is buffered yet";
        case WEXHOLLOW_TTS_END_OF_STREAM: return "End of stream";
        case WEXHOLLOW_TTS_CANCELLED: return "Streaming generation was cancelled";
        default: return "Unknown error";
    }
}

void wexhollow_free_buffer(void* buffer) { std::free(buffer); }

void wexhollow_free_embedding(void* embedding) { std::free(embedding); }

}  // extern "C"
