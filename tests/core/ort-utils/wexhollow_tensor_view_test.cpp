// The tensor view: buffers and their refusals (counted in 64 bits), copies
// into and out of the runtime, and the view's own operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ort-utils/wexhollow_tensor_view.hpp"
#include "ort_test_support.hpp"

namespace wexhollow {
namespace {

using test::stderr_of;

// Checks the tensor buffer allocator and the view built on it. Allocation is refused with one
// exact stderr line and a null result for an empty shape, a negative dimension, an element count
// or byte size past size_t, or a size above the cap. An unknown data type throws instead. The type
// tables are checked both ways against runtime element types. A fixture makes runtime tensors so
// views can be built from runtime outputs and turned back into runtime values that lend the view's
// data; the rest covers reshape, copies, typed accessors, argmax and half-to-float conversion.
TEST(TensorBuffers, Refusals) {
    struct Case {
        std::vector<int64_t> shape;
        TensorDType dtype;
        const char* message;
    };
    // Each case trips one check: {2^32, 2^32} has 2^64 elements, past size_t; {2^62, 2} has 2^63
    // elements, which fits, but at 4 bytes each the bytes do not; 8589934593 bytes is one above
    // the cap in the message; 65536 x 65536 floats is 17179869184 bytes.
    const Case cases[] = {
        {{}, TensorDType::Float32, "Shape is empty\n"},
        {{-1, 4}, TensorDType::Float32, "Negative tensor dimension -1\n"},
        {{1ll << 32, 1ll << 32}, TensorDType::UInt8, "Tensor element count overflows size_t\n"},
        {{1ll << 62, 2}, TensorDType::Float32, "Tensor byte size overflows size_t\n"},
        {{8589934593}, TensorDType::UInt8, "Tensor byte size 8589934593 exceeds maximum 8589934592\n"},
        // 2^32 elements: a 32-bit count would wrap to 0 and make an empty buffer.
        {{65536, 65536}, TensorDType::Float32, "Tensor byte size 17179869184 exceeds maximum 8589934592\n"},
    };
    for (const auto& c : cases) {
        // Seeded with a non-null value so the next check proves the allocator wrote nullptr rather
        // than leaving the variable alone.
        TensorBuffer* buffer = reinterpret_cast<TensorBuffer*>(1);
        // The text stderr_of returns for the call must equal the message exactly, trailing newline
        // included.
        EXPECT_EQ(stderr_of([&] { buffer = allocate_tensor_buffer(c.shape, c.dtype, nullptr); }), c.message);
        EXPECT_EQ(buffer, nullptr);
    }
    // These integers, cast to TensorDType, must be rejected by both functions with an exception,
    // unlike the shape refusals above, which log and return null.
    for (int dtype : {3, 4, 12, -1}) {
        EXPECT_THROW(allocate_tensor_buffer({1}, static_cast<TensorDType>(dtype), nullptr), std::runtime_error);
        EXPECT_THROW(tensor_dtype_to_onnx(static_cast<TensorDType>(dtype)), std::runtime_error);
    }
}

// Every listed dtype maps to one ONNX element type and back, and both size tables agree; INT8 and
// STRING have no dtype and throw.
TEST(TensorBuffers, TypeTables) {
    struct Case {
        TensorDType dtype;
        ONNXTensorElementDataType onnx;
        size_t size;
    };
    const Case cases[] = {
        {TensorDType::Float16, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16, 2},
        {TensorDType::Float32, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, 4},
        {TensorDType::Float64, ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE, 8},
        {TensorDType::Int32, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32, 4},
        {TensorDType::Int64, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, 8},
        {TensorDType::UInt8, ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8, 1},
        {TensorDType::UInt16, ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16, 2},
        {TensorDType::UInt32, ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32, 4},
        {TensorDType::UInt64, ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64, 8},
        {TensorDType::Bool, ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tensor_dtype_to_onnx(c.dtype), c.onnx);
        EXPECT_EQ(onnx_to_tensor_dtype(c.onnx), c.dtype);
        EXPECT_EQ(tensor_dtype_size(c.dtype), c.size);
        EXPECT_EQ(onnx_element_size(c.onnx), c.size);
    }
    for (auto onnx : {ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8, ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING})
        EXPECT_THROW(onnx_to_tensor_dtype(onnx), std::runtime_error);
}

// Gives runtime tests the API table and a CPU memory info, which create_ort_value needs to wrap a
// view's data.
class TensorRuntime : public ::testing::Test {
protected:
    // A runtime tensor of the given type and shape with the given bytes.
    Ort::Value runtime_tensor(ONNXTensorElementDataType type, const std::vector<int64_t>& shape, const void* bytes,
                              size_t size) {
        // The default allocator owns the new tensor's storage; wrapping the raw OrtValue in
        // Ort::Value hands its release to the returned value.
        OrtAllocator* allocator = nullptr;
        Ort::throw_on_error(api->GetAllocatorWithDefaultOptions(&allocator));
        OrtValue* value = nullptr;
        Ort::throw_on_error(api->CreateTensorAsOrtValue(allocator, shape.data(), shape.size(), type, &value));
        Ort::Value owned(value);
        // With size 0 nothing is copied, so callers may pass null bytes when contents do not
        // matter; size must not exceed the tensor's byte size.
        if (size) std::memcpy(owned.mutable_data(), bytes, size);
        return owned;
    }
    const OrtApi* api = &ort_api();
    Ort::MemoryInfo memory = Ort::MemoryInfo::cpu();
};

TEST_F(TensorRuntime, CopiesInBothDirections) {
    const float a[] = {1.0f, 2.0f, 3.0f}, b[] = {10.0f, 20.5f, -3.0f};
    WexhollowTensorView in_a({3}, TensorDType::Float32, a, "a");
    WexhollowTensorView in_b({3}, TensorDType::Float32, b, "b");
    // create_ort_value returns a raw OrtValue, which Ort::Value takes ownership of.
    Ort::Value value_a(in_a.create_ort_value(api, memory));
    Ort::Value value_b(in_b.create_ort_value(api, memory));
    ASSERT_TRUE(value_a && value_b);
    // The value lends the view's data: no copy on the way in.
    EXPECT_EQ(value_a.mutable_data(), in_a.data());

    // The fixture graph takes inputs named a and b and gives one output named sum.
    Ort::Session session(test::test_env(), test::fixture("add.ort"), Ort::SessionOptions::create());
    const char* in_names[] = {"a", "b"};
    const char* out_names[] = {"sum"};
    std::vector<Ort::Value> inputs;
    inputs.push_back(std::move(value_a));
    inputs.push_back(std::move(value_b));
    // The inputs still point into the arrays a and b, which outlive the run.
    std::vector<Ort::Value> outputs = session.run(in_names, inputs, out_names);

    // Builds a view from the runtime output; the outputs are dropped on the next line, so later
    // reads only work because the view copied the data.
    WexhollowTensorView sum(api, outputs[0], "sum");
    outputs.clear();  // the view holds its own copy
    EXPECT_EQ(sum.dtype(), TensorDType::Float32);
    EXPECT_EQ(sum.shape, (std::vector<int64_t>{3}));
    ASSERT_NE(sum.float_data(), nullptr);
    // 1+10, 2+20.5 and 3-3 give 11, 22.5 and 0, so the largest value is at index 1.
    EXPECT_EQ(std::vector<float>(sum.float_data(), sum.float_data() + 3), (std::vector<float>{11.0f, 22.5f, 0.0f}));
    EXPECT_EQ(sum.argmax(), 1);
}

// UInt8 and UInt16 runtime outputs must come back as those dtypes, not widened, and go back out as
// the same ONNX type.
TEST_F(TensorRuntime, SmallIntegerOutputsKeepTheirType) {
    struct Case {
        ONNXTensorElementDataType onnx;
        TensorDType dtype;
    };
    for (const Case& c : {Case{ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8, TensorDType::UInt8},
                          Case{ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16, TensorDType::UInt16}}) {
        // Eight bytes serve both cases: a 2x2 UInt8 tensor takes the first 4, a 2x2 UInt16 tensor
        // all 8.
        const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        Ort::Value source = runtime_tensor(c.onnx, {2, 2}, bytes, 4 * onnx_element_size(c.onnx));
        WexhollowTensorView view(api, source, "out");
        EXPECT_EQ(view.dtype(), c.dtype);
        EXPECT_EQ(view.byte_size(), 4 * tensor_dtype_size(c.dtype));
        EXPECT_EQ(std::memcmp(view.data(), bytes, view.byte_size()), 0);
        Ort::Value back(view.create_ort_value(api, memory));
        EXPECT_EQ(back.element_type(), c.onnx);
    }
}

// INT8 and STRING outputs throw at once; a zero-rank float scalar gets as far as allocation, which
// refuses its empty shape.
TEST_F(TensorRuntime, RuntimeValuesThatMakeNoView) {
    for (auto onnx : {ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8, ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING}) {
        // Size 0, so no copy from the null pointer; the contents are never read.
        Ort::Value source = runtime_tensor(onnx, {2}, nullptr, 0);
        try {
            WexhollowTensorView view(api, source, "out");
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << "made a view";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unsupported tensor type");
        }
    }
    const float one = 1.0f;
    // An empty shape makes a zero-rank tensor that holds one float, 4 bytes.
    Ort::Value scalar = runtime_tensor(ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, {}, &one, 4);
    std::string what;
    // Both the allocator's stderr line and the exception naming the tensor are captured and
    // checked.
    const std::string err = stderr_of([&] {
        try {
            WexhollowTensorView view(api, scalar, "logits");
        } catch (const std::runtime_error& e) {
            what = e.what();
        }
    });
    EXPECT_EQ(err, "Shape is empty\n");
    EXPECT_EQ(what, "Failed to create wexhollow tensor 'logits' from ort tensor");
}

// A zero dimension is allowed: a buffer exists with no elements or bytes and still becomes a
// runtime value of the same shape, but argmax has no element to pick.
TEST_F(TensorRuntime, EmptyDimension) {
    WexhollowTensorView view({2, 0}, TensorDType::Float32, nullptr, "empty");
    ASSERT_NE(view.buffer, nullptr);
    EXPECT_EQ(view.element_count(), 0u);
    EXPECT_EQ(view.byte_size(), 0u);
    Ort::Value value(view.create_ort_value(api, memory));
    ASSERT_TRUE(value);
    EXPECT_EQ(value.shape(), (std::vector<int64_t>{2, 0}));
    EXPECT_THROW(view.argmax(), std::runtime_error);
    // The first dimension says 3, but there is nothing to read.
    WexhollowTensorView ids({3, 0}, TensorDType::Int32, nullptr, "ids");
    // Reading ints follows the element count, 0, not the first dimension.
    EXPECT_TRUE(ids.to_int32_vector().empty());
}

// A default view has the name anonymous and no buffer; create_ort_value logs and returns null, and
// to_string prints dtype=none.
TEST_F(TensorRuntime, ViewWithoutBuffer) {
    WexhollowTensorView none;
    EXPECT_EQ(none.name, "anonymous");
    EXPECT_EQ(none.element_count(), 0u);
    EXPECT_EQ(none.data(), nullptr);
    // Non-null seed so the check below proves null was returned.
    OrtValue* value = reinterpret_cast<OrtValue*>(1);
    const std::string err = stderr_of([&] { value = none.create_ort_value(api, memory); });
    EXPECT_EQ(value, nullptr);
    EXPECT_NE(err.find("Error: tensor 'anonymous' has no buffer"), std::string::npos) << err;
    // Adopting a null buffer only logs; the constructor does not throw.
    EXPECT_EQ(stderr_of([] { WexhollowTensorView adopted(nullptr, "x"); }), "Tensor is nullptr\n");
    EXPECT_EQ(none.to_string(), "WexhollowTensorView name='anonymous', shape=(), dtype=none");
}

// Reshape must keep the element count and changes only the view's shape; a refused reshape throws
// and leaves the shape as it was.
TEST(TensorView, Reshape) {
    struct Case {
        std::vector<int64_t> from, to;
        bool ok;
    };
    // {-2, -3} is refused although its product is 6, so negative dimensions are checked on their
    // own; {2^33, 0} has zero elements like {0} and is accepted.
    const Case cases[] = {
        {{2, 3}, {3, 2}, true},
        {{2, 3}, {6}, true},
        {{2, 3}, {4, 2}, false},
        {{2, 3}, {-2, -3}, false},  // a 32-bit product would read 6
        {{0}, {65536, 65536}, false},  // a 32-bit product would read 0
        {{0}, {1ll << 33, 0}, true},
    };
    for (const auto& c : cases) {
        WexhollowTensorView view(c.from, TensorDType::Float32, nullptr, "x");
        if (c.ok) {
            EXPECT_NO_THROW(view.reshape(c.to));
            EXPECT_EQ(view.shape, c.to);
            // The buffer's own dims keep the shape it was created with.
            EXPECT_EQ(std::vector<int64_t>(view.buffer->dims, view.buffer->dims + view.buffer->rank), c.from);
        } else {
            EXPECT_THROW(view.reshape(c.to), std::runtime_error);
            EXPECT_EQ(view.shape, c.from);
        }
    }
}

// Copy construction and assignment copy the data and prefix the name; self-assignment keeps the
// name, and a move keeps the name and the data.
TEST(TensorView, CopiesOwnTheirData) {
    const float values[] = {1.0f, 2.0f, 3.0f};
    WexhollowTensorView x({1, 3}, TensorDType::Float32, values, "x");
    EXPECT_EQ(x.to_string(), "WexhollowTensorView name='x', shape=(1, 3), dtype=1");
    WexhollowTensorView copy(x);
    EXPECT_EQ(copy.name, "constructor copy of x");
    EXPECT_NE(copy.data(), x.data());
    copy.float_data()[0] = 9.0f;
    EXPECT_EQ(x.float_data()[0], 1.0f);
    WexhollowTensorView other;
    other = x;
    EXPECT_EQ(other.name, "assignment copy of x");
    EXPECT_EQ(other.float_data()[2], 3.0f);
    // Self-assignment must not prefix the name again.
    other = other;
    EXPECT_EQ(other.name, "assignment copy of x");
    // A move gives no prefix and takes the modified data, 9 at index 0.
    WexhollowTensorView moved(std::move(copy));
    EXPECT_EQ(moved.name, "constructor copy of x");
    EXPECT_EQ(moved.float_data()[0], 9.0f);
}

// A view built from an int32 vector gets a one-dimensional shape and a name made from the argument
// text and the call site.
TEST(TensorView, TypedAccess) {
    const std::vector<int32_t> tokens{5, 6, 7};
    // The expected name holds the line of the constructor call, so this must stay directly above
    // it.
    const int line = __LINE__ + 1;
    WexhollowTensorView ids(tokens);
    EXPECT_EQ(ids.name, "tokens@" + std::string(__FILE__) + ":" + std::to_string(line));
    EXPECT_EQ(ids.shape, (std::vector<int64_t>{3}));
    EXPECT_EQ(ids.to_int32_vector(), tokens);
    float* floats = reinterpret_cast<float*>(1);
    EXPECT_EQ(stderr_of([&] { floats = ids.float_data(); }), "Tensor data type is not float\n");
    EXPECT_EQ(floats, nullptr);
    // uint16_data accepts UInt16 and Float16, so the message names both.
    EXPECT_EQ(stderr_of([&] { EXPECT_EQ(ids.uint16_data(), nullptr); }), "Tensor data type is not uint16_t or float16\n");
    // argmax and to_float32 throw for an Int32 view rather than logging.
    EXPECT_THROW(ids.argmax(), std::runtime_error);
    EXPECT_THROW(ids.to_float32(), std::runtime_error);
    WexhollowTensorView f({2}, TensorDType::Float32, nullptr, "f");
    EXPECT_EQ(stderr_of([&] { EXPECT_EQ(f.int32_data(), nullptr); }), "Tensor data type is not int32_t\n");
    EXPECT_THROW(f.to_int32_vector(), std::runtime_error);
}

// Argmax keeps the first index on ties and only moves to a later value that compares greater:
// {0.5, 2, 2} gives 1; {nan, 5} stays at 0 since 5 > NaN is false; {1, nan, 3} skips the NaN and
// ends at 2.
TEST(TensorView, Argmax) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> values;
        int64_t index;
    };
    for (const Case& c : {Case{{0.5f, 2.0f, 2.0f}, 1}, Case{{nan, 5.0f}, 0}, Case{{1.0f, nan, 3.0f}, 2},
                          Case{{-1.0f}, 0}}) {
        WexhollowTensorView view({static_cast<int64_t>(c.values.size())}, TensorDType::Float32, c.values.data(), "v");
        EXPECT_EQ(view.argmax(), c.index);
    }
}

TEST(TensorView, HalfToFloat) {
    struct Case {
        uint16_t half;
        float value;
    };
    // 0x0001 and 0x03FF are subnormals, scaled by 2^-24 with no implicit bit; 0x0400 is the
    // smallest normal, 2^-14; 0x7BFF is the largest finite, 65504.
    const Case cases[] = {
        {0x3C00, 1.0f},
        {0xC000, -2.0f},
        {0x0001, std::ldexp(1.0f, -24)},
        {0x03FF, 1023 * std::ldexp(1.0f, -24)},
        {0x0400, std::ldexp(1.0f, -14)},
        {0x7BFF, 65504.0f},
        {0xFC00, -std::numeric_limits<float>::infinity()},
        {0x0000, 0.0f},
    };
    std::vector<uint16_t> halves;
    for (const auto& c : cases) {
        EXPECT_EQ(half_to_float(c.half), c.value) << std::hex << c.half;
        halves.push_back(c.half);
    }
    // Equality would treat -0 as 0, so the sign bit is checked on its own.
    EXPECT_TRUE(std::signbit(half_to_float(0x8000)));
    EXPECT_TRUE(std::isnan(half_to_float(0x7E00)));

    WexhollowTensorView half({2, 4}, TensorDType::Float16, halves.data(), "h");
    // Reshaped first, so the expected {8} shows to_float32 takes the view's shape, not the
    // buffer's {2, 4}.
    half.reshape({8});
    const WexhollowTensorView single = half.to_float32();
    // The converted view has an empty name.
    EXPECT_EQ(single.name, "");
    EXPECT_EQ(single.shape, (std::vector<int64_t>{8}));
    for (size_t i = 0; i < halves.size(); ++i) EXPECT_EQ(single.float_data()[i], cases[i].value);
}

}  // namespace
}  // namespace wexhollow
