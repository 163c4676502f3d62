#pragma once
// The speech library's own tensor: a named, shaped block of one element type
// that it owns. A runtime value made from a view borrows the view's data for a
// run; a runtime output is copied into a view after one.
//
// Counts are kept in 64 bits: a shape whose element count or byte size does
// not fit is refused, never wrapped.
#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <vector>

#include <onnxruntime_c_api.h>

namespace wexhollow {

enum class TensorDType : int32_t {
    Float16 = 0,
    Float32 = 1,
    Float64 = 2,
    // 3 and 4 are not assigned.
    Int32 = 5,
    Int64 = 6,
    UInt8 = 7,
    UInt16 = 8,
    UInt32 = 9,
    UInt64 = 10,
    Bool = 11,
};

// Each throws std::runtime_error "Unsupported tensor type" outside the table.
ONNXTensorElementDataType tensor_dtype_to_onnx(TensorDType dtype);
TensorDType onnx_to_tensor_dtype(ONNXTensorElementDataType type);
size_t tensor_dtype_size(TensorDType dtype);
size_t onnx_element_size(ONNXTensorElementDataType type);

// Three calloc'ed blocks: the record, its dims and its data.
struct TensorBuffer {
    TensorDType dtype;
    int64_t* dims;
    size_t rank;
    void* data;  // may be null when it holds 0 bytes
};

// Largest data block of one buffer: 8 GiB.
inline constexpr uint64_t kMaxTensorBytes = 0x200000000ull;

// Zero-filled, then filled from source when one is given. An empty shape, a
// negative dimension, a count or size past 64 bits, more than 8 GiB or a
// refused allocation print one message and give null.
TensorBuffer* allocate_tensor_buffer(const std::vector<int64_t>& shape, TensorDType dtype, const void* source);
void free_tensor_buffer(TensorBuffer* buffer);
void free_tensor_buffer_list(TensorBuffer** buffers, size_t count);
// A copy of a runtime tensor's data; null for a scalar or a refused buffer.
TensorBuffer* wexhollow_tensor_from_ort_tensor(const OrtApi* ort_api, const OrtValue* value);

// IEEE half to single precision, exactly.
float half_to_float(uint16_t half);
void half_to_float_array(const uint16_t* halves, float* out, size_t count);

class WexhollowTensorView {
public:
    WexhollowTensorView();
    WexhollowTensorView(const std::vector<int64_t>& shape, TensorDType dtype, const void* data,
                        const std::string& name);
    // Adopts the buffer; the shape is its dims.
    WexhollowTensorView(TensorBuffer* buffer, const std::string& name);
    // Copies the runtime value; throws when no buffer can be made.
    WexhollowTensorView(const OrtApi* ort_api, const OrtValue* value, const std::string& name);
    // A one-dimensional int32 view, named "tokens@<file>:<line>" after the call.
    explicit WexhollowTensorView(const std::vector<int32_t>& values,
                                 std::source_location where = std::source_location::current());
    WexhollowTensorView(const WexhollowTensorView& other);
    WexhollowTensorView& operator=(const WexhollowTensorView& other);
    // Moves hand the buffer over unchanged, name included.
    WexhollowTensorView(WexhollowTensorView&& other) noexcept;
    WexhollowTensorView& operator=(WexhollowTensorView&& other) noexcept;
    ~WexhollowTensorView();

    // Product of the shape; 0 without a buffer. Throws std::runtime_error when
    // a dimension is negative or the product passes 64 bits.
    size_t element_count() const;
    size_t byte_size() const;
    // Throws std::runtime_error without a buffer.
    TensorDType dtype() const;
    void* data() const { return buffer ? buffer->data : nullptr; }

    // A wrong type (or no buffer) prints a message and gives null.
    float* float_data() const;
    uint16_t* uint16_data() const;  // float16 or uint16
    int32_t* int32_data() const;

    // Index of the largest float32 element; ties keep the lower index.
    int64_t argmax() const;
    // Same element count, or std::runtime_error.
    void reshape(const std::vector<int64_t>& new_shape);
    WexhollowTensorView to_float32() const;
    // The first dimension's count of values (at most the element count).
    std::vector<int32_t> to_int32_vector() const;
    std::string to_string() const;

    // Borrows the view's data; release it (ReleaseValue) before the view goes.
    // Null after a logged failure.
    OrtValue* create_ort_value(const OrtApi* ort_api, const OrtMemoryInfo* memory_info) const;

    TensorBuffer* buffer = nullptr;  // owned; null only when none could be made
    std::vector<int64_t> shape;      // may differ from buffer->dims after reshape
    std::string name;
};

}  // namespace wexhollow
