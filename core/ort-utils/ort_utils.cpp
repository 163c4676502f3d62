/*
 * Builds session options in two ways: make_session_options throws Ort::Exception at the first
 * failed step, while the ort_configure_* helpers log each failure through WEXHOLLOW_ORT_LOGGED and
 * carry on. Provider text goes from parse_ort_providers to normalize_ort_provider_name, then into
 * ort_append_execution_providers. Sessions come from a file or from bytes, and ort_run can time a
 * run and log input shapes. The shape and type queries share with_type_info, which fetches the
 * type info, reads it and releases it. The only state shared across calls is the
 * WEXHOLLOW_ORT_SINGLE_THREAD environment variable, which is read again on each call.
 */
#include "ort-utils/ort_utils.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "ort-utils/physical_cores.hpp"
#include "wexhollow-utils/log_line.hpp"

namespace wexhollow {

namespace {

// The six C whitespace characters that are trimmed from provider text.
const std::string kBlank = " \t\n\v\f\r";

// An empty directory gives null settings; otherwise the pointer borrows the string's buffer, so it
// is only valid while coreml_cache_dir lives, and the callers here use it at once.
const char* provider_settings_of(const std::string& coreml_cache_dir) {
    return coreml_cache_dir.empty() ? nullptr : coreml_cache_dir.c_str();
}

}  // namespace

bool ort_log_status(const OrtApi* ort_api, OrtStatus* status, const char* file, int line,
                    const char* function) noexcept {
    // A null status is the runtime's success value, so there is nothing to log or release.
    if (!status) return true;
    write_log_line(file, line, function, "ORT Error: %s", ort_api->GetErrorMessage(status));
    // Released only after logging, because the message text belongs to the status.
    ort_api->ReleaseStatus(status);
    return false;
}

// ---- options and providers

Ort::SessionOptions make_session_options(const std::vector<std::string>& providers,
                                         const std::string& coreml_cache_dir, int intra_op_threads,
                                         int inter_op_threads) {
    return make_session_options(ort_api(), providers, coreml_cache_dir, intra_op_threads, inter_op_threads);
}

Ort::SessionOptions make_session_options(const OrtApi& api, const std::vector<std::string>& providers,
                                         const std::string& coreml_cache_dir, int intra_op_threads,
                                         int inter_op_threads) {
    OrtSessionOptions* raw = nullptr;
    Ort::throw_on_error(api, api.CreateSessionOptions(&raw));
    // Wrapped at once so the handle is released if any later step throws.
    Ort::SessionOptions options(raw);
    Ort::throw_on_error(api, api.SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL));
    Ort::throw_on_error(api, api.SetIntraOpNumThreads(options, intra_op_threads));
    Ort::throw_on_error(api, api.SetInterOpNumThreads(options, inter_op_threads));
    // An intra-op count of 0 hands the choice to the threading rule, which may set the physical
    // core count; any other count stays as given.
    if (intra_op_threads == 0) ort_configure_cpu_threading(&api, options);
    Ort::throw_on_error(api, api.AddSessionConfigEntry(options, "session.load_model_format", "ORT"));
    // With no providers nothing is appended, and the runtime keeps its own default.
    if (!providers.empty()) {
        Ort::throw_on_error(api, ort_append_execution_providers(&api, options, providers,
                                                                provider_settings_of(coreml_cache_dir)));
    }
    return options;
}

std::vector<std::string> parse_ort_providers(const std::string& value) {
    std::vector<std::string> providers;
    // All-blank text gives no providers rather than one empty name.
    if (trim_chars(value, kBlank).empty()) return providers;
    size_t start = 0;
    while (true) {
        const size_t comma = value.find(',', start);
        // A length of npos takes the rest of the text. Example: " CPU , coreml" gives "CPU" then
        // "coreml", normalised to cpu and coreml.
        const std::string piece = trim_chars(value.substr(start, comma == std::string::npos ? comma : comma - start),
                                             kBlank);
        // A doubled, leading or trailing comma, as in "cpu,", leaves an empty piece and throws.
        if (piece.empty()) throw std::invalid_argument("ort_providers contains an empty provider name");
        providers.push_back(normalize_ort_provider_name(piece));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return providers;
}

std::string normalize_ort_provider_name(const std::string& name) {
    // Known aliases map to short names; any other name comes back lower-cased, and
    // ort_append_execution_provider rejects it later.
    const std::string lower = to_lower(trim_chars(name, kBlank));
    if (lower == "cpu" || lower == "cpuexecutionprovider") return "cpu";
    if (lower == "coreml" || lower == "coremlexecutionprovider") return "coreml";
    if (lower == "nnapi" || lower == "nnapiexecutionprovider" || lower == "nnapiprovider") return "nnapi";
    return lower;
}

OrtStatus* ort_append_execution_providers(const OrtApi* ort_api, OrtSessionOptions* options,
                                          const std::vector<std::string>& providers, const char* provider_settings) {
    // A null table or options counts as success with nothing appended.
    if (!ort_api || !options) return nullptr;
    for (const auto& name : providers) {
        // Stops at the first failing provider; the ones appended before it stay in the options.
        if (OrtStatus* status = ort_append_execution_provider(ort_api, options, name, provider_settings))
            return status;
    }
    return nullptr;
}

OrtStatus* ort_append_execution_provider(const OrtApi* ort_api, OrtSessionOptions* options, const std::string& name,
                                         const char* /*provider_settings: no provider here reads it*/) {
    if (name == "cpu") {
        OrtAppendCpuProvider append = ort_cpu_provider_appender();
        if (!append) return ort_api->CreateStatus(ORT_FAIL, "this ONNX Runtime has no CPU execution provider to append");
        // use_arena 0, so the appended CPU provider runs without the memory arena.
        return append(options, 0);
    }
    // coreml and nnapi are recognised names, but this code always answers them with an
    // invalid-argument status.
    if (name == "coreml")
        return ort_api->CreateStatus(ORT_INVALID_ARGUMENT, "CoreML execution provider is not available on this platform");
    if (name == "nnapi")
        return ort_api->CreateStatus(ORT_INVALID_ARGUMENT, "NNAPI execution provider is not available on this platform");
    // The temporary message string lives until the end of this full expression, which covers the
    // CreateStatus call.
    return ort_api->CreateStatus(ORT_INVALID_ARGUMENT, ("Unknown ONNX Runtime execution provider: " + name).c_str());
}

bool ort_single_thread_requested() {
    const char* value = std::getenv("WEXHOLLOW_ORT_SINGLE_THREAD");
    // Unset, "" or "0" gives false; "1", and even "no", give true.
    return value && *value && std::string(value) != "0";
}

void ort_configure_cpu_threading(const OrtApi* ort_api, OrtSessionOptions* options) {
    // With the switch on, nothing changes here; ort_maybe_force_single_thread sets the single
    // thread instead.
    if (ort_single_thread_requested()) return;
    // With spinning off, idle intra-op threads do not busy-wait for work.
    WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->AddSessionConfigEntry(options, "session.intra_op.allow_spinning", "0"));
    const int cores = physical_core_count();
    // A non-positive count leaves whatever intra-op count was already set.
    if (cores <= 0) return;
    // A machine reported as having 8 physical cores gets 8 intra-op threads.
    WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->SetIntraOpNumThreads(options, cores));
}

void ort_maybe_force_single_thread(const OrtApi* ort_api, OrtSessionOptions* options) {
    if (!ort_single_thread_requested()) return;
    WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->SetIntraOpNumThreads(options, 1));
    WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->SetInterOpNumThreads(options, 1));
    // Sequential mode with one thread of each kind makes every run use a single thread.
    WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->SetSessionExecutionMode(options, ORT_SEQUENTIAL));
}

void ort_configure_ort_file_session(const OrtApi* ort_api, OrtSessionOptions* options) {
    // Extended is one level below the ORT_ENABLE_ALL used by make_session_options.
    WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->SetSessionGraphOptimizationLevel(options, ORT_ENABLE_EXTENDED));
    ort_configure_cpu_threading(ort_api, options);
    WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->AddSessionConfigEntry(options, "session.load_model_format", "ORT"));
    // With this entry, a session made by ort_session_from_memory reads the caller's buffer in
    // place, which is why that buffer must outlive it.
    WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->AddSessionConfigEntry(options, "session.use_ort_model_bytes_directly", "1"));
    WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->AddSessionConfigEntry(options, "session.use_env_allocators", "1"));
    WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->AddSessionConfigEntry(options, "session.disable_prepacking", "1"));
    WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->EnableCpuMemArena(options));
}

void ort_configure_execution_providers(const OrtApi* ort_api, OrtSessionOptions* options,
                                       const std::vector<std::string>& providers,
                                       const std::string& coreml_cache_dir) {
    if (providers.empty()) return;
    // A failed provider is logged, the rest of the list is not tried, and the providers appended
    // before it stay.
    WEXHOLLOW_ORT_LOGGED(ort_api, ort_append_execution_providers(ort_api, options, providers,
                                                                 provider_settings_of(coreml_cache_dir)));
}

// ---- sessions and runs

OrtStatus* ort_create_env(const OrtApi* ort_api, OrtLoggingLevel level, const char* log_id, OrtEnv** out) {
    return ort_api->CreateEnv(level, log_id, out);
}

int ort_session_from_path(const OrtApi* ort_api, OrtEnv* env, const OrtSessionOptions* options, const char* path,
                          OrtSession** out, const void** model_data, size_t* model_size) {
    // A missing path gives a line on stderr with this file's location and returns -1 without
    // calling the runtime.
    if (!std::filesystem::exists(path)) {
        std::cerr << "Model directory '" << path << "' does not exist at " << __FILE__ << ":" << __LINE__ << "\n";
        std::cerr.flush();
        return -1;
    }
    OrtSession* session = nullptr;
    if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->CreateSession(env, path, options, &session))) return -1;
    *out = session;
    // The session came from the file, so there are no model bytes to keep; both out pointers may
    // be null.
    if (model_data) *model_data = nullptr;
    if (model_size) *model_size = 0;
    return 0;
}

int ort_session_from_memory(const OrtApi* ort_api, OrtEnv* env, const OrtSessionOptions* options, const void* data,
                            size_t size, OrtSession** out) {
    // Only the table and data are checked; env and options go to the runtime unchecked.
    if (!ort_api) {
        WEXHOLLOW_LOG("Error: ort_api is nullptr");
        return -1;
    }
    if (!data) {
        WEXHOLLOW_LOG("Error: data is nullptr");
        return -1;
    }
    // The runtime writes the session straight into *out.
    if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->CreateSessionFromArray(env, data, size, options, out))) return -1;
    return 0;
}

OrtStatus* ort_run(const OrtApi* ort_api, OrtSession* session, const char* const* input_names,
                   const OrtValue* const* inputs, size_t input_count, const char* const* output_names,
                   size_t output_count, OrtValue** outputs, const char* label, bool log) {
    // Without logging the status is returned directly, with no timing or shape queries.
    if (!log)
        return ort_api->Run(session, nullptr, input_names, inputs, input_count, output_names, output_count, outputs);
    const auto start = std::chrono::steady_clock::now();
    OrtStatus* status =
        ort_api->Run(session, nullptr, input_names, inputs, input_count, output_names, output_count, outputs);
    const auto stop = std::chrono::steady_clock::now();
    // Nanoseconds divided by a million give fractional milliseconds: 2,345,678 ns logs as 2.35 ms.
    const double ms = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count()) /
                      1000000.0;
    WEXHOLLOW_LOG("ORT Run %s took %.2f ms for inputs:", label, ms);
    // Shapes are logged whether or not the run succeeded, and each one is a separate type-info
    // query.
    for (size_t i = 0; i < input_count; ++i) {
        std::string dims;
        // A failed shape query logs its own error, and that input prints as [].
        for (int64_t d : ort_get_value_shape(ort_api, inputs[i])) {
            if (!dims.empty()) dims += ", ";
            dims += std::to_string(d);
        }
        WEXHOLLOW_LOG("%s = [%s]", input_names[i], dims.c_str());
    }
    // The status is not logged here, so the caller must check and release it.
    return status;
}

std::vector<int64_t> ort_get_shape(const OrtApi* ort_api, const OrtTypeInfo* type_info) {
    const OrtTensorTypeAndShapeInfo* tensor = nullptr;
    // When the type info is not a tensor, the cast fails or yields null, and the shape is empty.
    if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->CastTypeInfoToTensorInfo(type_info, &tensor)) || !tensor) return {};
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->GetTensorElementType(tensor, &type));
    size_t count = 0;
    if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->GetDimensionsCount(tensor, &count))) return {};
    // If GetDimensions fails, its error is logged and count zeros are returned.
    std::vector<int64_t> dims(count, 0);
    WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->GetDimensions(tensor, dims.data(), count));
    return dims;
}

ONNXTensorElementDataType ort_get_type(const OrtApi* ort_api, const OrtTypeInfo* type_info) {
    const OrtTensorTypeAndShapeInfo* tensor = nullptr;
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    // A non-tensor type gives UNDEFINED without logging anything further.
    if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->CastTypeInfoToTensorInfo(type_info, &tensor)) || !tensor) return type;
    WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->GetTensorElementType(tensor, &type));
    return type;
}

namespace {

// The type information of one input, output or value, released on return.
// Without it (a failed query, an index past the end) the answer is empty.
template <typename Answer, typename Query>
Answer with_type_info(const OrtApi* ort_api, Query query, Answer (*read)(const OrtApi*, const OrtTypeInfo*),
                      Answer none, const char* function) {
    OrtTypeInfo* info = nullptr;
    // A failure is logged with this helper's file and line, but under the calling function's name
    // passed in as function.
    if (!ort_log_status(ort_api, query(&info), source_file_name(__FILE__), __LINE__, function) || !info) return none;
    Answer answer = read(ort_api, info);
    // Released only after read has copied what it needs into answer.
    ort_api->ReleaseTypeInfo(info);
    return answer;
}

}  // namespace

std::vector<int64_t> ort_get_input_shape(const OrtApi* ort_api, OrtSession* session, size_t index) {
    return with_type_info<std::vector<int64_t>>(
        ort_api, [&](OrtTypeInfo** info) { return ort_api->SessionGetInputTypeInfo(session, index, info); },
        ort_get_shape, {}, __func__);
}

std::vector<int64_t> ort_get_output_shape(const OrtApi* ort_api, OrtSession* session, size_t index) {
    return with_type_info<std::vector<int64_t>>(
        ort_api, [&](OrtTypeInfo** info) { return ort_api->SessionGetOutputTypeInfo(session, index, info); },
        ort_get_shape, {}, __func__);
}

// ort_run's log uses this to print each input's shape.
std::vector<int64_t> ort_get_value_shape(const OrtApi* ort_api, const OrtValue* value) {
    return with_type_info<std::vector<int64_t>>(
        ort_api, [&](OrtTypeInfo** info) { return ort_api->GetTypeInfo(value, info); }, ort_get_shape, {},
        __func__);
}

// Uses the same input query as ort_get_input_shape, but reads it through ort_get_type.
ONNXTensorElementDataType ort_get_input_type(const OrtApi* ort_api, OrtSession* session, size_t index) {
    return with_type_info<ONNXTensorElementDataType>(
        ort_api, [&](OrtTypeInfo** info) { return ort_api->SessionGetInputTypeInfo(session, index, info); },
        ort_get_type, ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED, __func__);
}

ONNXTensorElementDataType ort_get_output_type(const OrtApi* ort_api, OrtSession* session, size_t index) {
    return with_type_info<ONNXTensorElementDataType>(
        ort_api, [&](OrtTypeInfo** info) { return ort_api->SessionGetOutputTypeInfo(session, index, info); },
        ort_get_type, ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED, __func__);
}

ONNXTensorElementDataType ort_get_value_type(const OrtApi* ort_api, const OrtValue* value) {
    return with_type_info<ONNXTensorElementDataType>(
        ort_api, [&](OrtTypeInfo** info) { return ort_api->GetTypeInfo(value, info); }, ort_get_type,
        ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED, __func__);
}

}  // namespace wexhollow
