#pragma once
// Reading a runtime output only after its element type and count were
// compared with what the caller is about to copy, so that a model whose
// outputs do not match its configuration fails in words instead of reading
// past the runtime's buffer.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include <onnxruntime_c_api.h>

namespace wexhollow {

inline constexpr size_t kAnyElementCount = std::numeric_limits<size_t>::max();

// The output's data when its type is `type` and it holds `expected_count`
// elements (any count with kAnyElementCount); its shape goes to `shape` when
// given. Null after one logged line: a runtime error ("ORT Error: ...") or
// "Output <name> has <n> values of element type <t>, expected ...". `failure`
// then tells them apart: -1 for the runtime error, 1 for the mismatch.
const void* ort_checked_output(const OrtApi* ort_api, const OrtValue* value, const char* name,
                               ONNXTensorElementDataType type, size_t expected_count,
                               std::vector<int64_t>* shape = nullptr, int* failure = nullptr);

inline const float* ort_float_output(const OrtApi* ort_api, const OrtValue* value, const char* name,
                                     size_t expected_count, std::vector<int64_t>* shape = nullptr,
                                     int* failure = nullptr) {
    return static_cast<const float*>(ort_checked_output(ort_api, value, name, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT,
                                                        expected_count, shape, failure));
}

// The value's element type and dimensions; false after a logged "ORT Error" line.
bool ort_tensor_info(const OrtApi* ort_api, const OrtValue* value, ONNXTensorElementDataType* type,
                     std::vector<int64_t>* dims);

// Product of the dimensions; 0 for a negative one.
size_t shape_element_count(const std::vector<int64_t>& shape);

}  // namespace wexhollow
