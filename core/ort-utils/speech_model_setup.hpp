#pragma once
// What both speech-to-text models make in their constructors: the API table,
// an environment under the model's log id, CPU memory information and the
// session options of the model recipe. A failed runtime call is logged and
// leaves its handle null, so the load that needs it fails later.
#include <string>
#include <vector>

#include <onnxruntime_c_api.h>

namespace wexhollow {

struct SpeechModelHandles {
    const OrtApi* ort_api = nullptr;
    OrtEnv* env = nullptr;
    OrtSessionOptions* session_options = nullptr;
    OrtMemoryInfo* memory_info = nullptr;
};

// Throws OrtUnavailable (one clear line) when the runtime cannot be loaded.
SpeechModelHandles create_speech_model_handles(const char* log_id, const std::vector<std::string>& ort_providers,
                                               const std::string& coreml_cache_dir);
// Options, memory information, then the environment, last.
void release_speech_model_handles(SpeechModelHandles& handles);

// The session for `path` or `data`, made before the caller's old one is
// touched; "Error: %d" and "Error: <what> is nullptr" lines as the loads
// write them. Null on failure.
// `function` names the load in those lines.
OrtSession* make_model_session(const SpeechModelHandles& handles, const char* path, const char* what,
                               const char* function);
OrtSession* make_model_session(const SpeechModelHandles& handles, const void* data, size_t size, const char* what,
                               const char* function);

}  // namespace wexhollow
