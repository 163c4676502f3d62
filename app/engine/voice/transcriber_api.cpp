/*
 * Binds the TranscriberApi table to the speech library's own exported functions. The table is
 * built once as a function-local static and handed out by reference, so every caller shares one
 * table.
 */
#include "engine/voice/transcriber_api.hpp"

namespace wexhollow {

const TranscriberApi& library_transcriber_api() {
    static const TranscriberApi api{
        wexhollow_load_transcriber_from_files,
        wexhollow_free_transcriber,
        wexhollow_create_stream,
        wexhollow_start_stream,
        wexhollow_free_stream,
        wexhollow_transcribe_add_audio_to_stream,
        wexhollow_transcribe_stream,
        wexhollow_transcriber_set_context,
        wexhollow_transcriber_set_keyterms,
        wexhollow_error_to_string,
    };
    return api;
}

}  // namespace wexhollow
