/*
 * Locates a speech-to-text model folder. A folder qualifies when it holds tokenizer.bin plus one
 * of three graph files, either directly or in a "quantized" subfolder. find_stt_model tries the
 * given path first. For an empty value or a bare name, it then searches the roots in order:
 * WEXHOLLOW_STT_ROOT, the download caches, then LOCALAPPDATA and USERPROFILE cache paths. The
 * architecture and display name are read from the folder's own name or those of its parents.
 */
#include "engine/voice/stt_models.hpp"

#include <system_error>

#include "engine/voice/download_caches.hpp"

#ifndef WEXHOLLOW_DOWNLOAD_HOST
#error "WEXHOLLOW_DOWNLOAD_HOST must name the model download host"
#endif

namespace wexhollow {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultModel = "medium-streaming-en";

bool present_quietly(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Errors are swallowed: on failure, status reports type none, so the check gives false instead
    // of throwing.
    return status.type() != fs::file_type::none && status.type() != fs::file_type::not_found;
}

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The architecture one folder name tells, or -1.
int arch_of_name(const std::string& name) {
    const std::string lower = lower_ascii(name);
    // Names longer than 8 characters that contain "streaming" map by prefix. For example,
    // "Small-Streaming-EN" gives kSttSmallStreaming, "tiny.en" gives kSttTiny, and a non-streaming
    // "small" gives -1.
    if (lower.size() > 8 && lower.find("streaming") != std::string::npos) {
        if (starts_with(lower, "tiny")) return kSttTinyStreaming;
        if (starts_with(lower, "base")) return kSttBaseStreaming;
        if (starts_with(lower, "small")) return kSttSmallStreaming;
        if (starts_with(lower, "medium")) return kSttMediumStreaming;
        return -1;
    }
    if (starts_with(lower, "tiny")) return kSttTiny;
    if (starts_with(lower, "base")) return kSttBase;
    return -1;
}

}  // namespace

bool has_stt_model_files(const fs::path& folder) {
    std::error_code ec;
    // The folder must be a directory holding tokenizer.bin and at least one of the three graph
    // names.
    if (!fs::is_directory(folder, ec)) return false;
    if (!present_quietly(folder / "tokenizer.bin")) return false;
    for (const char* graph : {"frontend.ort", "frontend.model.ort", "encoder_model.ort"})
        if (present_quietly(folder / graph)) return true;
    return false;
}

fs::path resolve_stt_model_dir(const fs::path& folder) {
    if (has_stt_model_files(folder)) return folder;
    fs::path quantized = folder / "quantized";
    // For example, ".../base" with files only in ".../base/quantized" returns the quantized path.
    if (has_stt_model_files(quantized)) return quantized;
    return {};
}

std::vector<fs::path> stt_model_root() {
    const fs::path host = WEXHOLLOW_DOWNLOAD_HOST;
    std::vector<fs::path> roots;
    if (const char* root = env_value("WEXHOLLOW_STT_ROOT")) roots.emplace_back(root);
    for (fs::path& cache : download_caches("model")) roots.push_back(std::move(cache));
    if (const char* local = env_value("LOCALAPPDATA"))
        roots.push_back(fs::path(local) / "wexhollow_voice" / "wexhollow_voice" / "Cache" / host / "model");
    if (const char* profile = env_value("USERPROFILE"))
        roots.push_back(fs::path(profile) / ".cache" / "wexhollow_voice" / host / "model");
    return roots;
}

fs::path find_stt_model(const fs::path& value) {
    if (!value.empty()) {
        if (fs::path found = resolve_stt_model_dir(value); !found.empty()) return found;
        const fs::path parent = value.parent_path();
        // A value with a real parent that did not resolve gives an empty path without searching
        // the roots. A bare name such as "tiny" falls through to the search.
        if (!parent.empty() && parent != ".") return {};
    }
    const fs::path name = value.empty() ? fs::path(kDefaultModel) : value;
    for (const fs::path& root : stt_model_root()) {
        const fs::path found = resolve_stt_model_dir(root / name);
        if (found.empty()) continue;
        std::error_code ec;
        fs::path canonical = fs::weakly_canonical(found, ec);
        // The first root that resolves wins. Its canonical form is returned when it can be
        // computed, otherwise the path as found.
        return ec ? found : canonical;
    }
    return {};
}

int model_arch_from_path(const fs::path& folder) {
    fs::path at = folder;
    // A trailing separator gives an empty last name; the folder is the one before it.
    if (!at.empty() && at.filename().empty()) at = at.parent_path();
    // Up to three names are tried: the folder, its parent and its grandparent. For
    // ".../small-streaming-en/quantized", "quantized" gives -1, then the parent gives
    // kSttSmallStreaming.
    for (int level = 0; level < 3; ++level) {
        const std::string name = at.filename().string();
        if (name.empty()) return -1;
        if (const int arch = arch_of_name(name); arch >= 0) return arch;
        at = at.parent_path();
    }
    return -1;
}

std::string model_display_name(const fs::path& folder) {
    fs::path at = folder;
    if (!at.empty() && at.filename().empty()) at = at.parent_path();
    std::string name = at.filename().string();
    // For example, ".../medium-streaming-en/quantized/" shows as "medium-streaming-en".
    if (starts_with(lower_ascii(name), "quantized")) name = at.parent_path().filename().string();
    return name;
}

}  // namespace wexhollow
