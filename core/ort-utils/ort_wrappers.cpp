/*
 * Defines the throwing wrappers: each wrapped C call passes its status to throw_on_error, which
 * turns a non-null status into Ort::Exception. Each handle is reached through ort_api(), so the
 * first wrapper used loads the runtime, and it may throw OrtUnavailable before any handle exists.
 * TensorInfo keeps the tensor queries from leaking their info object. The name helper copies each
 * runtime-allocated name and frees it at once. Run passes Value arrays to the C API as arrays of
 * handles.
 */
#include "ort-utils/ort_wrappers.hpp"

namespace Ort {

void throw_on_error(const OrtApi& api, OrtStatus* status) {
    if (!status) return;
    // The message and code are copied out before the release, because both belong to the status.
    std::string message = api.GetErrorMessage(status);
    const OrtErrorCode code = api.GetErrorCode(status);
    api.ReleaseStatus(status);
    throw Exception(message, code);
}

Env::Env(OrtLoggingLevel level, const char* log_id) {
    // A failed create throws from the constructor and leaves no handle to release.
    throw_on_error(wexhollow::ort_api().CreateEnv(level, log_id, &handle_));
}

SessionOptions SessionOptions::create() {
    OrtSessionOptions* options = nullptr;
    throw_on_error(wexhollow::ort_api().CreateSessionOptions(&options));
    return SessionOptions(options);
}

void SessionOptions::add_config_entry(const char* key, const char* value) {
    throw_on_error(wexhollow::ort_api().AddSessionConfigEntry(handle_, key, value));
}

MemoryInfo MemoryInfo::cpu(OrtAllocatorType type, OrtMemType memory) {
    OrtMemoryInfo* info = nullptr;
    throw_on_error(wexhollow::ort_api().CreateCpuMemoryInfo(type, memory, &info));
    return MemoryInfo(info);
}

Value Value::tensor(const MemoryInfo& memory, void* data, size_t byte_size, const int64_t* shape, size_t rank,
                    ONNXTensorElementDataType type) {
    OrtValue* value = nullptr;
    // The value points into data rather than copying it; on failure value stays null and nothing
    // is owned.
    throw_on_error(wexhollow::ort_api().CreateTensorWithDataAsOrtValue(memory, data, byte_size, shape, rank, type,
                                                                        &value));
    return Value(value);
}

namespace {

// The tensor facts of a value, released on every path.
struct TensorInfo {
    const OrtApi& api = wexhollow::ort_api();
    OrtTensorTypeAndShapeInfo* info = nullptr;
    // If this throws, the constructor did not finish and the destructor does not run, so info is
    // released only after it was created.
    explicit TensorInfo(const OrtValue* value) { throw_on_error(api, api.GetTensorTypeAndShape(value, &info)); }
    // Runs on every exit from element_type, shape and element_count, including the throws after
    // construction.
    ~TensorInfo() { api.ReleaseTensorTypeAndShapeInfo(info); }
    TensorInfo(const TensorInfo&) = delete;
    TensorInfo& operator=(const TensorInfo&) = delete;
};

}  // namespace

ONNXTensorElementDataType Value::element_type() const {
    TensorInfo t(handle_);
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    throw_on_error(t.api, t.api.GetTensorElementType(t.info, &type));
    return type;
}

std::vector<int64_t> Value::shape() const {
    TensorInfo t(handle_);
    size_t rank = 0;
    throw_on_error(t.api, t.api.GetDimensionsCount(t.info, &rank));
    // Rank 0, a scalar, gives an empty shape.
    std::vector<int64_t> dims(rank);
    throw_on_error(t.api, t.api.GetDimensions(t.info, dims.data(), rank));
    return dims;
}

size_t Value::element_count() const {
    TensorInfo t(handle_);
    size_t count = 0;
    throw_on_error(t.api, t.api.GetTensorShapeElementCount(t.info, &count));
    return count;
}

void* Value::mutable_data() const {
    void* data = nullptr;
    throw_on_error(wexhollow::ort_api().GetTensorMutableData(handle_, &data));
    return data;
}

Session::Session(const Env& env, const std::filesystem::path& model, const SessionOptions& options) {
    throw_on_error(wexhollow::ort_api().CreateSession(env, model.c_str(), options, &handle_));
}

Session::Session(const Env& env, const void* data, size_t size, const SessionOptions& options) {
    throw_on_error(wexhollow::ort_api().CreateSessionFromArray(env, data, size, options, &handle_));
}

size_t Session::input_count() const {
    size_t count = 0;
    throw_on_error(wexhollow::ort_api().SessionGetInputCount(handle_, &count));
    return count;
}

size_t Session::output_count() const {
    size_t count = 0;
    throw_on_error(wexhollow::ort_api().SessionGetOutputCount(handle_, &count));
    return count;
}

namespace {

using NameGetter = decltype(&OrtApi::SessionGetInputName);

// The input and output name getters share one signature, so this helper serves both through a
// member pointer.
std::vector<std::string> names(const OrtSession* session, size_t count, NameGetter getter) {
    const OrtApi& api = wexhollow::ort_api();
    OrtAllocator* allocator = nullptr;
    // The default allocator both hands out each name and frees it.
    throw_on_error(api, api.GetAllocatorWithDefaultOptions(&allocator));
    std::vector<std::string> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        throw_on_error(api, (api.*getter)(session, i, allocator, &name));
        // Copied into a std::string and freed at once; if a later getter throws, every earlier
        // name has already been freed.
        out.emplace_back(name);
        allocator->Free(allocator, name);
    }
    return out;
}

}  // namespace

std::vector<std::string> Session::input_names() const {
    return names(handle_, input_count(), &OrtApi::SessionGetInputName);
}

std::vector<std::string> Session::output_names() const {
    return names(handle_, output_count(), &OrtApi::SessionGetOutputName);
}

std::vector<Value> Session::run(std::span<const char* const> input_names, std::span<const Value> inputs,
                                std::span<const char* const> output_names) const {
    // The check comes before any output is allocated or the runtime is called.
    if (input_names.size() != inputs.size())
        throw std::invalid_argument("Ort::Session::run: input names and values differ in number");
    // The outputs start as null handles; Run fills them through the one-handle layout asserted in
    // the header.
    std::vector<Value> outputs(output_names.size());
    throw_on_error(wexhollow::ort_api().Run(handle_, nullptr, input_names.data(),
                                            reinterpret_cast<const OrtValue* const*>(inputs.data()), inputs.size(),
                                            output_names.data(), output_names.size(),
                                            reinterpret_cast<OrtValue**>(outputs.data())));
    return outputs;
}

}  // namespace Ort
