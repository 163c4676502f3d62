/*
 * Builds and releases the runtime objects shared by the speech models, and loads their sessions
 * from a file or from memory. create_speech_model_handles fills a SpeechModelHandles record, which
 * release_speech_model_handles later empties. Both make_model_session overloads take the
 * environment and session options from that record. Both pass the result through one checker, so
 * each load reports failures the same way.
 */
#include "ort-utils/speech_model_setup.hpp"

#include "ort-utils/ort_runtime.hpp"
#include "ort-utils/ort_utils.hpp"
#include "wexhollow-utils/log_line.hpp"

namespace wexhollow {

SpeechModelHandles create_speech_model_handles(const char* log_id, const std::vector<std::string>& ort_providers,
                                               const std::string& coreml_cache_dir) {
    SpeechModelHandles h;
    h.ort_api = &ort_api();
    // Each call is logged on failure and leaves its handle null without stopping the steps after
    // it.
    WEXHOLLOW_ORT_LOGGED(h.ort_api, ort_create_env(h.ort_api, ORT_LOGGING_LEVEL_WARNING, log_id, &h.env));
    WEXHOLLOW_ORT_LOGGED(h.ort_api, h.ort_api->CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &h.memory_info));
    // The option setters run only when the options object exists, since all of them write into it.
    if (WEXHOLLOW_ORT_LOGGED(h.ort_api, h.ort_api->CreateSessionOptions(&h.session_options))) {
        ort_maybe_force_single_thread(h.ort_api, h.session_options);
        ort_configure_ort_file_session(h.ort_api, h.session_options);
        ort_configure_execution_providers(h.ort_api, h.session_options, ort_providers, coreml_cache_dir);
    }
    return h;
}

void release_speech_model_handles(SpeechModelHandles& h) {
    // A record with no API table holds no handles to release.
    if (!h.ort_api) return;
    if (h.session_options) h.ort_api->ReleaseSessionOptions(h.session_options);
    if (h.memory_info) h.ort_api->ReleaseMemoryInfo(h.memory_info);
    if (h.env) h.ort_api->ReleaseEnv(h.env);
    // Every handle goes back to null while the API table stays, so a second release frees nothing.
    h = SpeechModelHandles{h.ort_api};
}

namespace {

// A nonzero code is logged and returns null whatever session pointer came back. A zero code with a
// null session gets its own line naming `what`.
OrtSession* checked_session(int code, OrtSession* session, const char* what, const char* function) {
    if (code != 0) {
        write_log_line(source_file_name(__FILE__), __LINE__, function, "Error: %d", code);
        return nullptr;
    }
    if (!session) write_log_line(source_file_name(__FILE__), __LINE__, function, "Error: %s is nullptr", what);
    return session;
}

}  // namespace

OrtSession* make_model_session(const SpeechModelHandles& h, const char* path, const char* what,
                               const char* function) {
    // A null path is refused before the runtime is called.
    if (!path) {
        write_log_line(source_file_name(__FILE__), __LINE__, function, "Error: the path of %s is null", what);
        return nullptr;
    }
    OrtSession* session = nullptr;
    const void* bytes = nullptr;
    size_t size = 0;
    const int code = ort_session_from_path(h.ort_api, h.env, h.session_options, path, &session, &bytes, &size);
    return checked_session(code, session, what, function);
}

OrtSession* make_model_session(const SpeechModelHandles& h, const void* data, size_t size, const char* what,
                               const char* function) {
    OrtSession* session = nullptr;
    const int code = ort_session_from_memory(h.ort_api, h.env, h.session_options, data, size, &session);
    return checked_session(code, session, what, function);
}

}  // namespace wexhollow
