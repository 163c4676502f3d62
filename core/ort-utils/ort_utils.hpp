#pragma once
// The runtime layer every neural model of the speech library stands on:
// session options (the engines' recipe, which throws, and the speech models'
// recipe, which logs), execution providers, threading, sessions from a file or
// from memory, runs with their timing log, and shape and type queries.
//
// The functions that take the table first take it from the caller, so that a
// test can hand in a copy whose setters record what they were given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ort-utils/ort_wrappers.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

// ---- options and providers

// The engines' recipe: optimisation level 99, the thread counts (0 keeps the
// runtime's default; an intra-op count of 0 applies the threading rule), ORT
// model format, then the providers. Throws Ort::Exception.
Ort::SessionOptions make_session_options(const std::vector<std::string>& providers,
                                         const std::string& coreml_cache_dir, int intra_op_threads,
                                         int inter_op_threads);
// The same through the given table.
Ort::SessionOptions make_session_options(const OrtApi& ort_api, const std::vector<std::string>& providers,
                                         const std::string& coreml_cache_dir, int intra_op_threads,
                                         int inter_op_threads);

// Comma-separated names of an "ort_providers" value, canonical; blank gives
// none. Throws std::invalid_argument on an empty name.
std::vector<std::string> parse_ort_providers(const std::string& value);
std::string normalize_ort_provider_name(const std::string& name);

// Null when every provider was appended, else the first error (the caller
// releases it). A null table or options append nothing.
OrtStatus* ort_append_execution_providers(const OrtApi* ort_api, OrtSessionOptions* options,
                                          const std::vector<std::string>& providers, const char* provider_settings);
OrtStatus* ort_append_execution_provider(const OrtApi* ort_api, OrtSessionOptions* options, const std::string& name,
                                         const char* provider_settings);

// The speech models' recipe, in this order; each logs its failures and goes on.
void ort_maybe_force_single_thread(const OrtApi* ort_api, OrtSessionOptions* options);
void ort_configure_ort_file_session(const OrtApi* ort_api, OrtSessionOptions* options);
void ort_configure_execution_providers(const OrtApi* ort_api, OrtSessionOptions* options,
                                       const std::vector<std::string>& providers,
                                       const std::string& coreml_cache_dir);

// No spinning and one intra-op thread per core of the highest class, unless
// the single-thread switch is on.
void ort_configure_cpu_threading(const OrtApi* ort_api, OrtSessionOptions* options);

// WEXHOLLOW_ORT_SINGLE_THREAD is set, not empty and not "0"; read on every call.
bool ort_single_thread_requested();

// ---- sessions and runs

OrtStatus* ort_create_env(const OrtApi* ort_api, OrtLoggingLevel level, const char* log_id, OrtEnv** out);

// 0 or -1. On success the model-bytes pair is set to null and 0 (the session
// was made from the file); on failure the out values are left alone.
int ort_session_from_path(const OrtApi* ort_api, OrtEnv* env, const OrtSessionOptions* options, const char* path,
                          OrtSession** out, const void** model_data, size_t* model_size);
// 0 or -1. The bytes must outlive the session when the options use them in place.
int ort_session_from_memory(const OrtApi* ort_api, OrtEnv* env, const OrtSessionOptions* options, const void* data,
                            size_t size, OrtSession** out);

// The run's status, unlogged. With log set, also the time the run took and
// each input's shape, under label.
OrtStatus* ort_run(const OrtApi* ort_api, OrtSession* session, const char* const* input_names,
                   const OrtValue* const* inputs, size_t input_count, const char* const* output_names,
                   size_t output_count, OrtValue** outputs, const char* label, bool log);

// Empty, or 0 (undefined), after a logged failure.
std::vector<int64_t> ort_get_input_shape(const OrtApi* ort_api, OrtSession* session, size_t index);
std::vector<int64_t> ort_get_output_shape(const OrtApi* ort_api, OrtSession* session, size_t index);
std::vector<int64_t> ort_get_value_shape(const OrtApi* ort_api, const OrtValue* value);
std::vector<int64_t> ort_get_shape(const OrtApi* ort_api, const OrtTypeInfo* type_info);
ONNXTensorElementDataType ort_get_input_type(const OrtApi* ort_api, OrtSession* session, size_t index);
ONNXTensorElementDataType ort_get_output_type(const OrtApi* ort_api, OrtSession* session, size_t index);
ONNXTensorElementDataType ort_get_value_type(const OrtApi* ort_api, const OrtValue* value);
ONNXTensorElementDataType ort_get_type(const OrtApi* ort_api, const OrtTypeInfo* type_info);

// Logs "ORT Error: <message>" from the given place and releases the status.
// True when there was none.
bool ort_log_status(const OrtApi* ort_api, OrtStatus* status, const char* file, int line,
                    const char* function) noexcept;

}  // namespace wexhollow

// A runtime call whose failure is logged from the calling place; true on success.
#define WEXHOLLOW_ORT_LOGGED(api, call) \
    ::wexhollow::ort_log_status((api), (call), ::wexhollow::source_file_name(__FILE__), __LINE__, __func__)
