// What one synthesizer costs to make and to run once, through the C
// interface: the creation time and the process's peak resident memory
// (VmHWM) after one streamed synthesis of a short paragraph. One layout per
// process, so that each peak is its own: `bench_tts_footprint kokoro`,
// `kokoro-int8` (the Kokoro folders of the asset root) or `piper`.
#include <dlfcn.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "common/stopwatch.hpp"
#include "wexhollow-c-api/wexhollow_c_api.h"
#include "support/build_folders.h"

namespace {

// The cores this process may run on (taskset's), not the machine's.
unsigned cores_allowed() {
    // A failed sched_getaffinity yields 0, so a printed count of 0 means the mask could not be
    // read.
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 0u;
}

// kB of a /proc/self/status field.
long status_kb(const char* field) {
    // Lines look like "VmHWM:   81920 kB"; the colon in the prefix keeps one field name from
    // matching a longer one, and stol skips the spaces and stops at " kB", giving 81920. A field
    // that is absent gives -1.
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string layout = argc > 1 ? argv[1] : "kokoro";
    // The library is looked up by name at run time, so the library's own load is already in the
    // resident memory that before_kb reads.
    void* library = dlopen(build_speech_library(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "bench_tts_footprint: %s\n", dlerror());
        return 1;
    }
    auto create = reinterpret_cast<decltype(&wexhollow_create_tts_synthesizer_from_files)>(
        dlsym(library, "wexhollow_create_tts_synthesizer_from_files"));
    auto push = reinterpret_cast<decltype(&wexhollow_tts_push_text)>(dlsym(library, "wexhollow_tts_push_text"));
    auto end = reinterpret_cast<decltype(&wexhollow_tts_end_input)>(dlsym(library, "wexhollow_tts_end_input"));
    auto next = reinterpret_cast<decltype(&wexhollow_tts_next_chunk)>(dlsym(library, "wexhollow_tts_next_chunk"));
    auto release =
        reinterpret_cast<decltype(&wexhollow_free_tts_synthesizer)>(dlsym(library, "wexhollow_free_tts_synthesizer"));
    // A missing symbol ends the run with 1 and no message.
    if (!create || !push || !end || !next || !release) return 1;

    // The layout names a folder under the asset root; the Piper path builds it too but passes only
    // the piper options.
    const std::string kokoro_dir = std::string(build_g2p_root()) + "/" + layout;
    const option_t kokoro[] = {{"g2p_root", build_g2p_root()}, {"kokoro_dir", kokoro_dir.c_str()},
                               {"voice", "af_heart"}};
    const option_t piper[] = {{"g2p_root", build_g2p_root()}, {"voice", "piper_en_US-joe-medium"}};
    const bool is_piper = layout == "piper";
    const long before_kb = status_kb("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    // The option count must match the array chosen: 2 entries for piper, 3 for kokoro.
    const int32_t tts = create("en_us", nullptr, 0, is_piper ? piper : kokoro, is_piper ? 2 : 3,
                               WEXHOLLOW_INTERFACE_VERSION);
    const double created = wexhollow::bench::seconds_since(start);
    if (tts < 0) {
        std::fprintf(stderr, "bench_tts_footprint: no synthesizer for %s\n", layout.c_str());
        return 1;
    }
    // VmHWM is the peak since the process began and never falls, so this covers every transient of
    // loading and creation, and peak_kb adds the synthesis on top.
    const long created_kb = status_kb("VmHWM");
    const auto spoken = std::chrono::steady_clock::now();
    push(tts, "The blacksmith in Rattay has work for you. Bring him iron from the mine by the river. He pays well, "
              "but he wants it before the feast.");
    end(tts);
    const tts_chunk_t* chunk = nullptr;
    uint64_t samples = 0;
    int32_t code = 0;
    // Pulling stops at the first nonzero code, whether end of stream or error, or after 2000
    // chunks; code keeps that last value for the report and the exit status.
    for (int pull = 0; pull < 2000 && (code = next(tts, 0, &chunk)) == 0; ++pull) samples += chunk->sample_count;
    const double synthesis = wexhollow::bench::seconds_since(spoken);
    const long peak_kb = status_kb("VmHWM");
    std::ifstream load("/proc/loadavg");
    std::string load_line;
    std::getline(load, load_line);
    // Audio seconds are samples over 24000, so 48000 samples print as 2.00 s.
    std::printf("%s: created in %.2f s; peak RSS %.0f MiB after creation, %.0f MiB after one streamed synthesis "
                "(%.2f s of audio in %.2f s, end code %d; %.0f MiB before creation); %u cores allowed; load %s\n",
                layout.c_str(), created, created_kb / 1024.0, peak_kb / 1024.0, samples / 24000.0, synthesis, code,
                before_kb / 1024.0, cores_allowed(), load_line.c_str());
    release(tts);
    // Success only when the stream reached its end; an error or 2000 pulls without the end returns
    // 1.
    return code == WEXHOLLOW_TTS_END_OF_STREAM ? 0 : 1;
}
