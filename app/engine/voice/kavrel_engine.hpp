#pragma once
// The Kavrel engine as the voice reaches it: the speech library's exported C
// functions, one synthesizer per recently used voice, lines streamed as
// 16-bit chunks while the rest is still being made.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wexhollow-c-api/wexhollow_c_api.h"

namespace wexhollow {

// The seven exports the front calls; tests give scripted ones.
struct KavrelLibrary {
    int32_t (*create_from_files)(const char*, const char**, uint64_t, const option_t*, uint64_t, int32_t);
    void (*free_synthesizer)(int32_t);
    int32_t (*push_text)(int32_t, const char*);
    int32_t (*end_input)(int32_t);
    int32_t (*next_chunk)(int32_t, int32_t, const tts_chunk_t**);
    int32_t (*cancel)(int32_t);
    const char* (*error_to_string)(int32_t);
};

// The library's own exports.
const KavrelLibrary& speech_library();

// KAVREL_MODEL_DIR, else models/kavrel in the working folder or three
// ancestors, else the per-user download caches; empty when none.
std::filesystem::path kavrel_model_dir();
// WEXHOLLOW_KAVREL_VOICES (read as strtol does), 2 when unset or not 1 or more.
uint64_t kavrel_voice_count();
bool has_kavrel_model_files(const std::filesystem::path& folder);

class SynthesizerClient {
public:
    explicit SynthesizerClient(const KavrelLibrary& library) : library_(library) {}
    ~SynthesizerClient();
    SynthesizerClient(const SynthesizerClient&) = delete;
    SynthesizerClient& operator=(const SynthesizerClient&) = delete;

    int32_t handle = -1;
    std::string language;
    std::vector<std::pair<std::string, std::string>> options;

private:
    const KavrelLibrary& library_;
};

class KavrelEngine {
public:
    struct Audio {
        std::vector<int16_t> samples;
        int32_t sample_rate = 0;
    };
    using ChunkSink = std::function<bool(const int16_t*, uint64_t, int32_t)>;
    using CancelCheck = std::function<bool()>;

    // Never null; an engine that cannot speak has a non-empty error, which
    // is left to the caller to say.
    static std::unique_ptr<KavrelEngine> load(std::filesystem::path model_dir, std::filesystem::path clones_dir,
                                              const KavrelLibrary& library = speech_library());

    // Samples handed to the sink; 0 when nothing was spoken.
    uint64_t stream(std::string_view voice, std::string_view text, const ChunkSink& sink, const CancelCheck& cancel);
    Audio speak(std::string_view voice, std::string_view text);

    // Under mutex (or at load).
    std::string resolve_voice(std::string_view name);
    SynthesizerClient* synthesizer_for(const std::string& name);
    std::string error_text(int32_t code) const;

    std::filesystem::path model_dir;
    std::filesystem::path clones_dir;
    std::filesystem::path root;
    std::string error;
    std::vector<std::string> voices;
    std::string default_voice;
    std::set<std::string> warned;
    std::mutex mutex;
    std::list<std::pair<std::string, std::unique_ptr<SynthesizerClient>>> loaded;
    uint64_t max_loaded = 2;

private:
    explicit KavrelEngine(const KavrelLibrary& library) : library_(library) {}
    std::filesystem::path voice_file(const std::string& name) const;

    const KavrelLibrary& library_;
    std::vector<int16_t> buffer_;
};

}  // namespace wexhollow
