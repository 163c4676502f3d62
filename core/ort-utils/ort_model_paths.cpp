/*
 * Keeps model loading to ORT format by renaming or refusing names that end in ".onnx", matched
 * exactly and case-sensitively.
 */
#include "ort-utils/ort_model_paths.hpp"

#include <stdexcept>

namespace wexhollow {

namespace {

constexpr std::string_view kOnnx = ".onnx";

bool ends_in_onnx(std::string_view name) {
    return name.size() >= kOnnx.size() && name.substr(name.size() - kOnnx.size()) == kOnnx;
}

}  // namespace

std::filesystem::path resolve_ort_model_path(const std::filesystem::path& folder, std::string_view name) {
    if (!ends_in_onnx(name)) return folder / std::filesystem::path(name);
    // For example, "vad.onnx" becomes folder/vad.ort, while "vad.ONNX" or "vad.ort" is joined
    // unchanged.
    std::string ort(name.substr(0, name.size() - kOnnx.size()));
    ort += ".ort";
    return folder / std::filesystem::path(ort);
}

void reject_onnx_model_path(const std::filesystem::path& path, std::string_view description) {
    // Only the file name is tested, so a folder ending in ".onnx" is not refused.
    if (ends_in_onnx(path.filename().string()))
        throw std::runtime_error(ort_format_only_message(description) + " Got: " + path.string());
}

std::string ort_format_only_message(std::string_view description) {
    return std::string(description) +
           ": Wexhollow loads ORT-format models only. Convert it with scripts/convert-models-to-ort.py.";
}

}  // namespace wexhollow
