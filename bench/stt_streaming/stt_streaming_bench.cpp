// Times the streaming speech-to-text model as the transcriber drives it over
// N minutes of speech (10 by default: Debian's pocketsphinx recordings in a
// loop, each recording one segment): 1280-sample blocks, an encode and a
// decode with the previous hypothesis every 0.5 s, a final encode and decode
// at the segment's end. The graphs have random weights, so every decode runs
// to its token budget. The same runs go through onnxruntime's Python API in a
// second process; prints both real-time factors and the ratio ours/peer.
//   bench_stt_streaming [--minutes N] [--threads single|default] [--peer 0]
// For the two-core figures run it under taskset -c 0,1 (the peer inherits it).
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
#include "wexhollow-c-api/wexhollow_c_api.h"
#include "ort-utils/physical_cores.hpp"
#include "wexhollow-streaming-model/wexhollow_streaming_model.hpp"
#include "support/build_folders.h"

namespace {

using namespace wexhollow;
namespace fs = std::filesystem;

// Accumulated across all segments: every hypothesis's token count, plus a checksum of each
// segment's final hypothesis.
struct Totals {
    size_t tokens = 0;
    uint64_t checksum = 0;
};

std::vector<int32_t> decode(WexhollowStreamingModel& model, WexhollowStreamingModel::State& state,
                            const std::vector<int32_t>& previous) {
    // The decoder is reset before each full decode, so each one starts fresh with only the
    // previous hypothesis as context.
    model.reset_decoder(&state);
    int32_t* tokens = nullptr;
    int32_t count = 0;
    // An empty previous hypothesis is passed as a null pointer with a count of 0.
    if (model.decode_full(&state, previous.empty() ? nullptr : previous.data(), static_cast<int32_t>(previous.size()),
                          &tokens, &count, nullptr) != 0) {
        std::fprintf(stderr, "bench_stt_streaming: decode_full failed\n");
        std::exit(1);
    }
    // The tokens are copied out and the returned buffer is released with std::free.
    std::vector<int32_t> result(tokens, tokens + count);
    std::free(tokens);
    return result;
}

Totals run_segment(WexhollowStreamingModel& model, const float* samples, size_t count, Totals totals) {
    // Each segment gets a new state, so nothing carries over from one recording to the next.
    auto state = model.create_state();
    std::vector<int32_t> previous;
    // 8,000 samples is 0.5 s at 16 kHz and each block is 1,280 samples (80 ms). The first encode
    // fires at 8,960 fed samples (7 blocks), the next at 16,640, so encodes fall on block
    // boundaries but average 0.5 s apart.
    size_t fed = 0, next_encode = 8000;
    // A trailing piece shorter than 1,280 samples is never fed to the model.
    for (size_t b = 0; b + 1280 <= count; b += 1280) {
        if (model.process_audio_chunk(state.get(), samples + b, 1280, nullptr) != 0) std::exit(1);
        fed += 1280;
        if (fed >= next_encode) {
            next_encode += 8000;
            if (model.encode(state.get(), false, nullptr) != 0) std::exit(1);
            previous = decode(model, *state, previous);
            totals.tokens += previous.size();
        }
    }
    // Passing true marks this as the final encode at the segment's end, followed by one last
    // decode.
    if (model.encode(state.get(), true, nullptr) != 0) std::exit(1);
    previous = decode(model, *state, previous);
    totals.tokens += previous.size();
    // Only each segment's final hypothesis enters the checksum, with each token's position added.
    // The running value carries across segments and is reduced modulo 1,000,000,007 at every step;
    // the peer's checksum is compared against it.
    for (size_t i = 0; i < previous.size(); ++i)
        totals.checksum = (totals.checksum * 31 + static_cast<uint64_t>(previous[i]) + i) % 1000000007ull;
    return totals;
}

using bench::seconds_since;

// The whole transcriber path as the engine's ear drives it: one stream, 100 ms
// blocks, a transcription call after each, then stop and a last pass.
double run_transcriber(const std::string& dir, const std::vector<float>& audio, uint64_t* lines) {
    const int32_t handle = wexhollow_load_transcriber_from_files(dir.c_str(), 2, nullptr, 0, WEXHOLLOW_INTERFACE_VERSION);
    if (handle < 0) return -1;
    const int32_t stream = wexhollow_create_stream(handle, 0);
    wexhollow_start_stream(handle, stream);
    const auto start = std::chrono::steady_clock::now();
    transcript_t* transcript = nullptr;
    // 1,600 samples is 100 ms at 16 kHz; the last block may be shorter.
    for (size_t at = 0; at < audio.size(); at += 1600) {
        const size_t block = std::min<size_t>(1600, audio.size() - at);
        wexhollow_transcribe_add_audio_to_stream(handle, stream, audio.data() + at, block, 16000, 0);
        wexhollow_transcribe_stream(handle, stream, 0, &transcript);
    }
    wexhollow_stop_stream(handle, stream);
    // The last pass after stopping the stream reuses the same transcript pointer, and lines is
    // read from that result.
    wexhollow_transcribe_stream(handle, stream, 0, &transcript);
    const double elapsed = seconds_since(start);
    *lines = transcript ? transcript->line_count : 0;
    wexhollow_free_transcriber(handle);
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    double minutes = 10.0;
    bool with_peer = true;
    bool with_transcriber = true;
    std::string threads = "single";
    // Arguments are read as key and value pairs; unknown keys are ignored, and so is a trailing
    // argument without a value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--minutes") minutes = std::stod(argv[i + 1]);
        else if (key == "--threads") threads = argv[i + 1];
        else if (key == "--peer") with_peer = std::string(argv[i + 1]) != "0";
        else if (key == "--transcriber") with_transcriber = std::string(argv[i + 1]) != "0";
    }
    // The variable is set or cleared before the model is created, and the peer started by popen
    // inherits the same environment.
    if (threads == "single") setenv("WEXHOLLOW_ORT_SINGLE_THREAD", "1", 1);
    else unsetenv("WEXHOLLOW_ORT_SINGLE_THREAD");

    // The recordings in a loop until the minutes are reached, each a segment.
    const std::vector<std::vector<float>> loop = bench::pocketsphinx_recordings("bench_stt_streaming");
    std::vector<float> audio;
    std::vector<int64_t> lengths;
    // Whole recordings are appended until the target is reached; ten minutes is 9,600,000 samples.
    // The last recording is never cut, so the total can run past the target.
    for (size_t i = 0; audio.size() < static_cast<size_t>(minutes * 60.0 * 16000.0); ++i) {
        const std::vector<float>& r = loop[i % loop.size()];
        audio.insert(audio.end(), r.begin(), r.end());
        lengths.push_back(static_cast<int64_t>(r.size()));
    }
    const double audio_seconds = static_cast<double>(audio.size()) / 16000.0;

    WexhollowStreamingModel model(false, {}, "");
    const std::string dir = std::string(build_binary_dir()) + "/" STT_BENCH_MODEL_DIR;
    if (model.load(dir.c_str(), (dir + "/tokenizer.bin").c_str(), 2) != 0) {
        std::fprintf(stderr, "bench_stt_streaming: cannot load %s\n", dir.c_str());
        return 1;
    }
    Totals totals;
    // The timed span covers every segment through our model, and nothing else.
    const auto start = std::chrono::steady_clock::now();
    size_t at = 0;
    for (int64_t length : lengths) {
        totals = run_segment(model, audio.data() + at, static_cast<size_t>(length), totals);
        at += static_cast<size_t>(length);
    }
    const double ours = seconds_since(start);

    std::printf("streaming speech-to-text, %.0f s of speech in %zu segments, threading %s, %zu tokens decoded\n",
                audio_seconds, lengths.size(), threads.c_str(), totals.tokens);
    std::printf("  ours (C++):                 %8.2f s  (%.4f x real time)\n", ours, ours / audio_seconds);
    if (with_transcriber) {
        uint64_t lines = 0;
        const double whole = run_transcriber(dir, audio, &lines);
        if (whole < 0) {
            std::fprintf(stderr, "bench_stt_streaming: the transcriber did not load from %s\n", dir.c_str());
            return 1;
        }
        std::printf("  whole transcriber path:     %8.2f s  (%.4f x real time, %llu lines, 100 ms blocks)\n", whole,
                    whole / audio_seconds, static_cast<unsigned long long>(lines));
    }
    // "--peer 0" returns here, before any temporary files are written.
    if (!with_peer) return 0;

    // mkdtemp overwrites the X's in place, so the template has to be a writable array rather than
    // a string literal.
    char templ[] = "/tmp/bench_stt_streaming_XXXXXX";
    const fs::path tmp = mkdtemp(templ);
    {
        // The audio and the per-segment lengths are written as raw native floats and int64s, so
        // the peer can cut out exactly the same segments.
        std::ofstream out(tmp / "audio.f32", std::ios::binary);
        out.write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(audio.size() * sizeof(float)));
        std::ofstream len(tmp / "lengths.i64", std::ios::binary);
        len.write(reinterpret_cast<const char*>(lengths.data()),
                  static_cast<std::streamsize>(lengths.size() * sizeof(int64_t)));
    }
    const std::string command = std::string(WEXHOLLOW_PYTHON) + " " + build_source_dir() + "/" PEER_SCRIPT " " +
                                dir + " " + (tmp / "audio.f32").string() + " " + (tmp / "lengths.i64").string() + " " +
                                threads + " " + std::to_string(physical_core_count());
    double peer = -1;
    size_t peer_tokens = 0;
    unsigned long long peer_checksum = 0;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // The peer must print three values: seconds, tokens and checksum. Anything else leaves
        // peer at -1, and the run exits with 1.
        if (std::fscanf(pipe, "%lf %zu %llu", &peer, &peer_tokens, &peer_checksum) != 3) peer = -1;
        pclose(pipe);
    }
    fs::remove_all(tmp);
    if (peer <= 0) {
        std::printf("  onnxruntime peer did not run: %s\n", command.c_str());
        return 1;
    }
    std::printf("  peer (onnxruntime, Python): %8.2f s  (%.4f x real time)\n", peer, peer / audio_seconds);
    // Ours over the peer's time, so here a value below 1 means ours is faster, the opposite
    // direction to the other ratios.
    std::printf("  ratio ours/peer:            %8.3f\n", ours / peer);
    // "agree" means the two checksums of final hypotheses match.
    std::printf("  tokens decoded: ours %zu, peer %zu; final hypotheses %s\n", totals.tokens, peer_tokens,
                totals.checksum == peer_checksum ? "agree" : "differ");
    return 0;
}
