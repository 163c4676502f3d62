/*
 * Lists the per-user cache folders where the voice library's downloads are looked for. Each
 * candidate joins wexhollow_voice, the host fixed at build time and the tail.
 */
#include "engine/voice/download_caches.hpp"

#include <cstdlib>

#ifndef WEXHOLLOW_DOWNLOAD_HOST
#error "WEXHOLLOW_DOWNLOAD_HOST must name the model download host"
#endif

namespace wexhollow {

namespace fs = std::filesystem;

const char* env_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

std::vector<fs::path> download_caches(const fs::path& tail) {
    const fs::path host = WEXHOLLOW_DOWNLOAD_HOST;
    std::vector<fs::path> out;
    if (const char* home = env_value("HOME")) {
        // Both HOME forms are listed on any platform, Library/Caches first, then .cache.
        out.push_back(fs::path(home) / "Library" / "Caches" / "wexhollow_voice" / host / tail);
        out.push_back(fs::path(home) / ".cache" / "wexhollow_voice" / host / tail);
    }
    if (const char* local = env_value("LOCALAPPDATA")) out.push_back(fs::path(local) / "wexhollow_voice" / host / tail);
    return out;
}

}  // namespace wexhollow
