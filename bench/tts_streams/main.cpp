// Two synthesizers of one process that should not wait on each other: two
// Piper voices (en_US-joe-medium) each streaming three sentences through the
// C interface, one after another and then on two threads at once, and the
// longest single wexhollow_tts_is_streaming on the second synthesizer while
// the first streams. Each speech library named on the command line
// (label=path, loaded by dlopen; default the build's) runs the same work, the
// libraries alternating round by round, so a library from before a change and
// one from after it are measured side by side. `--rounds N` (3 by default).
// Prints each round, then per library the medians, and the ratios between the
// first library and each other.
#include <dlfcn.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/stopwatch.hpp"
#include "wexhollow-c-api/wexhollow_c_api.h"
#include "support/build_folders.h"

namespace {

// The cores this process may run on (taskset's), not the machine's.
unsigned cores_allowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 0u;
}

using Clock = std::chrono::steady_clock;
using wexhollow::bench::seconds_since;

struct Library {
    std::string label;
    void* handle = nullptr;
    decltype(&wexhollow_create_tts_synthesizer_from_files) create = nullptr;
    decltype(&wexhollow_free_tts_synthesizer) free_synthesizer = nullptr;
    decltype(&wexhollow_tts_push_text) push_text = nullptr;
    decltype(&wexhollow_tts_end_input) end_input = nullptr;
    decltype(&wexhollow_tts_next_chunk) next_chunk = nullptr;
    decltype(&wexhollow_tts_is_streaming) is_streaming = nullptr;
};

template <typename Function>
bool look_up(void* library, const char* name, Function& out) {
    out = reinterpret_cast<Function>(dlsym(library, name));
    if (!out) std::fprintf(stderr, "bench_tts_streams: %s is missing\n", name);
    return out != nullptr;
}

bool open_library(Library& library, const std::string& path) {
    // Local, so that two copies of the library keep their own handle tables.
    library.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library.handle) {
        std::fprintf(stderr, "bench_tts_streams: cannot load %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    void* h = library.handle;
    return look_up(h, "wexhollow_create_tts_synthesizer_from_files", library.create) &&
           look_up(h, "wexhollow_free_tts_synthesizer", library.free_synthesizer) &&
           look_up(h, "wexhollow_tts_push_text", library.push_text) &&
           look_up(h, "wexhollow_tts_end_input", library.end_input) &&
           look_up(h, "wexhollow_tts_next_chunk", library.next_chunk) &&
           look_up(h, "wexhollow_tts_is_streaming", library.is_streaming);
}

constexpr const char* kTexts[2] = {
    "The blacksmith in Rattay has work for you. Bring him iron from the mine by the river. He pays well, but "
    "he wants it before the feast.",
    "Mind the road to Talmberg after dark. Cumans were seen near the mill last night. Stay with the guards "
    "until the morning bell.",
};

struct Streamed {
    double seconds = 0;
    double longest_chunk = 0;
    bool ok = false;
};

// The whole text pushed, the input ended, chunks pulled to the end of the
// stream (at most 2000 of them).
Streamed stream_text(const Library& library, int32_t synthesizer, const char* text) {
    Streamed streamed;
    const Clock::time_point start = Clock::now();
    if (library.push_text(synthesizer, text) != 0 || library.end_input(synthesizer) != 0) return streamed;
    for (int pull = 0; pull < 2000; ++pull) {
        const Clock::time_point chunk_start = Clock::now();
        const tts_chunk_t* chunk = nullptr;
        const int32_t code = library.next_chunk(synthesizer, 0, &chunk);
        streamed.longest_chunk = std::max(streamed.longest_chunk, seconds_since(chunk_start));
        if (code == WEXHOLLOW_TTS_END_OF_STREAM) {
            streamed.ok = true;
            break;
        }
        if (code != 0) break;
    }
    streamed.seconds = seconds_since(start);
    return streamed;
}

struct Round {
    double one_after_another = 0;
    double two_threads = 0;
    double longest_wait = 0;  // of one is_streaming on the idle synthesizer
    double probed_stream = 0;
    double longest_chunk = 0;
    int probes = 0;
    bool ok = false;
};

Round run_round(const Library& library, const int32_t synthesizers[2]) {
    Round round;
    const Clock::time_point start = Clock::now();
    const Streamed first = stream_text(library, synthesizers[0], kTexts[0]);
    const Streamed second = stream_text(library, synthesizers[1], kTexts[1]);
    round.one_after_another = seconds_since(start);

    Streamed on_thread[2];
    const Clock::time_point both = Clock::now();
    {
        std::thread a([&] { on_thread[0] = stream_text(library, synthesizers[0], kTexts[0]); });
        std::thread b([&] { on_thread[1] = stream_text(library, synthesizers[1], kTexts[1]); });
        a.join();
        b.join();
    }
    round.two_threads = seconds_since(both);

    // One synthesizer streams; the other is asked whether it streams every
    // 2 ms, each question timed.
    std::atomic<bool> done{false};
    Streamed probed;
    std::thread streamer([&] {
        probed = stream_text(library, synthesizers[0], kTexts[0]);
        done = true;
    });
    bool answers_ok = true;
    while (!done && round.probes < 100000) {
        const Clock::time_point asked = Clock::now();
        answers_ok &= library.is_streaming(synthesizers[1]) == 0;
        round.longest_wait = std::max(round.longest_wait, seconds_since(asked));
        ++round.probes;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    streamer.join();
    round.probed_stream = probed.seconds;
    round.longest_chunk = probed.longest_chunk;
    round.ok = first.ok && second.ok && on_thread[0].ok && on_thread[1].ok && probed.ok && answers_ok;
    return round;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    std::vector<std::pair<std::string, std::string>> named;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc) {
            rounds = std::clamp(std::atoi(argv[++i]), 1, 50);
            continue;
        }
        const size_t equals = argument.find('=');
        if (equals == std::string::npos) named.emplace_back("library", argument);
        else named.emplace_back(argument.substr(0, equals), argument.substr(equals + 1));
    }
    if (named.empty()) named.emplace_back("this build", build_speech_library());

    std::vector<Library> libraries(named.size());
    std::vector<std::array<int32_t, 2>> handles(named.size());
    const option_t options[] = {{"voice", "piper_en_US-joe-medium"}, {"g2p_root", build_g2p_root()}};
    for (size_t l = 0; l < named.size(); ++l) {
        libraries[l].label = named[l].first;
        if (!open_library(libraries[l], named[l].second)) return 1;
        for (int32_t& handle : handles[l]) {
            handle = libraries[l].create("en_us", nullptr, 0, options, 2, WEXHOLLOW_INTERFACE_VERSION);
            if (handle < 0) {
                std::fprintf(stderr, "bench_tts_streams: no Piper synthesizer from %s\n", named[l].second.c_str());
                return 1;
            }
        }
        // A first stream on each, so that no round pays for a first run.
        for (int s = 0; s < 2; ++s) stream_text(libraries[l], handles[l][s], "Good day.");
        std::printf("%s: %s\n", named[l].first.c_str(), named[l].second.c_str());
    }
    std::printf("cores allowed: %u; three sentences per stream\n", cores_allowed());

    std::vector<std::vector<Round>> results(libraries.size());
    for (int r = 0; r < rounds; ++r) {
        for (size_t l = 0; l < libraries.size(); ++l) {
            const Round round = run_round(libraries[l], handles[l].data());
            results[l].push_back(round);
            std::printf("round %d, %s: one after another %.3f s, on two threads %.3f s (ratio %.2f); longest call on "
                        "the idle synthesizer while the other streams %.2f ms over %d calls (stream %.3f s, longest "
                        "chunk %.3f s)%s; load %s\n",
                        r + 1, libraries[l].label.c_str(), round.one_after_another, round.two_threads,
                        round.one_after_another / round.two_threads, round.longest_wait * 1000.0, round.probes,
                        round.probed_stream, round.longest_chunk, round.ok ? "" : " [a call failed]",
                        load_average().c_str());
            std::fflush(stdout);
        }
    }

    std::vector<double> sequential(libraries.size()), parallel(libraries.size()), wait(libraries.size());
    bool all_ok = true;
    for (size_t l = 0; l < libraries.size(); ++l) {
        std::vector<double> s, p, w;
        for (const Round& round : results[l]) {
            s.push_back(round.one_after_another);
            p.push_back(round.two_threads);
            w.push_back(round.longest_wait);
            all_ok &= round.ok;
        }
        sequential[l] = median(s);
        parallel[l] = median(p);
        wait[l] = median(w);
        std::printf("median, %s: one after another %.3f s, on two threads %.3f s, ratio %.2f; longest wait %.2f ms\n",
                    libraries[l].label.c_str(), sequential[l], parallel[l], sequential[l] / parallel[l],
                    wait[l] * 1000.0);
    }
    for (size_t l = 1; l < libraries.size(); ++l)
        std::printf("%s against %s: two threads %.2fx faster, longest wait %.1fx shorter\n",
                    libraries[l].label.c_str(), libraries[0].label.c_str(), parallel[0] / parallel[l],
                    wait[l] > 0 ? wait[0] / wait[l] : 0.0);
    std::printf("load %s\n", load_average().c_str());
    for (size_t l = 0; l < libraries.size(); ++l)
        for (const int32_t handle : handles[l]) libraries[l].free_synthesizer(handle);
    return all_ok ? 0 : 1;
}
