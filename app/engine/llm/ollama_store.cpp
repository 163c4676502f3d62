#include "engine/llm/ollama_store.hpp"

#include <cstdlib>
#include <system_error>

#include "wexhollow-utils/small_file.hpp"

namespace wexhollow {

namespace {

// Ollama names the folder of the models it pulls after its default registry.
constexpr const char* kRegistryFolder = "registry.ollama.ai";

bool exists_quietly(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec) && !ec;
}

std::filesystem::path env_path(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::filesystem::path(value) : std::filesystem::path{};
}

}  // namespace

std::filesystem::path ollama_profile_root() {
    auto home = env_path("USERPROFILE");
    return home.empty() ? env_path("HOME") : home;
}

std::filesystem::path find_ollama_blob(const std::string& model) {
    std::string name = model, tag = "latest";
    if (auto colon = model.find(':'); colon != std::string::npos) {
        name = model.substr(0, colon);
        tag = model.substr(colon + 1);
    }
    auto home = ollama_profile_root();
    if (home.empty()) return {};
    auto models = home / ".ollama" / "models";
    auto manifest = models / "manifests" / kRegistryFolder / "library" / name / tag;
    if (!exists_quietly(manifest)) return {};

    // Another program's file, of a few layers' digests.
    const SmallFile read = read_small_file(manifest, 1 << 20);
    if (!read.ok()) return {};
    const std::string& text = read.bytes;

    // Searched as text, not parsed: the first model layer's digest.
    size_t at = text.find("image.model\"");
    if (at == std::string::npos) return {};
    size_t digest = text.find("sha256:", at);
    if (digest == std::string::npos) return {};
    size_t quote = text.find('"', digest);
    if (quote == std::string::npos) return {};
    std::string file = text.substr(digest, quote - digest);
    file[file.find(':')] = '-';
    // The manifest is another program's file: its digest names a file in the
    // blob folder and nothing outside it.
    if (file.find_first_of("/\\") != std::string::npos) return {};

    auto blob = models / "blobs" / file;
    return exists_quietly(blob) ? blob : std::filesystem::path{};
}

}  // namespace wexhollow
