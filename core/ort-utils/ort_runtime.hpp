#pragma once
// ONNX Runtime, loaded at first use so that everything that needs no neural
// model runs on a machine without it.
#include <filesystem>
#include <stdexcept>
#include <string>

#include <onnxruntime_c_api.h>

namespace wexhollow {

class OrtUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The API version the speech library is written against.
inline constexpr uint32_t kOrtApiVersion = 23;

// The C API table; loads the library once, thread-safely. Throws
// OrtUnavailable with one clear line when it cannot.
const OrtApi& ort_api();
// The runtime's own version text ("1.30.0").
std::string ort_version();
// Where the library was loaded from (empty before the first successful load).
std::filesystem::path ort_library_path();

// The CPU provider's append function, which the library exports beside its
// API table (use_arena 0 or 1); null when this runtime lacks it. Loads the
// runtime like ort_api().
using OrtAppendCpuProvider = OrtStatus* (*)(OrtSessionOptions* options, int use_arena);
OrtAppendCpuProvider ort_cpu_provider_appender();

}  // namespace wexhollow
