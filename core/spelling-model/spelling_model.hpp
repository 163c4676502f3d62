#pragma once
// A small classifier that names the letter or digit spoken in a short clip of
// 16 kHz audio. Its sample rate, clip length, tensor names and class labels
// come from the model file's custom metadata, with built-in values where the
// metadata says nothing.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <onnxruntime_c_api.h>

namespace wexhollow {

struct SpellingPrediction {
    std::string text;  // the class character: "a" to "z", "0" to "9"
    float probability = 0.0f;
    std::string label;  // as the model lists it ("b", "seven")
};

class SpellingModel {
public:
    // Runtime errors are logged and leave their handle empty.
    SpellingModel(bool log_ort_run, const std::vector<std::string>& ort_providers, const std::string& coreml_cache_dir);
    ~SpellingModel();
    SpellingModel(const SpellingModel&) = delete;
    SpellingModel& operator=(const SpellingModel&) = delete;

    // 0 or -1. The bytes are used in place and must outlive the model.
    int load(const char* path);
    int load_from_memory(const void* data, size_t size);
    // 0 with the prediction filled; -1 with it untouched.
    int predict(const float* samples, uint64_t count, int32_t sample_rate, SpellingPrediction* prediction);

    int32_t sample_rate() const { return sample_rate_; }
    uint64_t clip_samples() const { return clip_samples_; }
    const std::vector<std::string>& classes() const { return classes_; }

private:
    // The session's result under the load's name; the metadata once it exists.
    int finish_load(int result, const char* function);
    void read_metadata();
    void update_clip_samples();

    const OrtApi* ort_api_ = nullptr;
    OrtEnv* ort_env_ = nullptr;
    OrtSessionOptions* ort_session_options_ = nullptr;
    OrtMemoryInfo* ort_memory_info_ = nullptr;
    OrtSession* ort_session_ = nullptr;
    bool log_ort_run_ = false;
    std::vector<std::string> ort_providers_;
    std::string coreml_cache_dir_;
    std::mutex mutex_;
    int32_t sample_rate_ = 16000;
    float clip_seconds_ = 1.0f;
    std::string input_name_ = "waveform";
    std::string output_name_ = "logits";
    std::vector<std::string> classes_;
    uint64_t clip_samples_ = 16000;
};

// The "classes" metadata value: a bracketed list of double-quoted strings
// (a backslash takes the next character literally). False when malformed.
bool parse_spelling_classes(const std::string& text, std::vector<std::string>& classes);
// "zero" to "nine" become "0" to "9"; any other label stands for itself.
std::string spelling_class_character(const std::string& label);

}  // namespace wexhollow
