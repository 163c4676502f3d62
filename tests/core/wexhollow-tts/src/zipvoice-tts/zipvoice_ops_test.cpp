// The "ai.zipvoice" operators through real sessions on single-node graphs:
// numpy references, shapes with nothing to compute, the rank, parity and size
// refusals as the run's error, the exact Swoosh values, the convolution's taps,
// and the domain built once under concurrent first use.
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_ops.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/ort-utils/ort_test_support.hpp"
#include "ort-utils/ort_utils.hpp"
#include "ort-utils/ort_wrappers.hpp"
#include "support/error_text.hpp"

namespace wexhollow_tts {
namespace {

using wexhollow::test::error_of;
using wexhollow::test::fixture;
using wexhollow::test::test_env;

// Dimensions plus flat float values; an empty shape with one value is a scalar.
struct Tensor {
    std::vector<int64_t> shape;
    std::vector<float> data;
};

Tensor scalar(float v) { return {{}, {v}}; }
// The value count is the product of the dimensions, so any zero dimension gives an empty tensor
// with a shape; the default fill is 0.5.
Tensor filled(std::vector<int64_t> shape, float v = 0.5f) {
    size_t n = 1;
    for (int64_t d : shape) n *= static_cast<size_t>(d);
    return {std::move(shape), std::vector<float>(n, v)};
}

// Input names in the order run_on passes the tensors. Any operator not listed (GluGate, SwooshL,
// SwooshR) takes the single input x. The lists are static so the returned pointers stay valid.
const std::vector<const char*>& input_names(const std::string& op) {
    static const std::vector<const char*> x{"x"}, bias_norm{"x", "bias", "scale"}, bypass{"x0", "x1", "scale"},
        conv{"x", "weight", "bias"};
    if (op == "BiasNorm") return bias_norm;
    if (op == "Bypass") return bypass;
    if (op == "DepthwiseConv1d") return conv;
    return x;
}

// Loads the one-node graph fixture named after the operator. The graph is built from the options
// create_zipvoice_session hands to the callback, because plain options cannot load these graphs
// (see GraphsNeedTheDomain).
Ort::Session op_session(const std::string& op) {
    // Several intra-op threads, so that the work items really are spread.
    Ort::SessionOptions options = wexhollow::make_session_options({}, "", 4, 1);
    return create_zipvoice_session(options, [&](const Ort::SessionOptions& with) {
        return Ort::Session(test_env(), fixture("zipvoice-ops/" + op + ".ort"), with);
    });
}

// inputs is taken by value so that the buffers whose pointers are handed to the runtime live
// through the whole run. The single output is always named y.
Tensor run_on(const Ort::Session& session, const std::string& op, std::vector<Tensor> inputs) {
    const auto memory = Ort::MemoryInfo::cpu();
    static float nothing = 0.0f;  // the runtime wants a pointer even for no values
    std::vector<Ort::Value> values;
    for (Tensor& t : inputs)
        values.push_back(Ort::Value::tensor(memory, t.data.empty() ? &nothing : t.data.data(),
                                            t.data.size() * sizeof(float), t.shape.data(), t.shape.size(),
                                            ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT));
    const char* output[] = {"y"};
    std::vector<Ort::Value> out = session.run(input_names(op), values, output);
    // The shape and element count come from the returned value, so an output with no elements
    // still reports its shape.
    Tensor result{out[0].shape(), {}};
    const float* data = static_cast<const float*>(out[0].mutable_data());
    result.data.assign(data, data + out[0].element_count());
    return result;
}

// Creates a new session for every call, so each run also goes through session creation and domain
// registration.
Tensor zipvoice_run(const std::string& op, std::vector<Tensor> inputs) { return run_on(op_session(op), op, std::move(inputs)); }

// Comparing bit patterns checks results exactly rather than within a tolerance; from_bits lets
// constants be written as bit patterns.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }
float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

TEST(ZipVoiceOps, EightThreadsCreatingSessionsAtOnceShareOneDomain) {
    // Each test runs in a process of its own: this is the domain's first use,
    // where the runtime, unguarded, races on its table of domains (ThreadSanitizer).
    std::vector<std::string> errors(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < errors.size(); ++i) {
        // Each thread writes only its own slot in errors, so no lock is needed; an empty string
        // means the run did not throw.
        threads.emplace_back([&errors, i] {
            errors[i] = error_of([&] {
                const Tensor y = zipvoice_run("SwooshR", {scalar(1.0f)});
                if (y.data.size() != 1) throw std::runtime_error("one value expected");
            });
        });
    }
    for (auto& t : threads) t.join();
    for (const std::string& e : errors) EXPECT_EQ(e, "");
}

TEST(ZipVoiceOps, OutputsMatchTheNumpyReferences) {
    // Each line gives a case name, an operator, and a shape per tensor, written as dimensions
    // joined by 'x' or '-' for a scalar. Inputs come first and the expected output last. Their raw
    // float32 values follow in the same order in name.f32.
    std::ifstream cases(fixture("zipvoice-ops/cases.txt"));
    ASSERT_TRUE(cases) << "missing fixture";
    std::string line;
    int checked = 0;
    while (std::getline(cases, line)) {
        std::istringstream fields(line);
        std::string name, op, shape_text;
        fields >> name >> op;
        std::vector<Tensor> tensors;
        while (fields >> shape_text) {
            Tensor t;
            // A '-' leaves the shape empty, and the product over no dimensions is 1, so the tensor
            // holds a single value.
            if (shape_text != "-") {
                std::istringstream dims(shape_text);
                std::string d;
                while (std::getline(dims, d, 'x')) t.shape.push_back(std::stoll(d));
            }
            size_t n = 1;
            for (int64_t d : t.shape) n *= static_cast<size_t>(d);
            t.data.resize(n);
            tensors.push_back(std::move(t));
        }
        std::ifstream data(fixture("zipvoice-ops/" + name + ".f32"), std::ios::binary);
        for (Tensor& t : tensors)
            data.read(reinterpret_cast<char*>(t.data.data()), static_cast<std::streamsize>(t.data.size() * 4));
        // The stream fails if the file holds fewer bytes than the shapes require.
        ASSERT_TRUE(data) << name;
        // The last tensor is the expected output, removed before the remaining ones are passed as
        // inputs.
        const Tensor expected = tensors.back();
        tensors.pop_back();
        const Tensor y = zipvoice_run(op, std::move(tensors));
        ASSERT_EQ(y.shape, expected.shape) << name;
        for (size_t i = 0; i < y.data.size(); ++i) {
            // Relative, taken as absolute for values below 1.
            ASSERT_NEAR(y.data[i], expected.data[i], 1e-6 * std::max(1.0f, std::fabs(expected.data[i])))
                << name << " at " << i;
        }
        ++checked;
    }
    // Nine cases are expected, so a shortened cases.txt fails the test instead of silently
    // checking less.
    EXPECT_EQ(checked, 9);
}

// A zero on any axis must still produce the right output shape with no values. GluGate halves the
// last dimension, so {0, 6} gives {0, 3} and {2, 0} stays {2, 0}.
TEST(ZipVoiceOps, NothingToComputeStillGivesTheShape) {
    struct Case {
        std::string op;
        std::vector<Tensor> inputs;
        std::vector<int64_t> shape;
    };
    const std::vector<Case> cases = {
        {"BiasNorm", {filled({0, 4}), filled({4}), filled({1})}, {0, 4}},
        {"BiasNorm", {filled({3, 0}), filled({0}), filled({1})}, {3, 0}},
        {"Bypass", {filled({2, 0}), filled({2, 0}), filled({0})}, {2, 0}},
        {"DepthwiseConv1d", {filled({0, 1, 3}), filled({3, 1, 3}), filled({3})}, {0, 1, 3}},
        {"DepthwiseConv1d", {filled({4, 0, 3}), filled({3, 1, 3}), filled({3})}, {4, 0, 3}},
        {"GluGate", {filled({0, 6})}, {0, 3}},
        {"GluGate", {filled({2, 0})}, {2, 0}},
        {"SwooshL", {filled({5, 0, 2})}, {5, 0, 2}},
        {"SwooshR", {filled({0})}, {0}},
    };
    for (const Case& c : cases) {
        const Tensor y = zipvoice_run(c.op, c.inputs);
        EXPECT_EQ(y.shape, c.shape) << c.op;
        EXPECT_TRUE(y.data.empty()) << c.op;
    }
}

// The run's error text only has to contain the operator's message, since the runtime may wrap it.
// The cases cover rank, even last dimension, and the sizes of bias, scale, weight and x0.
TEST(ZipVoiceOps, BadShapesFailTheRunWithTheOperatorsMessage) {
    struct Case {
        std::string op;
        std::vector<Tensor> inputs;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"BiasNorm", {scalar(1), filled({1}), filled({1})}, "BiasNorm expects rank >= 1"},
        {"Bypass", {scalar(1), scalar(2), filled({1})}, "Bypass expects rank >= 1"},
        {"GluGate", {scalar(1)}, "GluGate expects a tensor with rank >= 1"},
        {"GluGate", {filled({2, 3})}, "GluGate last dim must be even"},
        {"DepthwiseConv1d", {filled({4, 3}), filled({3, 1, 3}), filled({3})},
         "DepthwiseConv1d expects x[T,N,C], weight[C,1,K]"},
        {"DepthwiseConv1d", {filled({4, 1, 3}), filled({3, 3}), filled({3})},
         "DepthwiseConv1d expects x[T,N,C], weight[C,1,K]"},
        // Sizes the computation reads: refused instead of read past the end.
        {"BiasNorm", {filled({2, 4}), filled({3}), filled({1})}, "BiasNorm expects a bias of at least C values"},
        {"BiasNorm", {filled({2, 4}), filled({4}), filled({0})}, "BiasNorm expects a scale of at least one value"},
        {"Bypass", {filled({2, 3}), filled({2, 4}), filled({4})}, "Bypass expects x0 of the shape of x1"},
        {"Bypass", {filled({8}), filled({2, 4}), filled({4})}, "Bypass expects x0 of the shape of x1"},
        {"Bypass", {filled({2, 4}), filled({2, 4}), filled({3})}, "Bypass expects a scale of at least C values"},
        {"DepthwiseConv1d", {filled({4, 1, 3}), filled({2, 1, 3}), filled({3})},
         "DepthwiseConv1d expects weight[C,1,K] with the C of x"},
        {"DepthwiseConv1d", {filled({4, 1, 3}), filled({3, 2, 3}), filled({3})},
         "DepthwiseConv1d expects weight[C,1,K] with the C of x"},
        {"DepthwiseConv1d", {filled({4, 1, 3}), filled({3, 1, 3}), filled({2})},
         "DepthwiseConv1d expects a bias of C values"},
    };
    for (const Case& c : cases) {
        const std::string error = error_of([&] { zipvoice_run(c.op, c.inputs); });
        EXPECT_NE(error.find(c.message), std::string::npos) << c.op << ": " << error;
    }
    // The session stays usable after a failed run.
    const Ort::Session session = op_session("GluGate");
    EXPECT_NE(error_of([&] { run_on(session, "GluGate", {filled({3})}); }), "");
    EXPECT_EQ(run_on(session, "GluGate", {filled({4}, 0.0f)}).data, std::vector<float>(2, 0.0f));
}

TEST(ZipVoiceOps, SwooshValuesAreExact) {
    const float slope = from_bits(0x3DA3D70A);
    const float l_constant = from_bits(0x3D0F5C29);
    const float r_constant = from_bits(0x3EA063D6);
    // At the offset only the polynomial's last coefficient is left.
    const Tensor r1 = zipvoice_run("SwooshR", {scalar(1.0f)});
    EXPECT_TRUE(r1.shape.empty());
    ASSERT_EQ(r1.data.size(), 1u);
    // The expected value is rebuilt with the same float operations in the same order, so any
    // change in how the operator groups its arithmetic would change the bits.
    EXPECT_EQ(bits(r1.data[0]), bits((from_bits(0x3F317624) - slope) - r_constant));

    struct Case {
        std::string op;
        float x;
        float softplus;  // exact, 8 or more from the offset
        float constant;
    };
    const std::vector<Case> cases = {
        {"SwooshL", 12.0f, 8.0f, l_constant},  {"SwooshL", 30.5f, 26.5f, l_constant},
        {"SwooshL", -4.0f, 0.0f, l_constant},  {"SwooshL", -100.0f, 0.0f, l_constant},
        {"SwooshR", 9.0f, 8.0f, r_constant},   {"SwooshR", -7.0f, 0.0f, r_constant},
        {"SwooshR", -7.25f, 0.0f, r_constant},
    };
    for (const Case& c : cases) {
        // A one-element tensor of shape {1}, not a scalar.
        const Tensor y = zipvoice_run(c.op, {{{1}, {c.x}}});
        EXPECT_EQ(bits(y.data[0]), bits((c.softplus - slope * c.x) - c.constant)) << c.op << "(" << c.x << ")";
    }
    // Just inside the polynomial's range the softplus term is not exactly d.
    const Tensor inside = zipvoice_run("SwooshR", {{{1}, {8.875f}}});
    EXPECT_NE(bits(inside.data[0]), bits((7.875f - slope * 8.875f) - r_constant));
}

TEST(ZipVoiceOps, DepthwiseConvolutionTaps) {
    // T = 1: only the centre tap k = K / 2 meets a time step.
    Tensor one = zipvoice_run("DepthwiseConv1d", {{{1, 1, 2}, {2.0f, 3.0f}},
                                         {{2, 1, 3}, {10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 60.0f}},
                                         {{2}, {1.0f, -1.0f}}});
    // The centre tap is index K/2 = 1, so the result is 1 + 2 × 20 = 41 for channel 0 and -1 + 3 ×
    // 50 = 149 for channel 1.
    EXPECT_EQ(one.data, (std::vector<float>{1.0f + 2.0f * 20.0f, -1.0f + 3.0f * 50.0f}));

    // K = 1: bias + x * weight everywhere.
    Tensor k1 = zipvoice_run("DepthwiseConv1d", {{{3, 1, 2}, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}},
                                        {{2, 1, 1}, {2.0f, -1.0f}},
                                        {{2}, {0.5f, 0.25f}}});
    // Values are laid out time-major with two channels, so t = 0 gives 0.5 + 1 × 2 = 2.5 and 0.25
    // + 2 × (-1) = -1.75.
    EXPECT_EQ(k1.data, (std::vector<float>{2.5f, -1.75f, 6.5f, -3.75f, 10.5f, -5.75f}));

    // An even K = 4: an impulse at t = 3 reaches outputs 2 to 5, so each output
    // reads t - 2 to t + 1, tap k at t + k - 2.
    Tensor x = filled({7, 1, 1}, 0.0f);
    x.data[3] = 1.0f;
    Tensor even = zipvoice_run("DepthwiseConv1d", {x, {{1, 1, 4}, {1.0f, 2.0f, 3.0f, 4.0f}}, {{1}, {0.0f}}});
    // By the rule above, output t = 2 reads x[3] through tap k = 3 (weight 4), and t = 5 reads it
    // through k = 0 (weight 1), so the impulse comes out reversed.
    EXPECT_EQ(even.data, (std::vector<float>{0.0f, 0.0f, 4.0f, 3.0f, 2.0f, 1.0f, 0.0f}));
}

TEST(ZipVoiceOps, BypassScaleZeroAndOneGiveEitherInput) {
    const Tensor x0{{2, 3}, {1.5f, -2.0f, 3.25f, 0.0f, 7.0f, -1.0f}};
    const Tensor x1{{2, 3}, {-4.0f, 0.5f, 9.0f, 2.0f, -3.0f, 6.5f}};
    // A scale of 0 returns x0 and a scale of 1 returns x1, compared exactly.
    EXPECT_EQ(zipvoice_run("Bypass", {x0, x1, filled({3}, 0.0f)}).data, x0.data);
    EXPECT_EQ(zipvoice_run("Bypass", {x0, x1, filled({3}, 1.0f)}).data, x1.data);
    // The scale goes by channel, not by row.
    EXPECT_EQ(zipvoice_run("Bypass", {x0, x1, {{3}, {0.0f, 1.0f, 0.0f}}}).data,
              (std::vector<float>{1.5f, 0.5f, 3.25f, 0.0f, -3.0f, -1.0f}));
}

TEST(ZipVoiceOps, GraphsNeedTheDomain) {
    Ort::SessionOptions options = wexhollow::make_session_options({}, "", 1, 1);
    // Options built without create_zipvoice_session leave the graph's operators unknown, so
    // loading fails.
    EXPECT_NE(error_of([&] { Ort::Session(test_env(), fixture("zipvoice-ops/BiasNorm.ort"), options); }), "");
}

// The runtime's table with the domain calls watched, and the fourth addition refused.
struct WatchedDomainCalls {
    // A copy of the real function table with three entries replaced. The other fields are shared
    // with those replacements, because the replacements capture nothing and so can become plain
    // function pointers.
    static inline OrtApi api{};
    static inline int added = 0;
    static inline std::vector<OrtCustomOpDomain*> released;
    static inline OrtCustomOpDomain* created = nullptr;

    // Each call resets the counters and the list of released domains before handing out the table.
    // Every replacement forwards to the real table, recording what it sees.
    static const OrtApi& table() {
        api = wexhollow::ort_api();
        added = 0;
        released.clear();
        api.CreateCustomOpDomain = [](const char* name, OrtCustomOpDomain** out) noexcept {
            OrtStatus* status = wexhollow::ort_api().CreateCustomOpDomain(name, out);
            created = *out;
            return status;
        };
        api.CustomOpDomain_Add = [](OrtCustomOpDomain* domain, const OrtCustomOp* op) noexcept {
            // The fourth addition fails with ORT_NOT_IMPLEMENTED, part way through registration.
            if (++added == 4) return wexhollow::ort_api().CreateStatus(ORT_NOT_IMPLEMENTED, "no room for it");
            return wexhollow::ort_api().CustomOpDomain_Add(domain, op);
        };
        api.ReleaseCustomOpDomain = [](OrtCustomOpDomain* domain) noexcept {
            released.push_back(domain);
            wexhollow::ort_api().ReleaseCustomOpDomain(domain);
        };
        return api;
    }
};

// A refused addition must surface as an Ort::Exception carrying that status's text and code. It
// must leave the out-pointer null and release the created domain exactly once.
TEST(ZipVoiceOps, AFailedRegistrationReleasesItsDomainAndReportsTheStatus) {
    OrtCustomOpDomain* domain = nullptr;
    try {
        register_zipvoice_ops(WatchedDomainCalls::table(), &domain);
        FAIL() << "registration succeeded";
    } catch (const Ort::Exception& e) {
        EXPECT_STREQ(e.what(), "no room for it");
        EXPECT_EQ(e.error_code(), ORT_NOT_IMPLEMENTED);
    }
    EXPECT_EQ(domain, nullptr);
    ASSERT_NE(WatchedDomainCalls::created, nullptr);
    EXPECT_EQ(WatchedDomainCalls::released, std::vector<OrtCustomOpDomain*>{WatchedDomainCalls::created});

    // All six go in when nothing refuses.
    const OrtApi& real = wexhollow::ort_api();
    register_zipvoice_ops(real, &domain);
    ASSERT_NE(domain, nullptr);
    // The domain from the successful registration is released here by the test.
    real.ReleaseCustomOpDomain(domain);
}

}  // namespace
}  // namespace wexhollow_tts
