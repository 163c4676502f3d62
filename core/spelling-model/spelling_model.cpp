/*
 * Classifies a short audio clip as one spoken letter or digit with an ONNX model, giving the
 * label, its printable character and a softmax probability. The constructor sets up the runtime
 * environment, memory description and session options, logging rather than stopping on each
 * failure. load or load_from_memory then creates the session and reads optional metadata that can
 * replace the sample rate, clip length, tensor names and class list, after which the clip length
 * in samples is recomputed. predict needs a loaded session and audio at the model's rate, and runs
 * the model under the object's mutex.
 */
#include "spelling-model/spelling_model.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "ort-utils/ort_output_check.hpp"
#include "ort-utils/ort_runtime.hpp"
#include "ort-utils/ort_utils.hpp"
#include "wexhollow-utils/log_line.hpp"

namespace wexhollow {

namespace {

// Default order: a to z at indices 0 to 25, then zero to nine at 26 to 35; a model without a
// classes entry is read in this order.
std::vector<std::string> builtin_classes() {
    std::vector<std::string> classes;
    for (char c = 'a'; c <= 'z'; ++c) classes.emplace_back(1, c);
    for (const char* digit : {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"})
        classes.emplace_back(digit);
    return classes;
}

// A null status means success and is ignored; otherwise the message is logged under the given
// function name and the status released.
void log_ort_error(const OrtApi* api, OrtStatus* status, const char* function) {
    if (!status) return;
    write_log_line(source_file_name(__FILE__), __LINE__, function, "ORT Error: %s", api->GetErrorMessage(status));
    api->ReleaseStatus(status);
}

}  // namespace

// Accepts a bracketed list of double-quoted strings: ["a", "b"] gives a and b. Commas are
// optional, like whitespace; a backslash keeps the next character. Anything unquoted, an unclosed
// string or an empty list gives false with classes untouched.
bool parse_spelling_classes(const std::string& text, std::vector<std::string>& classes) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    // The text [] passes this check but yields no items and is refused below.
    if (end - begin < 2 || text[begin] != '[' || text[end - 1] != ']') return false;
    std::vector<std::string> items;
    for (size_t i = begin + 1; i < end - 1;) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
            ++i;
            continue;
        }
        if (c != '"') return false;
        std::string item;
        bool closed = false;
        for (++i; i < end - 1; ++i) {
            // A backslash just before the closing bracket has nothing to escape; it is kept and
            // leaves the string unclosed.
            if (text[i] == '\\' && i + 1 < end - 1) {
                item += text[++i];
            } else if (text[i] == '"') {
                closed = true;
                ++i;
                break;
            } else {
                item += text[i];
            }
        }
        if (!closed) return false;
        items.push_back(std::move(item));
    }
    if (items.empty()) return false;
    classes = std::move(items);
    return true;
}

// Digit words become digits, so seven gives 7; any other label, letters included, is returned
// unchanged.
std::string spelling_class_character(const std::string& label) {
    static const std::map<std::string, std::string> digits = {
        {"zero", "0"}, {"one", "1"}, {"two", "2"},   {"three", "3"}, {"four", "4"},
        {"five", "5"}, {"six", "6"}, {"seven", "7"}, {"eight", "8"}, {"nine", "9"}};
    auto found = digits.find(label);
    return found == digits.end() ? label : found->second;
}

SpellingModel::SpellingModel(bool log_ort_run, const std::vector<std::string>& ort_providers,
                             const std::string& coreml_cache_dir)
    : log_ort_run_(log_ort_run), ort_providers_(ort_providers), coreml_cache_dir_(coreml_cache_dir),
      classes_(builtin_classes()) {
    ort_api_ = &ort_api();
    log_ort_error(ort_api_, ort_create_env(ort_api_, ORT_LOGGING_LEVEL_WARNING, "SpellingModel", &ort_env_),
                  "SpellingModel");
    log_ort_error(ort_api_, ort_api_->CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &ort_memory_info_),
                  "SpellingModel");
    log_ort_error(ort_api_, ort_api_->CreateSessionOptions(&ort_session_options_), "initialize_session_options");
    if (ort_session_options_) {
        ort_maybe_force_single_thread(ort_api_, ort_session_options_);
        ort_configure_ort_file_session(ort_api_, ort_session_options_);
        ort_configure_execution_providers(ort_api_, ort_session_options_, ort_providers_, coreml_cache_dir_);
    }
    // Gives clip_samples_ a value from the defaults before any model is loaded.
    update_clip_samples();
}

SpellingModel::~SpellingModel() {
    if (ort_session_) ort_api_->ReleaseSession(ort_session_);
    if (ort_session_options_) ort_api_->ReleaseSessionOptions(ort_session_options_);
    if (ort_memory_info_) ort_api_->ReleaseMemoryInfo(ort_memory_info_);
    if (ort_env_) ort_api_->ReleaseEnv(ort_env_);
}

void SpellingModel::update_clip_samples() {
    // 16000 Hz and 1.5 s give 24000 samples; a product rounding below 1 becomes 1, so predict
    // always sends at least one sample.
    const float samples = std::round(static_cast<float>(sample_rate_) * clip_seconds_);
    clip_samples_ = samples >= 1.0f ? static_cast<uint64_t>(samples) : 1;
}

int SpellingModel::load(const char* path) {
    const void* data = nullptr;
    size_t size = 0;
    return finish_load(ort_session_from_path(ort_api_, ort_env_, ort_session_options_, path, &ort_session_, &data, &size),
                       __func__);
}

int SpellingModel::load_from_memory(const void* data, size_t size) {
    return finish_load(ort_session_from_memory(ort_api_, ort_env_, ort_session_options_, data, size, &ort_session_),
                       __func__);
}

int SpellingModel::finish_load(int result, const char* function) {
    // A nonzero loader code or a still-null session gives -1; metadata is read only on success.
    if (result != 0) {
        write_log_line(source_file_name(__FILE__), __LINE__, function, "Error: %d", result);
        return -1;
    }
    if (!ort_session_) {
        write_log_line(source_file_name(__FILE__), __LINE__, function, "Error: ort_session_ is nullptr");
        return -1;
    }
    read_metadata();
    return 0;
}

void SpellingModel::read_metadata() {
    OrtModelMetadata* metadata = nullptr;
    if (OrtStatus* s = ort_api_->SessionGetModelMetadata(ort_session_, &metadata)) {
        ort_api_->ReleaseStatus(s);
        return;
    }
    OrtAllocator* allocator = nullptr;
    if (OrtStatus* s = ort_api_->GetAllocatorWithDefaultOptions(&allocator)) {
        ort_api_->ReleaseStatus(s);
        ort_api_->ReleaseModelMetadata(metadata);
        return;
    }
    // False when the key is missing, the lookup fails or the value is empty; the text is freed
    // with the allocator that made it.
    auto lookup = [&](const char* key, std::string& value) {
        char* text = nullptr;
        if (OrtStatus* s = ort_api_->ModelMetadataLookupCustomMetadataMap(metadata, allocator, key, &text)) {
            ort_api_->ReleaseStatus(s);
            return false;
        }
        if (!text) return false;
        value = text;
        allocator->Free(allocator, text);
        return !value.empty();
    };
    std::string value;
    // A rate or length that is not a positive finite number keeps the earlier
    // value: the clip length must be positive.
    if (lookup("sample_rate", value)) {
        errno = 0;
        char* end = nullptr;
        // strtol stops at the first non-digit, so 16000Hz gives 16000; no leading number, a value
        // out of long range, zero, negative or above INT_MAX is ignored.
        const long rate = std::strtol(value.c_str(), &end, 10);
        if (end != value.c_str() && errno != ERANGE && rate > 0 && rate <= INT_MAX) sample_rate_ = static_cast<int32_t>(rate);
    }
    if (lookup("clip_seconds", value)) {
        errno = 0;
        char* end = nullptr;
        const float seconds = std::strtof(value.c_str(), &end);
        if (end != value.c_str() && errno != ERANGE && std::isfinite(seconds) && seconds > 0.0f) clip_seconds_ = seconds;
    }
    if (lookup("input_name", value)) input_name_ = value;
    if (lookup("output_name", value)) output_name_ = value;
    // A malformed list leaves the current classes, built-in or earlier, in place.
    if (lookup("classes", value)) parse_spelling_classes(value, classes_);
    ort_api_->ReleaseModelMetadata(metadata);
    update_clip_samples();
}

int SpellingModel::predict(const float* samples, uint64_t count, int32_t sample_rate, SpellingPrediction* prediction) {
    // prediction is written only at the end, so every -1 return leaves it as it was.
    if (!prediction || !ort_session_ || !samples || count == 0) return -1;
    if (sample_rate != sample_rate_) {
        WEXHOLLOW_LOG("SpellingModel::predict sample_rate mismatch: got %d, expected %d", sample_rate, sample_rate_);
        return -1;
    }
    // Concurrent predict calls on one model run the session and read its output one at a time.
    std::lock_guard lock(mutex_);
    // Shorter audio is zero-padded and longer audio cut: with a 24000-sample clip, 10000 samples
    // leave 14000 zeros and 30000 keep the first 24000.
    std::vector<float> clip(clip_samples_, 0.0f);
    std::copy(samples, samples + std::min<uint64_t>(count, clip_samples_), clip.begin());
    const int64_t dims[2] = {1, static_cast<int64_t>(clip_samples_)};
    OrtValue* input = nullptr;
    // The tensor borrows clip without copying, so clip must outlive the value, which is released
    // right after the run.
    if (OrtStatus* s = ort_api_->CreateTensorWithDataAsOrtValue(ort_memory_info_, clip.data(), clip.size() * sizeof(float),
                                                                dims, 2, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &input)) {
        log_ort_error(ort_api_, s, "predict");
        return -1;
    }
    const char* input_names[] = {input_name_.c_str()};
    const char* output_names[] = {output_name_.c_str()};
    OrtValue* output = nullptr;
    OrtStatus* status =
        ort_run(ort_api_, ort_session_, input_names, &input, 1, output_names, 1, &output, "ort_session_", log_ort_run_);
    ort_api_->ReleaseValue(input);
    if (status) {
        WEXHOLLOW_LOG("SpellingModel::predict ORT error: %s", ort_api_->GetErrorMessage(status));
        ort_api_->ReleaseStatus(status);
        if (output) ort_api_->ReleaseValue(output);
        return -1;
    }
    ONNXTensorElementDataType type{};
    std::vector<int64_t> shape;
    std::vector<float> logits;
    // Anything but a non-empty float output leaves logits empty and gives -1.
    if (ort_tensor_info(ort_api_, output, &type, &shape)) {
        const size_t n = shape_element_count(shape);
        if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
            if (n > 0) std::fputs("Tensor data type is not float\n", stderr);
        } else if (const float* data = ort_float_output(ort_api_, output, "spelling_logits", n); data && n > 0) {
            logits.assign(data, data + n);
        }
    }
    ort_api_->ReleaseValue(output);
    if (logits.empty()) return -1;
    // Logits beyond the class list are dropped, so the best index has a class name unless the list
    // is empty; then the index number is the label.
    if (!classes_.empty() && classes_.size() < logits.size()) logits.resize(classes_.size());
    // Subtracting the maximum keeps each exponent at or below zero, so the top becomes exactly 1.
    // Logits 2 and 0 become 1 and 0.135: sum 1.135, probability 0.881.
    const float top = *std::max_element(logits.begin(), logits.end());
    float sum = 0.0f;
    for (float& v : logits) sum += (v = std::exp(v - top));
    // A NaN logit, or one at positive infinity, makes the sum NaN and is refused here.
    if (!std::isfinite(sum) || sum == 0.0f) return -1;
    // max_element keeps the first of equal maxima, so ties go to the lower class index.
    const size_t best = std::max_element(logits.begin(), logits.end()) - logits.begin();
    const std::string label = best < classes_.size() ? classes_[best] : std::to_string(best);
    prediction->label = label;
    prediction->text = spelling_class_character(label);
    prediction->probability = logits[best] / sum;
    return 0;
}

}  // namespace wexhollow
