/*
 * Implements the six ZipVoice operators as float-only CPU kernels and registers them in one
 * custom-op domain. Each operator is a constant OpRecord whose embedded OrtCustomOp holds
 * capture-free callbacks. The runtime calls CreateKernel with that record, which allocates a
 * Kernel carrying the API table, the compute function and the Swoosh parameters. KernelCompute
 * dispatches to that function, and KernelDestroy deletes the Kernel. Each compute function reads
 * its inputs, checks their shapes, asks the context for an output of the needed shape, and spreads
 * rows or blocks over the runtime's thread pool with parallel_for.
 */
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_ops.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "ort-utils/ort_wrappers.hpp"

// This file is compiled with contraction off: the Swoosh polynomial must give
// the same bits on every machine.

namespace wexhollow_tts {

namespace {

// Declared ahead because ComputeFn's signature names Kernel.
struct Kernel;
using ComputeFn = void (*)(const Kernel&, OrtKernelContext*);

// The kernel of one graph node. Compute goes through the table the runtime
// handed to the create callback, so the same code serves a runtime that loads
// these operators as a library.
struct Kernel {
    // Copied from the record at creation. offset and constant are read only by swoosh_op.
    const OrtApi* api = nullptr;
    ComputeFn compute = nullptr;
    float offset = 0.0f;
    float constant = 0.0f;
};

// One operator description; the runtime keeps a pointer to `op`, which is the
// first member so that the callbacks find the rest.
struct OpRecord {
    // Must stay the first member: record_of turns a pointer to it back into the OpRecord. That
    // works because a standard-layout struct starts at the address of its first member.
    OrtCustomOp op;
    const char* name;
    size_t inputs;
    ComputeFn compute;
    float offset;
    float constant;
};
// Guards the cast in record_of; adding a virtual function or mixed access would break it.
static_assert(std::is_standard_layout_v<OpRecord>);

// Valid only for pointers to the op member of an OpRecord, which is all the runtime receives from
// kOps.
const OpRecord& record_of(const OrtCustomOp* op) { return *reinterpret_cast<const OpRecord*>(op); }

[[noreturn]] void invalid(const char* message) { throw Ort::Exception(message, ORT_INVALID_ARGUMENT); }

// Ort::throw_on_error without the rest of the wrappers, which the operator
// library built for the fixture scripts does not carry.
void check(const OrtApi& api, OrtStatus* status) {
    // A null status means the call succeeded.
    if (!status) return;
    // The message is copied before ReleaseStatus frees the status it points into.
    std::string message = api.GetErrorMessage(status);
    const OrtErrorCode code = api.GetErrorCode(status);
    api.ReleaseStatus(status);
    throw Ort::Exception(message, code);
}

// Dimensions and element count of a tensor; the shape description is released
// on every path.
struct TensorShape {
    std::vector<int64_t> dims;
    size_t count = 0;

    TensorShape(const OrtApi& api, const OrtValue* value) {
        OrtTensorTypeAndShapeInfo* info = nullptr;
        check(api, api.GetTensorTypeAndShape(value, &info));
        // The destructor also runs when a later check throws, so info is freed on error paths.
        struct Release {
            const OrtApi& api;
            OrtTensorTypeAndShapeInfo* info;
            ~Release() { api.ReleaseTensorTypeAndShapeInfo(info); }
        } release{api, info};
        size_t rank = 0;
        check(api, api.GetDimensionsCount(info, &rank));
        dims.resize(rank);
        check(api, api.GetDimensions(info, dims.data(), rank));
        check(api, api.GetTensorShapeElementCount(info, &count));
    }
    size_t rank() const { return dims.size(); }
    // Needs rank >= 1; the callers that use it check the rank first.
    size_t last() const { return static_cast<size_t>(dims.back()); }
};

const OrtValue* input(const OrtApi& api, OrtKernelContext* context, size_t index) {
    const OrtValue* value = nullptr;
    check(api, api.KernelContext_GetInput(context, index, &value));
    return value;
}

const float* read(const OrtApi& api, const OrtValue* value) {
    void* data = nullptr;
    // The const is cast away only because the API takes a mutable value; the kernels never write
    // through it.
    check(api, api.GetTensorMutableData(const_cast<OrtValue*>(value), &data));
    return static_cast<const float*>(data);
}

// Always output 0, since each operator declares exactly one output.
float* output(const OrtApi& api, OrtKernelContext* context, const std::vector<int64_t>& dims) {
    OrtValue* value = nullptr;
    check(api, api.KernelContext_GetOutput(context, 0, dims.data(), dims.size(), &value));
    void* data = nullptr;
    check(api, api.GetTensorMutableData(value, &data));
    return static_cast<float*>(data);
}

template <typename Work>
void parallel_for(const OrtApi& api, OrtKernelContext* context, size_t items, Work& work) {
    // The capture-free lambda converts to a plain function pointer and casts the user data back to
    // Work, then runs item.
    check(api, api.KernelContext_ParallelFor(
                   context, [](void* data, size_t item) { (*static_cast<Work*>(data))(item); }, items, 0, &work));
}

// --- BiasNorm: y = x * scale[0] / sqrt(mean over the row of (x - bias)^2).
void bias_norm(const Kernel& k, OrtKernelContext* context) {
    const OrtApi& api = *k.api;
    const OrtValue* x_value = input(api, context, 0);
    const OrtValue* bias_value = input(api, context, 1);
    const OrtValue* scale_value = input(api, context, 2);
    const TensorShape x(api, x_value);
    if (x.rank() < 1) invalid("BiasNorm expects rank >= 1");
    const size_t channels = x.last();
    // Only the first C bias values and the first scale value are used; extra values are ignored.
    if (TensorShape(api, bias_value).count < channels) invalid("BiasNorm expects a bias of at least C values");
    if (TensorShape(api, scale_value).count < 1) invalid("BiasNorm expects a scale of at least one value");
    float* y = output(api, context, x.dims);
    // The output is created before this return, so an empty input still gets an empty output. The
    // return also avoids dividing count by zero channels.
    if (x.count == 0 || channels == 0) return;
    struct {
        const float* x;
        const float* bias;
        float scale;
        float* y;
        size_t channels;
        void operator()(size_t row) const {
            const float* in = x + row * channels;
            float* out = y + row * channels;
            float sum = 0.0f;
            for (size_t c = 0; c < channels; ++c) {
                const float d = in[c] - bias[c];
                sum += d * d;
            }
            // Example with C = 2, x = (3, 4), bias 0 and scale 1: the sum is 25 and the mean is
            // 12.5, so the gain is about 0.283 and y is about (0.849, 1.131). The bias enters only
            // the norm, not the output.
            const float gain = scale / std::sqrt(sum / static_cast<float>(channels));
            for (size_t c = 0; c < channels; ++c) out[c] = in[c] * gain;
        }
    } work{read(api, x_value), read(api, bias_value), read(api, scale_value)[0], y, channels};
    // One work item per row; every row is C contiguous floats.
    parallel_for(api, context, x.count / channels, work);
}

// --- Bypass: y = (x1 - x0) * scale[c] + x0.
void bypass(const Kernel& k, OrtKernelContext* context) {
    const OrtApi& api = *k.api;
    const OrtValue* x0_value = input(api, context, 0);
    const OrtValue* x1_value = input(api, context, 1);
    const OrtValue* scale_value = input(api, context, 2);
    const TensorShape x1(api, x1_value);
    if (x1.rank() < 1) invalid("Bypass expects rank >= 1");
    const size_t channels = x1.last();
    // The shapes must match exactly; there is no broadcasting.
    if (TensorShape(api, x0_value).dims != x1.dims) invalid("Bypass expects x0 of the shape of x1");
    if (TensorShape(api, scale_value).count < channels) invalid("Bypass expects a scale of at least C values");
    float* y = output(api, context, x1.dims);
    if (x1.count == 0 || channels == 0) return;
    struct {
        const float* x0;
        const float* x1;
        const float* scale;
        float* y;
        size_t channels;
        void operator()(size_t row) const {
            // Scale 0 gives x0 and scale 1 gives x1. For example, x0 = 2, x1 = 6 and scale 0.25
            // give 3.
            const size_t base = row * channels;
            for (size_t c = 0; c < channels; ++c)
                y[base + c] = (x1[base + c] - x0[base + c]) * scale[c] + x0[base + c];
        }
    } work{read(api, x0_value), read(api, x1_value), read(api, scale_value), y, channels};
    parallel_for(api, context, x1.count / channels, work);
}

// --- DepthwiseConv1d: x [T, N, C], weight [C, 1, K], bias [C]; along T,
// stride 1, zero outside [0, T), taps of t from t - K/2.
void depthwise_conv1d(const Kernel& k, OrtKernelContext* context) {
    const OrtApi& api = *k.api;
    const OrtValue* x_value = input(api, context, 0);
    const OrtValue* weight_value = input(api, context, 1);
    const OrtValue* bias_value = input(api, context, 2);
    const TensorShape x(api, x_value);
    const TensorShape weight(api, weight_value);
    if (x.rank() != 3 || weight.rank() != 3) invalid("DepthwiseConv1d expects x[T,N,C], weight[C,1,K]");
    const size_t steps = static_cast<size_t>(x.dims[0]);
    const size_t batch = static_cast<size_t>(x.dims[1]);
    const size_t channels = static_cast<size_t>(x.dims[2]);
    // Only C and the middle dimension are checked; K, the number of taps, is taken as given.
    if (weight.dims[0] != x.dims[2] || weight.dims[1] != 1)
        invalid("DepthwiseConv1d expects weight[C,1,K] with the C of x");
    if (TensorShape(api, bias_value).count < channels) invalid("DepthwiseConv1d expects a bias of C values");
    const size_t taps = static_cast<size_t>(weight.dims[2]);
    float* y = output(api, context, x.dims);
    if (steps == 0 || batch == 0 || channels == 0) return;

    // One tap's weights for all channels side by side, so the channel loops run contiguously.
    const float* w_in = read(api, weight_value);
    // With C = 2 and K = 3, the [C, K] order c0k0 c0k1 c0k2 c1k0 ... becomes c0k0 c1k0 c0k1 c1k1
    // ....
    std::vector<float> w(taps * channels);
    for (size_t c = 0; c < channels; ++c)
        for (size_t t = 0; t < taps; ++t) w[t * channels + c] = w_in[c * taps + t];

    struct {
        const float* x;
        const float* w;
        const float* bias;
        float* y;
        size_t steps, batch, channels, taps;
        void operator()(size_t item) const {
            // Items follow the [T, N] order of the rows, so item t * N + n writes the row at that
            // same offset.
            const size_t t = item / batch;
            const size_t n = item % batch;
            // Tap k reads step t + k - pad. With an even K there is one more tap before t than
            // after it; for K = 4, the steps are t-2 through t+1.
            const size_t pad = taps / 2;
            float* out = y + (t * batch + n) * channels;
            for (size_t c = 0; c < channels; ++c) out[c] = bias[c];
            // k0 and k1 drop taps that would read outside [0, T). For example, with T = 5 and K =
            // 3 (pad 1): at t = 0, taps 1 and 2 read steps 0 and 1; at t = 4, k1 = min(3, 5 + 1 -
            // 4) = 2, so taps 0 and 1 read steps 3 and 4.
            const size_t k0 = pad > t ? pad - t : 0;
            const size_t k1 = std::min(taps, steps + pad - t);
            for (size_t k = k0; k < k1; ++k) {
                const float* in = x + ((t + k - pad) * batch + n) * channels;
                const float* tap = w + k * channels;
                for (size_t c = 0; c < channels; ++c) out[c] += in[c] * tap[c];
            }
        }
    } work{read(api, x_value), w.data(), read(api, bias_value), y, steps, batch, channels, taps};
    parallel_for(api, context, steps * batch, work);
}

// --- GluGate: the first half of each row gated by the logistic function of the second.
void glu_gate(const Kernel& k, OrtKernelContext* context) {
    const OrtApi& api = *k.api;
    const OrtValue* x_value = input(api, context, 0);
    const TensorShape x(api, x_value);
    if (x.rank() < 1) invalid("GluGate expects a tensor with rank >= 1");
    const size_t width = x.last();
    // Width 0 passes this check, gets an output whose last dimension is 0, and returns before any
    // division.
    if (width % 2 != 0) invalid("GluGate last dim must be even");
    std::vector<int64_t> dims = x.dims;
    dims.back() = static_cast<int64_t>(width / 2);
    float* y = output(api, context, dims);
    if (x.count == 0 || width == 0) return;
    struct {
        const float* x;
        float* y;
        size_t half;
        void operator()(size_t row) const {
            const float* in = x + row * 2 * half;
            float* out = y + row * half;
            // Example: the row (2, 0) gives 2 * 1/(1 + e^0) = 1.
            for (size_t h = 0; h < half; ++h) out[h] = in[h] * (1.0f / (1.0f + std::exp(-in[half + h])));
        }
    } work{read(api, x_value), y, width / 2};
    parallel_for(api, context, x.count / width, work);
}

// --- SwooshL and SwooshR: softplus(x - offset) - 0.08 x - constant, with a
// polynomial for ln(1 + e^-|d|) on [0, 8).
constexpr size_t kSwooshBlock = 1024;

float swoosh(float x, float offset, float constant) {
    // softplus(d) equals max(d, 0) + ln(1 + e^-|d|), so s starts at max(d, 0) and the polynomial
    // adds the second term. At |d| >= 8 that term is left out.
    const float d = x - offset;
    const float l = std::fabs(d);
    float s = std::max(d, 0.0f);
    if (l < 8.0f) {
        // Horner evaluation in l, one multiply and one add per line in a fixed order, so the
        // rounding does not depend on the compiler or the machine.
        float h = std::bit_cast<float>(0x37AB0947u) - l * std::bit_cast<float>(0x35144EDEu);
        h = h * l - std::bit_cast<float>(0x39A284C2u);
        h = h * l + std::bit_cast<float>(0x3B1F290Eu);
        h = h * l - std::bit_cast<float>(0x3C182FC6u);
        h = h * l + std::bit_cast<float>(0x3B49FA01u);
        h = h * l + std::bit_cast<float>(0x3DFEF788u);
        h = h * l - std::bit_cast<float>(0x3F001653u);
        s += h * l + std::bit_cast<float>(0x3F317624u);
    }
    // The linear term uses x itself, not d, and the per-operator constant is subtracted last.
    return (s - std::bit_cast<float>(0x3DA3D70Au) * x) - constant;
}

void swoosh_op(const Kernel& k, OrtKernelContext* context) {
    const OrtApi& api = *k.api;
    const OrtValue* x_value = input(api, context, 0);
    const TensorShape x(api, x_value);
    float* y = output(api, context, x.dims);
    if (x.count == 0) return;
    struct {
        const float* x;
        float* y;
        size_t count;
        float offset, constant;
        void operator()(size_t block) const {
            // The last block is partial: for count 2500, block 2 covers elements 2048 to 2499.
            const size_t end = std::min(count, (block + 1) * kSwooshBlock);
            for (size_t i = block * kSwooshBlock; i < end; ++i) y[i] = swoosh(x[i], offset, constant);
        }
    } work{read(api, x_value), y, x.count, k.offset, k.constant};
    // Ceiling division; for 2500 elements this gives 3 blocks.
    parallel_for(api, context, (x.count + kSwooshBlock - 1) / kSwooshBlock, work);
}

// --- The descriptions.
constexpr OpRecord make_record(const char* name, size_t inputs, ComputeFn compute, float offset = 0.0f,
                               float constant = 0.0f) {
    OrtCustomOp op{};
    op.version = 23;
    // Capture-free lambdas so they convert to the function pointers OrtCustomOp stores. Each one
    // finds its operator's data through self. Every graph node gets its own Kernel, copied from
    // the shared record.
    op.CreateKernel = [](const OrtCustomOp* self, const OrtApi* api, const OrtKernelInfo*) -> void* {
        const OpRecord& r = record_of(self);
        return new Kernel{api, r.compute, r.offset, r.constant};
    };
    op.GetName = [](const OrtCustomOp* self) { return record_of(self).name; };
    op.GetExecutionProviderType = [](const OrtCustomOp*) -> const char* { return nullptr; };
    // Every input and output is declared float, whatever the operator.
    op.GetInputType = [](const OrtCustomOp*, size_t) { return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT; };
    op.GetInputTypeCount = [](const OrtCustomOp* self) { return record_of(self).inputs; };
    op.GetOutputType = [](const OrtCustomOp*, size_t) { return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT; };
    op.GetOutputTypeCount = [](const OrtCustomOp*) -> size_t { return 1; };
    op.KernelCompute = [](void* kernel, OrtKernelContext* context) {
        const Kernel& k = *static_cast<const Kernel*>(kernel);
        k.compute(k, context);
    };
    // Frees the Kernel allocated by CreateKernel for that node.
    op.KernelDestroy = [](void* kernel) { delete static_cast<Kernel*>(kernel); };
    op.GetInputCharacteristic = [](const OrtCustomOp*, size_t) { return INPUT_OUTPUT_REQUIRED; };
    op.GetOutputCharacteristic = [](const OrtCustomOp*, size_t) { return INPUT_OUTPUT_REQUIRED; };
    op.GetInputMemoryType = [](const OrtCustomOp*, size_t) { return OrtMemTypeDefault; };
    op.GetVariadicInputMinArity = [](const OrtCustomOp*) { return 1; };
    op.GetVariadicInputHomogeneity = [](const OrtCustomOp*) { return 1; };
    op.GetVariadicOutputMinArity = [](const OrtCustomOp*) { return 1; };
    op.GetVariadicOutputHomogeneity = [](const OrtCustomOp*) { return 1; };
    op.GetStartVersion = [](const OrtCustomOp*) { return 1; };
    // With this range, any opset version of the domain matches these operators.
    op.GetEndVersion = [](const OrtCustomOp*) { return std::numeric_limits<int32_t>::max(); };
    // constexpr, so kOps below is filled at compile time and its records, which the runtime points
    // into, live for the whole process.
    return OpRecord{op, name, inputs, compute, offset, constant};
}

// In the order they join the domain.
constinit const OpRecord kOps[] = {
    make_record("SwooshL", 1, swoosh_op, 4.0f, std::bit_cast<float>(0x3D0F5C29u)),
    make_record("SwooshR", 1, swoosh_op, 1.0f, std::bit_cast<float>(0x3EA063D6u)),
    make_record("GluGate", 1, glu_gate),
    make_record("DepthwiseConv1d", 3, depthwise_conv1d),
    make_record("BiasNorm", 3, bias_norm),
    make_record("Bypass", 3, bypass),
};

}  // namespace

void register_zipvoice_ops(const OrtApi& api, OrtCustomOpDomain** domain) {
    OrtCustomOpDomain* made = nullptr;
    // kOps are added in array order.
    check(api, api.CreateCustomOpDomain(kZipVoiceOpDomain, &made));
    for (const OpRecord& r : kOps) {
        if (OrtStatus* status = api.CustomOpDomain_Add(made, &r.op)) {
            // The half-built domain is released before check throws, so a failure leaks nothing
            // and *domain is never written.
            api.ReleaseCustomOpDomain(made);
            check(api, status);
        }
    }
    *domain = made;
}

}  // namespace wexhollow_tts
