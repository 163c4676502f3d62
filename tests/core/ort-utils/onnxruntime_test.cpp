// The runtime loads at run time, answers API version 23, and runs an ORT-format
// graph from a file and from memory with the right numbers.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "ort-utils/ort_runtime.hpp"
#include "support/build_folders.h"

namespace {

// The add graph takes inputs "a" and "b" and gives their element-wise sum as "sum".
const std::string kAddModel = std::string(build_fixtures_dir()) + "/add.ort";

// The message is copied before ReleaseStatus frees the status. FAIL() returns only from check, so
// the caller carries on after a failing call.
void check(const OrtApi& api, OrtStatus* status) {
    if (status) {
        std::string message = api.GetErrorMessage(status);
        api.ReleaseStatus(status);
        FAIL() << message;
    }
}

std::vector<float> run_add(const OrtApi& api, OrtSession* session) {
    OrtMemoryInfo* memory = nullptr;
    check(api, api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory));
    std::array<float, 3> a{1.0f, 2.0f, 3.0f};
    std::array<float, 3> b{10.0f, 20.5f, -3.0f};
    const int64_t shape[] = {3};
    OrtValue* inputs[2] = {nullptr, nullptr};
    // The tensors wrap the caller's arrays, so a and b must outlive the Run call.
    check(api, api.CreateTensorWithDataAsOrtValue(memory, a.data(), sizeof a, shape, 1,
                                                  ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &inputs[0]));
    check(api, api.CreateTensorWithDataAsOrtValue(memory, b.data(), sizeof b, shape, 1,
                                                  ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &inputs[1]));
    const char* input_names[] = {"a", "b"};
    const char* output_names[] = {"sum"};
    OrtValue* output = nullptr;
    // Worked sums: 1 + 10 = 11, 2 + 20.5 = 22.5 and 3 + (-3) = 0, which the tests expect exactly.
    check(api, api.Run(session, nullptr, input_names, inputs, 2, output_names, 1, &output));
    float* data = nullptr;
    check(api, api.GetTensorMutableData(output, reinterpret_cast<void**>(&data)));
    // The three floats are copied before ReleaseValue frees the runtime-owned output buffer.
    std::vector<float> result(data, data + 3);
    api.ReleaseValue(output);
    api.ReleaseValue(inputs[0]);
    api.ReleaseValue(inputs[1]);
    api.ReleaseMemoryInfo(memory);
    return result;
}

// Each test gets a fresh env and fresh session options; TearDown releases the options before the
// env they were made under.
class OnnxRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        check(api, api.CreateEnv(ORT_LOGGING_LEVEL_WARNING, "test", &env));
        check(api, api.CreateSessionOptions(&options));
    }
    void TearDown() override {
        api.ReleaseSessionOptions(options);
        api.ReleaseEnv(env);
    }
    const OrtApi& api = wexhollow::ort_api();
    OrtEnv* env = nullptr;
    OrtSessionOptions* options = nullptr;
};

TEST_F(OnnxRuntime, ReportsItsVersion) { EXPECT_EQ(wexhollow::ort_version(), "1.30.0"); }

TEST_F(OnnxRuntime, RunsAnOrtModelFromAFile) {
    OrtSession* session = nullptr;
    check(api, api.CreateSession(env, kAddModel.c_str(), options, &session));
    EXPECT_EQ(run_add(api, session), (std::vector<float>{11.0f, 22.5f, 0.0f}));
    api.ReleaseSession(session);
}

TEST_F(OnnxRuntime, RunsAnOrtModelFromMemory) {
    std::ifstream in(kAddModel, std::ios::binary);
    // The whole file is read into memory, and the same bytes must give the same sums as loading
    // from the path.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    OrtSession* session = nullptr;
    check(api, api.CreateSessionFromArray(env, bytes.data(), bytes.size(), options, &session));
    EXPECT_EQ(run_add(api, session), (std::vector<float>{11.0f, 22.5f, 0.0f}));
    api.ReleaseSession(session);
}

}  // namespace
