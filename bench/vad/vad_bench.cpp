// Times the voice activity detector with the built-in Silero network on one
// thread over N minutes of speech (60 by default: Debian's pocketsphinx
// recordings in a loop, 1 s of silence after each, fed in 100 ms blocks as the
// ear does), and the same network stepped through onnxruntime's Python API in
// one run; prints the cost per 32 ms chunk, the real-time factors and the
// ratio.
//   bench_vad [--minutes N] [--peer 0]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/pocketsphinx_recordings.hpp"
#include "silero-vad/silero_vad.hpp"
#include "vad/voice_activity_detector.hpp"
#include "wexhollow-utils/wav_file.hpp"
#include "support/build_folders.h"

namespace {

using namespace wexhollow;
namespace fs = std::filesystem;

std::vector<float> speech_loop() {
    std::vector<float> loop;
    for (const std::vector<float>& recording : bench::pocketsphinx_recordings("bench_vad")) {
        loop.insert(loop.end(), recording.begin(), recording.end());
        loop.insert(loop.end(), 16000, 0.0f);
    }
    return loop;
}

using bench::seconds_since;

}  // namespace

int main(int argc, char** argv) {
    double minutes = 60.0;
    bool with_peer = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--minutes") minutes = std::stod(argv[i + 1]);
        else if (key == "--peer") with_peer = std::string(argv[i + 1]) != "0";
    }
    const std::vector<float> loop = speech_loop();
    const double audio_seconds = minutes * 60.0;
    const size_t total = static_cast<size_t>(audio_seconds * 16000.0);

    // The runner alone over one pass of the loop: the peer must agree.
    SileroVAD& runner = shared_silero_vad();
    SileroVadState state;
    double probability_sum = 0;
    const size_t loop_windows = loop.size() / 512;
    for (size_t w = 0; w < loop_windows; ++w) {
        float p = 0;
        runner.predict(loop.data() + w * 512, 512, state, &p, nullptr);
        probability_sum += p;
    }

    VoiceActivityDetector detector(0.5f, 16, 512, 8192, 240000);
    detector.reset();
    size_t segments = 0, blocks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (size_t fed = 0; fed < total; ++blocks) {
        const size_t at = fed % loop.size();
        const size_t n = std::min({size_t{1600}, loop.size() - at, total - fed});
        detector.process_audio(loop.data() + at, n, 16000);
        fed += n;
        // A transcriber drops finished audio after every pass.
        if (blocks % 10 == 9) detector.release_completed_audio();
    }
    detector.finish();
    const double ours = seconds_since(start);
    segments = detector.segments().size();
    const size_t chunks = detector.processed_sample_count() / 512;

    std::printf("voice activity detection, %.0f s of speech (%zu chunks of 32 ms), one thread, %zu segments\n",
                audio_seconds, chunks, segments);
    std::printf("  ours (detector, C++):       %7.4f ms per chunk  (%.5f x real time)\n", ours * 1e3 / chunks,
                ours / audio_seconds);
    if (!with_peer) return 0;

    std::string templ = (fs::temp_directory_path() / "bench_vad_XXXXXX").string();
    if (!mkdtemp(templ.data())) return 1;
    const fs::path dir = templ;
    {
        std::ofstream out(dir / "loop.f32", std::ios::binary);
        out.write(reinterpret_cast<const char*>(loop.data()), static_cast<std::streamsize>(loop.size() * sizeof(float)));
    }
    const std::string command = std::string("OMP_NUM_THREADS=1 ") + WEXHOLLOW_PYTHON + " " + build_source_dir() +
                                "/" PEER_SCRIPT " " + build_binary_dir() + "/" SILERO_VAD_ORT " " +
                                (dir / "loop.f32").string() + " " + std::to_string(chunks);
    double peer = -1, peer_mean = -1;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf %lf", &peer, &peer_mean) != 2) peer = -1;
        pclose(pipe);
    }
    fs::remove_all(dir);
    if (peer <= 0) {
        std::printf("  onnxruntime peer did not run: %s\n", command.c_str());
        return 1;
    }
    std::printf("  peer (onnxruntime, Python): %7.4f ms per chunk  (%.5f x real time)\n", peer * 1e3 / chunks,
                peer / audio_seconds);
    std::printf("  ratio peer/ours:         %7.2f\n", peer / ours);
    std::printf("  mean probability over the loop: ours %.6f, peer %.6f\n", probability_sum / loop_windows, peer_mean);
    return 0;
}
