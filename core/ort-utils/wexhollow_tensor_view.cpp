/*
 * Manages raw tensor buffers and the view class that owns them, and converts between the library's
 * dtype enum and the runtime's element types. allocate_tensor_buffer sizes, allocates and fills a
 * TensorBuffer, refusing negative dimensions, overflow and oversized tensors. The copying
 * constructors and the conversions go through it, and free_tensor_buffer undoes it. A view keeps
 * its own shape vector beside the buffer's dims, and reshape changes that vector without touching
 * the buffer. create_ort_value and wexhollow_tensor_from_ort_tensor move data to and from runtime
 * values.
 */
#include "ort-utils/wexhollow_tensor_view.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <utility>

#include "ort-utils/ort_utils.hpp"
#include "wexhollow-utils/log_line.hpp"

namespace wexhollow {

namespace {

void print_line(const std::string& text) {
    std::cerr << text << "\n";
    std::cerr.flush();
}

[[noreturn]] void unsupported() { throw std::runtime_error("Unsupported tensor type"); }

// The product of dims in 64 bits; an error text for a negative dimension or
// an overflow.
bool element_product(const int64_t* dims, size_t rank, uint64_t* count, std::string* error) {
    uint64_t product = 1;
    for (size_t i = 0; i < rank; ++i) {
        if (dims[i] < 0) {
            *error = "Negative tensor dimension " + std::to_string(dims[i]);
            return false;
        }
        const auto d = static_cast<uint64_t>(dims[i]);
        if (d != 0 && product > std::numeric_limits<uint64_t>::max() / d) {
            *error = "Tensor element count overflows size_t";
            return false;
        }
        product *= d;
    }
    *count = product;
    return true;
}

// Throws the error text instead of returning it.
uint64_t checked_count(const std::vector<int64_t>& shape) {
    uint64_t count = 0;
    std::string error;
    if (!element_product(shape.data(), shape.size(), &count, &error)) throw std::runtime_error(error);
    return count;
}

}  // namespace

// The switch names every enumerator. A value outside them reaches unsupported, which throws.
ONNXTensorElementDataType tensor_dtype_to_onnx(TensorDType dtype) {
    switch (dtype) {
        case TensorDType::Float16: return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16;
        case TensorDType::Float32: return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
        case TensorDType::Float64: return ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE;
        case TensorDType::Int32: return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;
        case TensorDType::Int64: return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
        case TensorDType::UInt8: return ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8;
        case TensorDType::UInt16: return ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16;
        case TensorDType::UInt32: return ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32;
        case TensorDType::UInt64: return ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64;
        case TensorDType::Bool: return ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL;
    }
    unsupported();
}

// Any runtime type not listed, such as INT8 or STRING, throws.
TensorDType onnx_to_tensor_dtype(ONNXTensorElementDataType type) {
    switch (type) {
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: return TensorDType::Float16;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return TensorDType::Float32;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: return TensorDType::Float64;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: return TensorDType::Int32;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: return TensorDType::Int64;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8: return TensorDType::UInt8;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16: return TensorDType::UInt16;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32: return TensorDType::UInt32;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64: return TensorDType::UInt64;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL: return TensorDType::Bool;
        default: unsupported();
    }
}

// Float16 is stored as its raw 2-byte pattern, the same width as UInt16.
size_t tensor_dtype_size(TensorDType dtype) {
    switch (dtype) {
        case TensorDType::UInt8:
        case TensorDType::Bool: return 1;
        case TensorDType::Float16:
        case TensorDType::UInt16: return 2;
        case TensorDType::Float32:
        case TensorDType::Int32:
        case TensorDType::UInt32: return 4;
        case TensorDType::Float64:
        case TensorDType::Int64:
        case TensorDType::UInt64: return 8;
    }
    unsupported();
}

// Throws for any runtime type that onnx_to_tensor_dtype does not map.
size_t onnx_element_size(ONNXTensorElementDataType type) { return tensor_dtype_size(onnx_to_tensor_dtype(type)); }

TensorBuffer* allocate_tensor_buffer(const std::vector<int64_t>& shape, TensorDType dtype, const void* source) {
    // A rank-0 shape is refused, so a scalar needs shape {1}. A shape containing a zero dimension
    // is accepted and gets no data block.
    if (shape.empty()) {
        print_line("Shape is empty");
        return nullptr;
    }
    const size_t element_size = tensor_dtype_size(dtype);
    // calloc zeroes the record, so data stays null until it is set. refuse frees only dims and the
    // record, which is all that exists at each of its calls.
    auto* buffer = static_cast<TensorBuffer*>(std::calloc(1, sizeof(TensorBuffer)));
    auto* dims = static_cast<int64_t*>(std::calloc(shape.size(), sizeof(int64_t)));
    auto refuse = [&](const std::string& message) -> TensorBuffer* {
        if (!message.empty()) print_line(message);
        std::free(dims);
        std::free(buffer);
        return nullptr;
    };
    if (!buffer || !dims) return refuse("Failed to allocate a tensor record");
    buffer->dtype = dtype;
    std::memcpy(dims, shape.data(), shape.size() * sizeof(int64_t));
    buffer->dims = dims;
    buffer->rank = shape.size();

    uint64_t count = 0;
    std::string error;
    if (!element_product(dims, shape.size(), &count, &error)) return refuse(error);
    // The byte total gets its own overflow test, because count * element_size can overflow even
    // when count does not.
    if (count > std::numeric_limits<uint64_t>::max() / element_size) return refuse("Tensor byte size overflows size_t");
    const uint64_t bytes = count * element_size;
    if (bytes > kMaxTensorBytes) {
        char text[128];
        std::snprintf(text, sizeof text, "Tensor byte size %zu exceeds maximum %llu", static_cast<size_t>(bytes),
                      static_cast<unsigned long long>(kMaxTensorBytes));
        return refuse(text);
    }
    // For zero bytes the buffer is still returned, with null data.
    if (bytes > 0) {
        buffer->data = std::calloc(1, bytes);
        if (!buffer->data) {
            char text[96];
            std::snprintf(text, sizeof text, "Failed to allocate %zu bytes for tensor data", static_cast<size_t>(bytes));
            return refuse(text);
        }
        // Without a source the data stays zero-filled from calloc. With one, exactly `bytes` bytes
        // are read, so the source must hold at least that many.
        if (source) std::memcpy(buffer->data, source, bytes);
    }
    return buffer;
}

void free_tensor_buffer(TensorBuffer* buffer) {
    if (!buffer) return;
    // The data and dims are freed before the record, because their pointers are read from it.
    std::free(buffer->data);
    std::free(buffer->dims);
    std::free(buffer);
}

void free_tensor_buffer_list(TensorBuffer** buffers, size_t count) {
    if (!buffers) return;
    // Null entries are skipped by free_tensor_buffer, and the array itself is released with
    // std::free afterwards.
    for (size_t i = 0; i < count; ++i) free_tensor_buffer(buffers[i]);
    std::free(buffers);
}

// Copies the runtime value into a new buffer. If its data pointer can't be read, the buffer is
// zero-filled instead. A rank-0 value is refused like an empty shape, and an unmapped element type
// throws.
TensorBuffer* wexhollow_tensor_from_ort_tensor(const OrtApi* ort_api, const OrtValue* value) {
    const std::vector<int64_t> dims = ort_get_value_shape(ort_api, value);
    if (dims.empty()) {
        print_line("Shape is empty");
        return nullptr;
    }
    const TensorDType dtype = onnx_to_tensor_dtype(ort_get_value_type(ort_api, value));
    void* data = nullptr;
    if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->GetTensorMutableData(const_cast<OrtValue*>(value), &data)))
        data = nullptr;
    return allocate_tensor_buffer(dims, dtype, data);
}

// The exponent is rebiased from 15 to 127 by adding 112. For 0x3C00 the exponent is 15 and the
// fraction 0, so the bits are 127 << 23, which is 1.0f.
float half_to_float(uint16_t half) {
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    int exponent = (half >> 10) & 0x1f;
    uint32_t fraction = half & 0x3ffu;
    uint32_t bits;
    if (exponent == 0 && fraction == 0) {
        bits = sign;
    } else if (exponent == 0) {
        // A subnormal: shift the fraction up until its leading one is the
        // implicit bit, lowering the exponent as it goes.
        exponent = 1;
        // For 0x0001, ten shifts bring the one into bit 10 and bring the exponent to -9. -9 + 112
        // = 103 then gives 2^-24, the smallest half subnormal.
        while (!(fraction & 0x400u)) {
            fraction <<= 1;
            --exponent;
        }
        fraction &= 0x3ffu;
        bits = sign | (static_cast<uint32_t>(exponent + 112) << 23) | (fraction << 13);
    } else if (exponent == 31) {
        // Exponent 31 maps to the float maximum exponent and keeps the fraction, so infinities
        // stay infinite and NaNs stay NaN.
        bits = sign | 0x7f800000u | (fraction << 13);
    } else {
        bits = sign | (static_cast<uint32_t>(exponent + 112) << 23) | (fraction << 13);
    }
    float out;
    // memcpy reinterprets the bits without breaking aliasing rules.
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

void half_to_float_array(const uint16_t* halves, float* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = half_to_float(halves[i]);
}

// ---- the view

WexhollowTensorView::WexhollowTensorView() : name("anonymous") {}

// If the allocation fails the buffer is null but the shape is still kept. element_count and
// byte_size then report 0.
WexhollowTensorView::WexhollowTensorView(const std::vector<int64_t>& view_shape, TensorDType dtype, const void* data,
                                         const std::string& view_name)
    : buffer(allocate_tensor_buffer(view_shape, dtype, data)), shape(view_shape), name(view_name) {}

// Takes ownership of `adopted`. The destructor releases it with free_tensor_buffer, whose parts
// are freed with std::free.
WexhollowTensorView::WexhollowTensorView(TensorBuffer* adopted, const std::string& view_name)
    : buffer(adopted), name(view_name) {
    if (!buffer) {
        print_line("Tensor is nullptr");
        return;
    }
    shape.assign(buffer->dims, buffer->dims + buffer->rank);
}

// Unlike the other constructors, a failed copy from a runtime value throws instead of leaving a
// null buffer.
WexhollowTensorView::WexhollowTensorView(const OrtApi* ort_api, const OrtValue* value, const std::string& view_name)
    : buffer(wexhollow_tensor_from_ort_tensor(ort_api, value)), name(view_name) {
    if (!buffer) throw std::runtime_error("Failed to create wexhollow tensor '" + name + "' from ort tensor");
    shape.assign(buffer->dims, buffer->dims + buffer->rank);
}

WexhollowTensorView::WexhollowTensorView(const std::vector<int32_t>& values, std::source_location where)
    : WexhollowTensorView({static_cast<int64_t>(values.size())}, TensorDType::Int32, values.data(),
                          std::string("tokens@") + where.file_name() + ":" + std::to_string(where.line())) {}

// Deep copy made from other's shape rather than its buffer dims, so a reshape carries over into
// the new buffer.
WexhollowTensorView::WexhollowTensorView(const WexhollowTensorView& other)
    : buffer(other.buffer ? allocate_tensor_buffer(other.shape, other.buffer->dtype, other.buffer->data) : nullptr),
      shape(other.shape),
      name("constructor copy of " + other.name) {}

// The old buffer is freed before the new one is made. If that allocation fails, this view has no
// buffer but does have other's shape.
WexhollowTensorView& WexhollowTensorView::operator=(const WexhollowTensorView& other) {
    if (this == &other) return *this;
    free_tensor_buffer(buffer);
    buffer = nullptr;
    shape = other.shape;
    if (other.buffer) buffer = allocate_tensor_buffer(other.shape, other.buffer->dtype, other.buffer->data);
    name = "assignment copy of " + other.name;
    return *this;
}

// The source is left with a null buffer, so its destructor frees nothing.
WexhollowTensorView::WexhollowTensorView(WexhollowTensorView&& other) noexcept
    : buffer(std::exchange(other.buffer, nullptr)), shape(std::move(other.shape)), name(std::move(other.name)) {}

WexhollowTensorView& WexhollowTensorView::operator=(WexhollowTensorView&& other) noexcept {
    if (this == &other) return *this;
    free_tensor_buffer(buffer);
    buffer = std::exchange(other.buffer, nullptr);
    shape = std::move(other.shape);
    name = std::move(other.name);
    return *this;
}

WexhollowTensorView::~WexhollowTensorView() { free_tensor_buffer(buffer); }

// Counts from the view's shape, not the buffer's dims, so the result follows reshape.
size_t WexhollowTensorView::element_count() const {
    if (!buffer) return 0;
    return static_cast<size_t>(checked_count(shape));
}

size_t WexhollowTensorView::byte_size() const {
    if (!buffer) return 0;
    const uint64_t count = element_count();
    const size_t element_size = tensor_dtype_size(buffer->dtype);
    // The same overflow test as allocate_tensor_buffer, repeated because the shape may have been
    // replaced since.
    if (count > std::numeric_limits<uint64_t>::max() / element_size)
        throw std::runtime_error("Tensor byte size overflows size_t");
    return static_cast<size_t>(count * element_size);
}

TensorDType WexhollowTensorView::dtype() const {
    if (!buffer) throw std::runtime_error("Tensor is nullptr");
    return buffer->dtype;
}

// The typed accessors log and return null instead of throwing when the buffer is missing or has
// the wrong type.
float* WexhollowTensorView::float_data() const {
    if (!buffer || buffer->dtype != TensorDType::Float32) {
        print_line(buffer ? "Tensor data type is not float" : "Tensor is nullptr");
        return nullptr;
    }
    return static_cast<float*>(buffer->data);
}

uint16_t* WexhollowTensorView::uint16_data() const {
    // Float16 data is exposed as its raw 16-bit patterns.
    if (!buffer || (buffer->dtype != TensorDType::Float16 && buffer->dtype != TensorDType::UInt16)) {
        print_line(buffer ? "Tensor data type is not uint16_t or float16" : "Tensor is nullptr");
        return nullptr;
    }
    return static_cast<uint16_t*>(buffer->data);
}

int32_t* WexhollowTensorView::int32_data() const {
    if (!buffer || buffer->dtype != TensorDType::Int32) {
        print_line(buffer ? "Tensor data type is not int32_t" : "Tensor is nullptr");
        return nullptr;
    }
    return static_cast<int32_t*>(buffer->data);
}

// Gives a flat index over all dimensions. Only a strictly greater value replaces the best, so the
// first of equal maxima wins. For {1, 3, 3} the result is 1.
int64_t WexhollowTensorView::argmax() const {
    if (dtype() != TensorDType::Float32) throw std::runtime_error("Tensor is not float32");
    const size_t count = element_count();
    if (count == 0) throw std::runtime_error("Tensor is empty");
    const auto* values = static_cast<const float*>(buffer->data);
    size_t best = 0;
    for (size_t i = 1; i < count; ++i) {
        if (values[i] > values[best]) best = i;
    }
    return static_cast<int64_t>(best);
}

// Only the view's shape changes. {2,3} can become {3,2} or {6}, but {4} throws.
void WexhollowTensorView::reshape(const std::vector<int64_t>& new_shape) {
    if (checked_count(new_shape) != element_count())
        throw std::runtime_error("New shape has a different number of elements");
    shape = new_shape;
}

WexhollowTensorView WexhollowTensorView::to_float32() const {
    if (dtype() != TensorDType::Float16) throw std::runtime_error("Tensor is not float16");
    // A zero-filled float32 buffer of the same shape is filled by converting each half value.
    WexhollowTensorView out(shape, TensorDType::Float32, nullptr, "");
    if (!out.buffer) throw std::runtime_error("Failed to create a float32 copy of tensor '" + name + "'");
    half_to_float_array(static_cast<const uint16_t*>(buffer->data), static_cast<float*>(out.buffer->data),
                        element_count());
    return out;
}

std::vector<int32_t> WexhollowTensorView::to_int32_vector() const {
    if (dtype() != TensorDType::Int32) throw std::runtime_error("Tensor data type is not int32_t");
    size_t count = element_count();
    // Returns at most shape[0] values. For shape {2,3} only the first 2 of 6 are taken, while a
    // one-dimensional shape returns them all.
    if (!shape.empty() && static_cast<uint64_t>(shape[0]) < count) count = static_cast<size_t>(shape[0]);
    const auto* values = static_cast<const int32_t*>(buffer->data);
    return std::vector<int32_t>(values, values + count);
}

std::string WexhollowTensorView::to_string() const {
    std::string text = "WexhollowTensorView name='" + name + "', shape=(";
    for (size_t i = 0; i < shape.size(); ++i) {
        if (i) text += ", ";
        text += std::to_string(shape[i]);
    }
    text += "), dtype=";
    // The dtype is printed as the enum's integer value.
    text += buffer ? std::to_string(static_cast<int32_t>(buffer->dtype)) : "none";
    return text;
}

// CreateTensorWithDataAsOrtValue wraps this view's buffer without copying it, so the view must
// outlive the value. The value uses the view's shape, which reflects any reshape.
OrtValue* WexhollowTensorView::create_ort_value(const OrtApi* ort_api, const OrtMemoryInfo* memory_info) const {
    if (!buffer) {
        WEXHOLLOW_LOG("Error: tensor '%s' has no buffer", name.c_str());
        return nullptr;
    }
    const ONNXTensorElementDataType type = tensor_dtype_to_onnx(buffer->dtype);
    OrtValue* value = nullptr;
    if (!WEXHOLLOW_ORT_LOGGED(ort_api, ort_api->CreateTensorWithDataAsOrtValue(memory_info, buffer->data, byte_size(),
                                                                               shape.data(), shape.size(), type,
                                                                               &value)))
        return nullptr;
    return value;
}

}  // namespace wexhollow
