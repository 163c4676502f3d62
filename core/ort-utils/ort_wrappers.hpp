#pragma once
// Owning wrappers over the runtime's C handles, for the code that throws on a
// runtime error (the speech engines, split weights, model pairs). The runtime's
// own C++ header does not come with the C headers we build against; these few
// classes keep its names so the engines read the same. They reach the API
// table through ort_api(), so nothing runs before the runtime is loaded.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ort-utils/ort_runtime.hpp"

namespace Ort {

// A failed runtime call: the runtime's message and code.
class Exception : public std::runtime_error {
public:
    Exception(const std::string& message, OrtErrorCode code) : std::runtime_error(message), code_(code) {}
    OrtErrorCode error_code() const noexcept { return code_; }

private:
    OrtErrorCode code_;
};

// Throws the status as an Exception (after releasing it) when it is not null.
void throw_on_error(const OrtApi& api, OrtStatus* status);
inline void throw_on_error(OrtStatus* status) { throw_on_error(wexhollow::ort_api(), status); }

// One owned handle, released through the table's matching Release call.
template <typename T, void(ORT_API_CALL* OrtApi::*Release)(T*)>
class Owned {
public:
    Owned() = default;
    Owned(std::nullptr_t) {}
    explicit Owned(T* owned) : handle_(owned) {}
    ~Owned() { reset(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, nullptr));
        return *this;
    }

    T* get() const noexcept { return handle_; }
    operator T*() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    T* release() noexcept { return std::exchange(handle_, nullptr); }
    void reset(T* owned = nullptr) noexcept {
        // A handle exists only once the table was loaded, so this cannot throw.
        if (handle_) (wexhollow::ort_api().*Release)(handle_);
        handle_ = owned;
    }

protected:
    T* handle_ = nullptr;
};

class Env : public Owned<OrtEnv, &OrtApi::ReleaseEnv> {
public:
    using Owned::Owned;
    Env(OrtLoggingLevel level, const char* log_id);
};

class SessionOptions : public Owned<OrtSessionOptions, &OrtApi::ReleaseSessionOptions> {
public:
    using Owned::Owned;
    // New options with the runtime's defaults.
    static SessionOptions create();
    void add_config_entry(const char* key, const char* value);
};

class MemoryInfo : public Owned<OrtMemoryInfo, &OrtApi::ReleaseMemoryInfo> {
public:
    using Owned::Owned;
    static MemoryInfo cpu(OrtAllocatorType type = OrtDeviceAllocator, OrtMemType memory = OrtMemTypeDefault);
};

class Value : public Owned<OrtValue, &OrtApi::ReleaseValue> {
public:
    using Owned::Owned;
    // A tensor over the caller's bytes, not copied: they must outlive the value.
    static Value tensor(const MemoryInfo& memory, void* data, size_t byte_size, const int64_t* shape, size_t rank,
                        ONNXTensorElementDataType type);
    ONNXTensorElementDataType element_type() const;
    std::vector<int64_t> shape() const;
    size_t element_count() const;
    void* mutable_data() const;
};
// Runs pass value arrays to the C API as arrays of handles.
static_assert(sizeof(Value) == sizeof(OrtValue*) && std::is_standard_layout_v<Value>);

class Session : public Owned<OrtSession, &OrtApi::ReleaseSession> {
public:
    using Owned::Owned;
    Session(const Env& env, const std::filesystem::path& model, const SessionOptions& options);
    // The bytes are read during the call unless the options say to use them in place.
    Session(const Env& env, const void* data, size_t size, const SessionOptions& options);

    size_t input_count() const;
    size_t output_count() const;
    std::vector<std::string> input_names() const;
    std::vector<std::string> output_names() const;
    // Inputs and names are parallel; one new value per output name.
    std::vector<Value> run(std::span<const char* const> input_names, std::span<const Value> inputs,
                           std::span<const char* const> output_names) const;
};

}  // namespace Ort
