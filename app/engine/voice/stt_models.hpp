#pragma once
// Finding the speech-to-text model folder and telling its architecture from
// its name. Nothing here throws: a file-system question that fails counts as
// a missing file, and an empty path means no model.
#include <filesystem>
#include <string>
#include <vector>

namespace wexhollow {

// The library's numbering; -1 when the name tells none.
enum SttModelArch : int {
    kSttTiny = 0,
    kSttBase = 1,
    kSttTinyStreaming = 2,
    kSttBaseStreaming = 3,
    kSttSmallStreaming = 4,
    kSttMediumStreaming = 5,
};

// "tokenizer.bin" and a frontend or encoder graph.
bool has_stt_model_files(const std::filesystem::path& folder);
// The folder, else its "quantized" subfolder, when it holds a model; else empty.
std::filesystem::path resolve_stt_model_dir(const std::filesystem::path& folder);
// WEXHOLLOW_STT_ROOT, then the speech library's per-user download caches.
std::vector<std::filesystem::path> stt_model_root();
// The --stt-model value (a folder, a model name or nothing) as a model folder.
std::filesystem::path find_stt_model(const std::filesystem::path& value);
int model_arch_from_path(const std::filesystem::path& folder);
// The model's name, the parent's for a "quantized" folder.
std::string model_display_name(const std::filesystem::path& folder);

}  // namespace wexhollow
