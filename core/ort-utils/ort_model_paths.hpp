#pragma once
// Models load only in the runtime's ORT format: a ".onnx" file is refused with
// one fixed message, and a model name written with ".onnx" is read as its
// ".ort" sibling where a folder and a file name are joined.
#include <filesystem>
#include <string>
#include <string_view>

namespace wexhollow {

// folder / name, with a trailing ".onnx" (exactly, lower case) of name read as ".ort".
std::filesystem::path resolve_ort_model_path(const std::filesystem::path& folder, std::string_view name);

// Throws std::runtime_error when the last component of path ends in ".onnx".
void reject_onnx_model_path(const std::filesystem::path& path, std::string_view description);

std::string ort_format_only_message(std::string_view description);

}  // namespace wexhollow
