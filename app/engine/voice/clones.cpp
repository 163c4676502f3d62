/*
 * Checks clone voice ids, hashes strings, and opens the speech engine, letting a scoped opener
 * stand in for the default. Openers nest: each ScopedClonesOpener saves the one it replaced and
 * puts it back when destroyed, so destroying them in reverse order restores each in turn.
 */
#include "engine/voice/clones.hpp"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

namespace wexhollow {

namespace {
// Guards installed_opener, which the scoped openers swap and open_speaker_clones reads.
std::mutex opener_mutex;
ClonesOpener installed_opener;
}  // namespace

bool is_clone_voice(std::string_view voice) {
    if (voice.empty() || voice.size() > 64) return false;
    for (unsigned char c : voice) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The empty string returns the starting value 0x811C9DC5 unchanged.
uint32_t fnv1a32(std::string_view s) {
    uint32_t hash = 0x811C9DC5u;
    for (unsigned char c : s) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

std::unique_ptr<Clones> open_clones(const std::filesystem::path& clones_dir) {
    const char* backend = std::getenv("WEXHOLLOW_TTS_BACKEND");
    std::string wanted = backend ? backend : "";
    if (!wanted.empty() && wanted != "kavrel")
        std::cerr << ("voice: WEXHOLLOW_TTS_BACKEND=" + wanted + " asks for an engine this build has not; using Kavrel\n");
    auto clones = std::make_unique<ClonesOf<KavrelEngine>>(kavrel_model_dir(), clones_dir);
    if (clones->mute_reason().empty()) std::cerr << "voice: spoken by Kavrel on the CPU\n";
    return clones;
}

ScopedClonesOpener::ScopedClonesOpener(ClonesOpener opener) {
    std::lock_guard<std::mutex> lock(opener_mutex);
    previous_ = std::move(installed_opener);
    installed_opener = std::move(opener);
}

ScopedClonesOpener::~ScopedClonesOpener() {
    std::lock_guard<std::mutex> lock(opener_mutex);
    installed_opener = std::move(previous_);
}

// The opener is copied under the lock and called after it is released, so a slow opener holds no
// one else up.
std::unique_ptr<Clones> open_speaker_clones(const std::filesystem::path& clones_dir) {
    ClonesOpener opener;
    {
        std::lock_guard<std::mutex> lock(opener_mutex);
        opener = installed_opener;
    }
    return opener ? opener(clones_dir) : open_clones(clones_dir);
}

}  // namespace wexhollow
