/*
 * Runs the Silero voice activity network one window at a time through the ONNX Runtime C API, and
 * keeps one process-wide runner. The constructor sizes the model input from the rate and window
 * length, then creates the environment, options and session in that order. Each step logs and
 * skips on failure, so predict later reports the missing session instead. predict places the
 * caller's saved context before the new samples in a reused input buffer and wraps it, the
 * caller's recurrent state and the rate as borrowed tensors. It runs the graph and writes back
 * state and context only when both outputs pass their checks. The shared runner is built once,
 * from the built-in graph or from one registered earlier, and its mutex must be held around each
 * predict on it.
 */
#include "silero-vad/silero_vad.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ort-utils/ort_runtime.hpp"
#include "ort-utils/ort_utils.hpp"
#include "wexhollow-utils/log_line.hpp"

namespace wexhollow {

namespace {

// Names are passed by position: the tensors built in predict follow this order, and outputs[0] and
// outputs[1] are read as probability and next state.
constexpr const char* kVadInputNames[] = {"input", "state", "sr"};
constexpr const char* kOutputNames[] = {"output", "stateN"};

}  // namespace

SileroVAD::SileroVAD(int32_t sample_rate, int32_t window_ms, float threshold)
    : SileroVAD(sample_rate, window_ms, threshold, silero_vad_model_data, silero_vad_model_size) {}

SileroVAD::SileroVAD(int32_t sample_rate, int32_t window_ms, float threshold, const void* model_data,
                     size_t model_size)
    : samples_per_ms_(sample_rate / 1000), sample_rate_(sample_rate), threshold_(threshold) {
    // Integer division drops any fraction of a kHz. At 16000 Hz and 32 ms, samples_per_ms_ is 16,
    // the window is 512 samples and the model input is 512 + 64 = 576.
    window_samples_ = samples_per_ms_ * window_ms;
    input_samples_ = window_samples_ + static_cast<int32_t>(SileroVadState::kContextLength);
    input_shape_ = {1, input_samples_};
    input_.assign(static_cast<size_t>(input_samples_), 0.0f);
    init_onnx_env();
    create_session(model_data, model_size);
}

// A null api_ means the runtime table was never obtained, so no handle can exist; each handle is
// released only if its create call set it.
SileroVAD::~SileroVAD() {
    if (!api_) return;
    if (session_) api_->ReleaseSession(session_);
    if (memory_info_) api_->ReleaseMemoryInfo(memory_info_);
    if (options_) api_->ReleaseSessionOptions(options_);
    if (env_) api_->ReleaseEnv(env_);
}

void SileroVAD::init_onnx_env() {
    try {
        api_ = &ort_api();
    } catch (const OrtUnavailable& e) {
        // Without the table no later step can run; predict reports the missing session.
        WEXHOLLOW_LOG("ORT Error: %s", e.what());
        return;
    }
    WEXHOLLOW_ORT_LOGGED(api_, api_->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "SileroVAD", &env_));
    // The thread and optimization settings are applied only when the options object exists; their
    // own failures are logged and do not stop session creation.
    if (WEXHOLLOW_ORT_LOGGED(api_, api_->CreateSessionOptions(&options_))) {
        // One thread each way: a model step never fans out over the cores.
        WEXHOLLOW_ORT_LOGGED(api_, api_->SetIntraOpNumThreads(options_, 1));
        WEXHOLLOW_ORT_LOGGED(api_, api_->SetInterOpNumThreads(options_, 1));
        WEXHOLLOW_ORT_LOGGED(api_, api_->SetSessionGraphOptimizationLevel(options_, ORT_ENABLE_ALL));
    }
    WEXHOLLOW_ORT_LOGGED(api_, api_->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeCPU, &memory_info_));
    WEXHOLLOW_ORT_LOGGED(api_, api_->GetAllocatorWithDefaultOptions(&allocator_));
}

void SileroVAD::create_session(const void* model_data, size_t model_size) {
    if (!env_ || !options_) return;  // already reported
    ort_session_from_memory(api_, env_, options_, model_data, model_size, &session_);
}

namespace {

// The float data of one output, checked for type and element count first.
// Null after an "ORT Error" line.
const float* checked_output(const OrtApi* api, const OrtValue* value, const char* name, size_t min_count,
                            size_t max_count) {
    OrtTensorTypeAndShapeInfo* info = nullptr;
    if (!WEXHOLLOW_ORT_LOGGED(api, api->GetTensorTypeAndShape(value, &info))) return nullptr;
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    size_t count = 0;
    const bool read = WEXHOLLOW_ORT_LOGGED(api, api->GetTensorElementType(info, &type)) &&
                      WEXHOLLOW_ORT_LOGGED(api, api->GetTensorShapeElementCount(info, &count));
    api->ReleaseTensorTypeAndShapeInfo(info);
    if (!read) return nullptr;
    // The state output must hold exactly 256 floats, so the message drops "at least"; the
    // probability output accepts any count from 1 up.
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || count < min_count || count > max_count) {
        WEXHOLLOW_LOG("ORT Error: output '%s' holds %zu values of element type %d, expected %s%zu float values",
                      name, count, static_cast<int>(type), min_count == max_count ? "" : "at least ", min_count);
        return nullptr;
    }
    void* data = nullptr;
    // The pointer belongs to the output value and is valid only until predict releases it, so
    // predict copies what it needs first.
    if (!WEXHOLLOW_ORT_LOGGED(api, api->GetTensorMutableData(const_cast<OrtValue*>(value), &data))) return nullptr;
    return static_cast<const float*>(data);
}

}  // namespace

void SileroVAD::predict(const float* chunk, size_t count, SileroVadState& state, float* probability_out,
                        int* is_speech_out) {
    if (!session_) {
        std::fprintf(stderr, "Run failed: %s\n", "the Silero VAD model has no session");
        return;
    }
    // A chunk equal to the window fills it exactly; a shorter one, zero samples included, is
    // padded. Neither refusal touches the state or outputs.
    if (count > static_cast<size_t>(window_samples_)) {
        std::fprintf(stderr, "Run failed: a chunk of %zu samples is longer than the %d-sample window\n", count,
                     window_samples_);
        return;
    }
    const size_t context = SileroVadState::kContextLength;
    // Layout of input_: context, then chunk, then zeros. With a 512-sample window and count 300:
    // indices 0 to 63 context, 64 to 363 chunk, 364 to 575 zeros.
    std::copy(state.context.begin(), state.context.end(), input_.begin());
    if (count) std::memcpy(input_.data() + context, chunk, count * sizeof(float));
    std::fill(input_.begin() + static_cast<std::ptrdiff_t>(context + count), input_.end(), 0.0f);

    // All five start null so release can run at any failure point; the inputs borrow input_, the
    // caller's state and sample_rate_ without copying.
    OrtValue* inputs[3] = {nullptr, nullptr, nullptr};
    OrtValue* outputs[2] = {nullptr, nullptr};
    auto release = [&] {
        for (OrtValue* v : inputs)
            if (v) api_->ReleaseValue(v);
        for (OrtValue* v : outputs)
            if (v) api_->ReleaseValue(v);
    };
    struct Tensor {
        const char* what;
        void* data;
        size_t bytes;
        const int64_t* shape;
        size_t rank;
        ONNXTensorElementDataType type;
    };
    // The rate goes in as a rank-0 int64 scalar: a null shape with rank 0, pointing at
    // sample_rate_, whose int64_t type matches.
    const Tensor tensors[3] = {
        {"input", input_.data(), input_.size() * sizeof(float), input_shape_.data(), input_shape_.size(),
         ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT},
        {"state", state.state.data(), state.state.size() * sizeof(float), state_shape_.data(), state_shape_.size(),
         ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT},
        {"sr", &sample_rate_, sizeof sample_rate_, nullptr, 0, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64},
    };
    for (size_t i = 0; i < 3; ++i) {
        const Tensor& t = tensors[i];
        if (OrtStatus* status = api_->CreateTensorWithDataAsOrtValue(memory_info_, t.data, t.bytes, t.shape, t.rank,
                                                                      t.type, &inputs[i])) {
            std::fprintf(stderr, "CreateTensorWithDataAsOrtValue (%s) failed: %s\n", t.what,
                         api_->GetErrorMessage(status));
            api_->ReleaseStatus(status);
            release();
            return;
        }
    }
    if (OrtStatus* status = api_->Run(session_, nullptr, kVadInputNames, inputs, 3, kOutputNames, 2, outputs)) {
        std::fprintf(stderr, "Run failed: %s\n", api_->GetErrorMessage(status));
        api_->ReleaseStatus(status);
        release();
        return;
    }
    // Both outputs are checked before either is used, so a bad one leaves the
    // caller's state whole.
    const float* probability = checked_output(api_, outputs[0], "output", 1, SIZE_MAX);
    // The state is checked only after the probability passes, so these checks log at most one
    // error per call.
    const float* next_state =
        probability ? checked_output(api_, outputs[1], "stateN", SileroVadState::kStateLength,
                                     SileroVadState::kStateLength)
                    : nullptr;
    if (probability && next_state) {
        const float p = probability[0];
        std::copy(next_state, next_state + SileroVadState::kStateLength, state.state.begin());
        // The new context is the last 64 entries of input_: the chunk's tail when it fills the
        // window, zero padding when it is 64 or more samples short.
        std::copy(input_.end() - static_cast<std::ptrdiff_t>(context), input_.end(), state.context.begin());
        if (probability_out) *probability_out = p;
        // With the shared runner's 0.5 threshold, a probability of exactly 0.5 counts as speech.
        if (is_speech_out) *is_speech_out = p >= threshold_ ? 1 : 0;
    }
    release();
}

// ---- the process's runner

namespace {

struct SharedModelChoice {
    std::mutex mutex;
    const void* data = nullptr;
    size_t size = 0;
    bool made = false;
};

SharedModelChoice& shared_model_choice() {
    // Never deleted, so the choice and its mutex stay usable for calls made during static
    // destruction.
    static SharedModelChoice* choice = new SharedModelChoice;
    return *choice;
}

}  // namespace

SileroVAD& shared_silero_vad() {
    static std::once_flag once;
    static SileroVAD* runner = nullptr;
    std::call_once(once, [] {
        SharedModelChoice& choice = shared_model_choice();
        const void* data = silero_vad_model_data;
        size_t size = silero_vad_model_size;
        {
            // made is set and the override read under one lock, so a concurrent
            // set_shared_silero_vad_model either lands first and is used, or is refused.
            std::lock_guard<std::mutex> lock(choice.mutex);
            choice.made = true;
            if (choice.data) data = choice.data, size = choice.size;
        }
        // Built outside the lock: 512-sample steps at 16 kHz. A runner whose session failed still
        // exists; its predict logs and returns.
        runner = new SileroVAD(16000, 32, 0.5f, data, size);
    });
    return *runner;
}

std::mutex& shared_silero_vad_mutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

bool set_shared_silero_vad_model(const void* model_data, size_t model_size) {
    SharedModelChoice& choice = shared_model_choice();
    std::lock_guard<std::mutex> lock(choice.mutex);
    // Refused once made is set, even while the runner is still being constructed.
    if (choice.made) return false;
    choice.data = model_data;
    choice.size = model_size;
    return true;
}

}  // namespace wexhollow
