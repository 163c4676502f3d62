/*
 * Checks a runtime output's element type and element count before handing out its data pointer.
 * ort_tensor_info reads the type and dimensions, and shape_element_count multiplies them out.
 * ort_checked_output compares both with the caller's expectation, logging one line and returning
 * null on a runtime error or a mismatch.
 */
#include "ort-utils/ort_output_check.hpp"

#include "ort-utils/ort_utils.hpp"
#include "wexhollow-utils/log_line.hpp"

namespace wexhollow {

namespace {

// These names appear only in the mismatch log lines.
const char* element_type_name(ONNXTensorElementDataType type) {
    switch (type) {
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return "float32";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: return "float16";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: return "float64";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: return "int64";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: return "int32";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL: return "bool";
        default: return "another type";
    }
}

}  // namespace

bool ort_tensor_info(const OrtApi* ort_api, const OrtValue* value, ONNXTensorElementDataType* type,
                     std::vector<int64_t>* dims) {
    OrtTensorTypeAndShapeInfo* info = nullptr;
    // Once obtained, the info object is released on every path, whether or not the later queries
    // succeed.
    if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->GetTensorTypeAndShape(value, &info))) return false;
    size_t rank = 0;
    bool read = WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->GetTensorElementType(info, type)) &&
                WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->GetDimensionsCount(info, &rank));
    if (read) {
        dims->resize(rank);
        read = WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->GetDimensions(info, dims->data(), rank));
    }
    ort_api->ReleaseTensorTypeAndShapeInfo(info);
    return read;
}

size_t shape_element_count(const std::vector<int64_t>& shape) {
    // Starting at 1 makes a rank-0 scalar count as one element; {1, 768} gives 768 and {-1, 768}
    // gives 0.
    size_t count = 1;
    for (int64_t d : shape) {
        if (d < 0) return 0;
        count *= static_cast<size_t>(d);
    }
    return count;
}

const void* ort_checked_output(const OrtApi* ort_api, const OrtValue* value, const char* name,
                               ONNXTensorElementDataType type, size_t expected_count, std::vector<int64_t>* shape,
                               int* failure) {
    int ignored = 0;
    // Writes go to the caller's slot or to a local one. They start at -1, so every runtime-error
    // return reports -1.
    int& result = failure ? *failure : ignored;
    result = -1;
    if (!value) {
        WEXHOLLOW_LOG("Output %s is missing", name);
        result = 1;
        return nullptr;
    }
    ONNXTensorElementDataType actual = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    std::vector<int64_t> dims;
    if (!ort_tensor_info(ort_api, value, &actual, &dims)) return nullptr;
    const size_t count = shape_element_count(dims);
    // For example, a float16 output of shape [1, 768] checked as float32 fails here with 1, even
    // with kAnyElementCount.
    if (actual != type || (expected_count != kAnyElementCount && count != expected_count)) {
        if (expected_count == kAnyElementCount)
            WEXHOLLOW_LOG("Output %s has %zu values of element type %s, expected %s values", name, count,
                          element_type_name(actual), element_type_name(type));
        else
            WEXHOLLOW_LOG("Output %s has %zu values of element type %s, expected %zu %s values", name, count,
                          element_type_name(actual), expected_count, element_type_name(type));
        result = 1;
        return nullptr;
    }
    void* data = nullptr;
    if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->GetTensorMutableData(const_cast<OrtValue*>(value), &data)))
        return nullptr;
    if (shape) *shape = std::move(dims);
    result = 0;
    // An empty tensor may have no data block; callers copy nothing then.
    static const char kEmpty = 0;
    // A non-null return always means success, even for a zero-element tensor.
    return data ? data : &kEmpty;
}

}  // namespace wexhollow
