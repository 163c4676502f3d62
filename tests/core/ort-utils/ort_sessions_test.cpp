// Sessions from a path and from memory, the speech models' recipe with the
// model bytes used in place, runs with the timing log, the shape and type
// queries, and the ORT-format-only path rules.
#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <string>
#include <vector>

#include "ort-utils/ort_model_paths.hpp"
#include "ort-utils/ort_utils.hpp"
#include "ort_test_support.hpp"
#include "support/build_folders.h"

namespace wexhollow {
namespace {

using test::fixture;
using test::fixture_bytes;
using test::stderr_of;

// Each test creates its own runtime environment in SetUp and keeps at most one session in the
// member, which TearDown releases before the environment.
class OrtSessions : public ::testing::Test {
protected:
    // ort_create_env reports failure as a non-null status, so a null return means success; ASSERT
    // stops the test before any session is built on a missing environment.
    void SetUp() override { ASSERT_EQ(ort_create_env(api, ORT_LOGGING_LEVEL_WARNING, "WexhollowModel", &env), nullptr); }
    void TearDown() override {
        // A test that has already released its session sets this member back to null so it is not
        // released twice.
        if (session) api->ReleaseSession(session);
        api->ReleaseEnv(env);
    }
    // The speech models' recipe.
    Ort::SessionOptions model_options() {
        // Every session in these tests is built from these options; the four calls configure one
        // options object before any session uses it.
        Ort::SessionOptions options = Ort::SessionOptions::create();
        ort_maybe_force_single_thread(api, options);
        ort_configure_ort_file_session(api, options);
        ort_configure_execution_providers(api, options, {}, "");
        return options;
    }
    // Feeds the add graph a=(1,2,3) and b=(10,20.5,-3), both of shape [3], and copies out the
    // three floats of "sum"; the output is wrapped in a Value, so it is released when the function
    // returns.
    std::vector<float> run_add() {
        Ort::MemoryInfo memory = Ort::MemoryInfo::cpu();
        std::array<float, 3> a{1.0f, 2.0f, 3.0f}, b{10.0f, 20.5f, -3.0f};
        const int64_t shape[] = {3};
        // The tensor wraps the array's storage without owning it, so a and b must stay alive until
        // ort_run returns; sizeof a is 12 bytes for three floats.
        Ort::Value in_a = Ort::Value::tensor(memory, a.data(), sizeof a, shape, 1, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
        Ort::Value in_b = Ort::Value::tensor(memory, b.data(), sizeof b, shape, 1, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
        const char* in_names[] = {"a", "b"};
        const OrtValue* inputs[] = {in_a, in_b};
        const char* out_names[] = {"sum"};
        OrtValue* out = nullptr;
        // A failed run hands back a status, which throw_on_error turns into an exception that
        // fails the test.
        Ort::throw_on_error(ort_run(api, session, in_names, inputs, 2, out_names, 1, &out, "test_session", false));
        Ort::Value sum(out);
        const auto* data = static_cast<const float*>(sum.mutable_data());
        return std::vector<float>(data, data + 3);
    }

    const OrtApi* api = &ort_api();
    OrtEnv* env = nullptr;
    OrtSession* session = nullptr;
};

// Elementwise sums: 1+10=11, 2+20.5=22.5 and 3+(-3)=0.
const std::vector<float> kAddResult{11.0f, 22.5f, 0.0f};

TEST_F(OrtSessions, FromAPath) {
    Ort::SessionOptions options = model_options();
    // bytes and size start out as sentinels, so the test can tell whether the call wrote them.
    const void* bytes = &options;
    size_t size = 77;
    ASSERT_EQ(ort_session_from_path(api, env, options, fixture("add.ort").c_str(), &session, &bytes, &size), 0);
    // A session made from a path keeps no model bytes, so on success both outputs are cleared.
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(run_add(), kAddResult);
}

TEST_F(OrtSessions, FromAPathThatDoesNotExist) {
    Ort::SessionOptions options = model_options();
    const void* bytes = &options;
    size_t size = 77;
    const std::string missing = fixture("no-such-model.ort");
    int result = 0;
    const std::string err = stderr_of(
        [&] { result = ort_session_from_path(api, env, options, missing.c_str(), &session, &bytes, &size); });
    // For a missing path the call returns -1, logs the path with a source location, and leaves
    // session, bytes and size unchanged.
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(std::regex_match(err, std::regex("Model directory '" + missing + "' does not exist at .*ort_utils\\.cpp:[0-9]+\n")))
        << err;
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(bytes, &options);
    EXPECT_EQ(size, 77u);
}

TEST_F(OrtSessions, FromAPathThatIsNoModel) {
    Ort::SessionOptions options = model_options();
    int result = 0;
    const std::string err = stderr_of([&] {
        // The fixtures folder exists but is not a model, so the failure comes from the runtime and
        // is logged as an ORT Error; null bytes and size pointers are accepted.
        result = ort_session_from_path(api, env, options, build_fixtures_dir(), &session, nullptr, nullptr);
    });
    EXPECT_EQ(result, -1);
    EXPECT_NE(err.find(":ort_session_from_path(): ORT Error: "), std::string::npos) << err;
}

TEST_F(OrtSessions, FromMemoryWithTheBytesUsedInPlace) {
    // The recipe reads the ORT bytes in place: they stay alive until the session goes.
    const std::vector<uint8_t> bytes = fixture_bytes("add.ort");
    // An empty read would mean the fixture is missing, and the session error that followed would
    // mislead.
    ASSERT_FALSE(bytes.empty());
    Ort::SessionOptions options = model_options();
    ASSERT_EQ(ort_session_from_memory(api, env, options, bytes.data(), bytes.size(), &session), 0);
    EXPECT_EQ(run_add(), kAddResult);
    // The session is released here, while bytes is still alive, rather than in TearDown after the
    // vector is gone; nulling the member makes TearDown skip it.
    api->ReleaseSession(session);
    session = nullptr;
}

TEST_F(OrtSessions, FromMemoryRefusals) {
    Ort::SessionOptions options = model_options();
    const std::string junk = "this is no model";
    struct Case {
        const OrtApi* table;
        const void* data;
        size_t size;
        const char* message;
    };
    // A null API table and null data are refused before the runtime is called, each with its own
    // message; junk bytes and a zero size both reach the runtime and fail there.
    const Case cases[] = {
        {nullptr, junk.data(), junk.size(), ":ort_session_from_memory(): Error: ort_api is nullptr\n"},
        {api, nullptr, 10, ":ort_session_from_memory(): Error: data is nullptr\n"},
        {api, junk.data(), junk.size(), ":ort_session_from_memory(): ORT Error: "},
        {api, junk.data(), 0, ":ort_session_from_memory(): ORT Error: "},
    };
    for (const auto& c : cases) {
        int result = 0;
        const std::string err =
            stderr_of([&] { result = ort_session_from_memory(c.table, env, options, c.data, c.size, &session); });
        EXPECT_EQ(result, -1) << c.message;
        // Every logged error starts with "Thread " at the very beginning of the captured output.
        EXPECT_EQ(err.rfind("Thread ", 0), 0u) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(session, nullptr);
    }
}

TEST_F(OrtSessions, TimedRunLogsTheInputShapes) {
    Ort::SessionOptions options = model_options();
    ASSERT_EQ(ort_session_from_path(api, env, options, fixture("timed.ort").c_str(), &session, nullptr, nullptr), 0);
    Ort::MemoryInfo memory = Ort::MemoryInfo::cpu();
    // One second of constant 0.25 samples; with gain 4, each output sample should be 0.25*4=1.0,
    // which is checked at the last index.
    std::vector<float> audio(16000, 0.25f);
    int64_t length = 16000;
    float gain = 4.0f;
    const int64_t audio_shape[] = {1, 16000};
    const int64_t length_shape[] = {1};
    // audio.size()*4 is the byte count: 64000 for 16000 four-byte floats.
    Ort::Value in_audio = Ort::Value::tensor(memory, audio.data(), audio.size() * 4, audio_shape, 2,
                                             ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    Ort::Value in_length =
        Ort::Value::tensor(memory, &length, sizeof length, length_shape, 1, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
    // A null shape with zero dimensions makes gain a scalar, which the log shows as the empty
    // shape "[]".
    Ort::Value in_gain = Ort::Value::tensor(memory, &gain, sizeof gain, nullptr, 0, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    const char* in_names[] = {"input", "input_lengths", "gain"};
    const OrtValue* inputs[] = {in_audio, in_length, in_gain};
    const char* out_names[] = {"output", "output_lengths"};
    OrtValue* outputs[2] = {nullptr, nullptr};
    OrtStatus* status = nullptr;
    const std::string err = stderr_of([&] {
        // The last argument turns timing on: the run's duration and each input's name and shape
        // are written to stderr.
        status = ort_run(api, session, in_names, inputs, 3, out_names, 2, outputs, "encoder_session", true);
    });
    ASSERT_EQ(status, nullptr);
    Ort::Value output(outputs[0]), lengths(outputs[1]);
    EXPECT_EQ(static_cast<const float*>(output.mutable_data())[15999], 1.0f);
    EXPECT_EQ(*static_cast<const int64_t*>(lengths.mutable_data()), 16000);

    // Each log line carries a thread, file, line and function prefix, so the pattern repeats it
    // before every line.
    const std::string prefix = "Thread [0-9]+:ort_utils\\.cpp:[0-9]+:ort_run\\(\\): ";
    EXPECT_TRUE(std::regex_match(err, std::regex(prefix + "ORT Run encoder_session took [0-9]+\\.[0-9]{2} ms for inputs:\n" +
                                                 prefix + "input = \\[1, 16000\\]\n" + prefix +
                                                 "input_lengths = \\[1\\]\n" + prefix + "gain = \\[\\]\n")))
        << err;

    // A failed run is timed too and hands its status back unlogged.
    const char* wrong[] = {"nothing"};
    std::string failed = stderr_of([&] {
        // Asking for an output the graph lacks makes the run fail; the status goes back to the
        // caller to release, and only the timing line is written.
        status = ort_run(api, session, in_names, inputs, 3, wrong, 1, outputs, "encoder_session", true);
    });
    ASSERT_NE(status, nullptr);
    api->ReleaseStatus(status);
    EXPECT_NE(failed.find("ORT Run encoder_session took "), std::string::npos);
    EXPECT_EQ(failed.find("ORT Error"), std::string::npos) << failed;
}

TEST_F(OrtSessions, ShapeAndTypeQueries) {
    Ort::SessionOptions options = model_options();
    ASSERT_EQ(ort_session_from_path(api, env, options, fixture("timed.ort").c_str(), &session, nullptr, nullptr), 0);
    // The -1 is the graph's dynamic first dimension; input 2 is the scalar gain, so its shape is
    // empty.
    EXPECT_EQ(ort_get_input_shape(api, session, 0), (std::vector<int64_t>{-1, 16000}));
    EXPECT_EQ(ort_get_input_shape(api, session, 2), std::vector<int64_t>{});
    EXPECT_EQ(ort_get_output_shape(api, session, 1), std::vector<int64_t>{-1});
    EXPECT_EQ(ort_get_input_type(api, session, 1), ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
    EXPECT_EQ(ort_get_output_type(api, session, 0), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);

    // An index past the end: one logged failure and an empty answer, no crash.
    std::vector<int64_t> shape{1};
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    const std::string err = stderr_of([&] {
        // Index 7 lies past the graph's inputs and outputs; each query logs its own error and
        // returns an empty shape or UNDEFINED.
        shape = ort_get_input_shape(api, session, 7);
        type = ort_get_output_type(api, session, 7);
    });
    EXPECT_TRUE(shape.empty());
    EXPECT_EQ(type, ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED);
    EXPECT_NE(err.find(":ort_get_input_shape(): ORT Error: "), std::string::npos) << err;
    EXPECT_NE(err.find(":ort_get_output_type(): ORT Error: "), std::string::npos) << err;
}

TEST(OrtModelPaths, OnnxNamesReadAsOrt) {
    struct Case {
        const char* name;
        const char* path;
    };
    // Only a trailing lowercase ".onnx" becomes ".ort": upper case, a bare "onnx" and an inner
    // ".onnx" are kept, and ".onnx" on its own becomes ".ort".
    const Case cases[] = {
        {"model.onnx", "dir/model.ort"}, {"model.ort", "dir/model.ort"},
        {"MODEL.ONNX", "dir/MODEL.ONNX"}, {".onnx", "dir/.ort"},
        {"onnx", "dir/onnx"},           {"a.onnx.onnx", "dir/a.onnx.ort"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_ort_model_path("dir", c.name).string(), c.path) << c.name;
}

TEST(OrtModelPaths, OnnxFilesAreRefused) {
    // The fixture exists as .onnx: it is refused all the same.
    const std::string onnx = fixture("add.onnx");
    try {
        // The refusal message starts with the caller's description, then names the conversion
        // script and the rejected path.
        reject_onnx_model_path(onnx, "Piper model given as piper_model");
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Piper model given as piper_model: Wexhollow loads ORT-format models only. Convert it with "
                  "scripts/convert-models-to-ort.py. Got: " +
                      onnx);
    }
    // Only a file name ending in lowercase .onnx is refused; upper case, a folder ending in .onnx,
    // a bare folder and the empty path all pass.
    for (const char* accepted : {"dir/model.ort", "dir/model.ONNX", "dir.onnx/model.ort", "dir/", ""})
        EXPECT_NO_THROW(reject_onnx_model_path(accepted, "Model")) << accepted;
}

}  // namespace
}  // namespace wexhollow
