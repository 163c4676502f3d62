// An hour of audio (the pocketsphinx recordings and two-voice tone bursts,
// looped) through one diarization stream in 0.5 s blocks with the
// transcriber's defaults (cadence 1 s, re-clustering every 2 s, window 120 s).
// Prints seconds per hour of audio split into model runs, filter bank,
// clustering and the rest, the peak of the session's buffer, and the model
// time of the same graphs through onnxruntime's Python API on the same chunks
// and masks beside ours, with the ratio.
// --segmentation names another segmentation graph (the published network is
// diarization/segmentation-3.0.ort under the fixtures when the build made it).
//   bench_diarization [--minutes N] [--peer-chunks K] [--segmentation FILE.ort]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "common/pocketsphinx_recordings.hpp"
#include "diarization/chunk_audio.hpp"
#include "diarization/kaldi_fbank.hpp"
#include "diarization/orvaldi_engine.hpp"
#include "diarization/streaming_session.hpp"
#include "support/build_folders.h"

namespace {

using namespace wexhollow;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::seconds_since;

// Writes the vector's bytes as they lie in memory, with no header, so a reader must already know
// the element type and count.
template <typename T>
void write_raw(const fs::path& path, const std::vector<T>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}

// The recordings with 1 s of quiet after each, then two voices in tone bursts.
std::vector<float> source_loop() {
    // A fixed seed makes the loop the same sample for sample on every run.
    std::mt19937 rng(3);
    // Quiet is low-level Gaussian noise with standard deviation 0.003, not exact zeros.
    std::normal_distribution<float> noise(0.0f, 0.003f);
    std::vector<float> loop;
    for (const std::vector<float>& recording : bench::pocketsphinx_recordings("bench_diarization")) {
        loop.insert(loop.end(), recording.begin(), recording.end());
        // 16000 samples is one second at the recordings' 16 kHz rate.
        for (int i = 0; i < 16000; ++i) loop.push_back(noise(rng));
    }
    const size_t start = loop.size();
    // An 18 s tail after the recordings, filled with noise first and then given the bursts.
    loop.resize(start + 18 * 16000);
    for (size_t i = start; i < loop.size(); ++i) loop[i] = noise(rng);
    // Burst b covers seconds 1+4b to 4+4b of the tail, alternating 400 Hz and 7200 Hz as the two
    // voices: 1–4 s low, 5–8 s high, 9–12 s low, 13–16 s high, with the last 2 s left as noise.
    for (int burst = 0; burst < 4; ++burst) {
        const double hz = burst % 2 ? 7200.0 : 400.0;
        for (size_t i = start + (1 + 4 * burst) * 16000; i < start + (4 + 4 * burst) * 16000; ++i)
            loop[i] += static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * hz * i / 16000.0));
    }
    // The whole loop is built before timing starts, so reading the recordings is not in the
    // measured time.
    return loop;
}

}  // namespace

int main(int argc, char** argv) {
    double minutes = 60.0;
    int peer_chunks = 100;
    const std::string fixtures = std::string(build_fixtures_dir()) + "/diarization/";
    std::string seg_path = fixtures + "segmentation.ort";
    // Flags are read in pairs. An unknown flag is skipped with its value, and a last flag with no
    // value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--minutes") minutes = std::atof(argv[i + 1]);
        else if (flag == "--peer-chunks") peer_chunks = std::atoi(argv[i + 1]);
        else if (flag == "--segmentation") seg_path = argv[i + 1];
    }
    const std::string emb_path = fixtures + "embedding.ort";
    std::printf("segmentation graph: %s\n", seg_path.c_str());
    OrvaldiEngine engine(ModelAsset{seg_path, nullptr, 0}, ModelAsset{emb_path, nullptr, 0});
    StreamingDiarizationSession session(engine, {0.0, 2.0, 120.0});
    const std::vector<float> loop = source_loop();
    // The number of samples to feed: 60 minutes gives 60 × 60 × 16000 = 57,600,000.
    const auto total = static_cast<size_t>(minutes * 60.0 * 16000);
    // 8000 samples is a 0.5 s block at 16 kHz.
    const size_t block = 8000;
    std::vector<float> piece(block);
    size_t peak = 0, at = 0;
    // The clock starts here, so the measured time covers feeding the session and its finish.
    const auto began = Clock::now();
    for (size_t fed = 0; fed < total; fed += block) {
        // Only the last block can be short: 0.01 minutes gives 9600 samples, fed as 8000 and then
        // 1600.
        const size_t n = std::min(block, total - fed);
        // Indices wrap modulo the loop's length, and `at` carries the read position from one block
        // to the next.
        for (size_t i = 0; i < n; ++i) piece[i] = loop[(at + i) % loop.size()];
        at = (at + n) % loop.size();
        session.add_audio(piece.data(), n, 16000);
        // The buffer is sampled after each block, so the peak is the largest size seen between
        // blocks.
        peak = std::max(peak, session.buffered_samples());
    }
    const StreamingDiarizationResult result = session.finish();
    const double wall = seconds_since(began);
    const EngineTimings& t = engine.timings();
    // Model time is the segmentation and embedding time that the engine itself reports.
    const double models = t.segmentation_seconds + t.embedding_seconds;
    // Scales every figure to one hour: 30 minutes gives a factor of 2.
    const double per_hour = 60.0 / minutes;
    std::printf("audio: %.1f min in 0.5 s blocks, %lld chunks, %d analyses, %zu turns\n", minutes,
                static_cast<long long>(session.analysed_chunks()), result.version, result.turns.size());
    // The rest is the wall time minus the three measured parts, so it takes in everything the
    // engine does not time.
    std::printf("seconds per hour of audio: %.2f total = model runs %.2f + filter bank %.2f + clustering %.2f + "
                "rest %.2f\n",
                wall * per_hour, models * per_hour, t.fbank_seconds * per_hour, t.clustering_seconds * per_hour,
                (wall - models - t.fbank_seconds - t.clustering_seconds) * per_hour);
    std::printf("peak session buffer: %zu samples (%.2f s)\n", peak, peak / 16000.0);

    // The peer: the same graphs on the same chunks and masks, ours timed again here.
    const fs::path folder = fs::temp_directory_path() / ("wexhollow-bench-diarization-" + std::to_string(getpid()));
    // The process id in the folder's name keeps concurrent runs from sharing files.
    fs::create_directories(folder);
    const Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "bench");
    // A second session on the embedding graph alone, so embedding runs can be timed one call at a
    // time.
    const Ort::Session emb_session(env, fs::path(emb_path), Ort::SessionOptions::create());
    const Ort::MemoryInfo memory = Ort::MemoryInfo::cpu();
    std::vector<float> chunks, features, masks;
    std::vector<int32_t> frames_of, mask_chunks;
    double ours = 0.0;
    // The number of whole seconds in the loop. Chunk c starts at second c modulo this count, so
    // the starts cycle through the loop.
    const size_t loop_chunks = loop.size() / 16000;
    for (int c = 0; c < peer_chunks; ++c) {
        // Cuts a 160000-sample, 10 s chunk starting at that second.
        const std::vector<float> chunk =
            crop_chunk(loop.data(), static_cast<int64_t>(loop.size()), (c % loop_chunks) * 16000, 160000, 1);
        // Only the model calls add to `ours`; cropping and the filter bank are not counted.
        auto t0 = Clock::now();
        const std::vector<float> seg = engine.run_segmentation_ort_single(chunk.data());
        ours += seconds_since(t0);
        std::vector<float> fb;
        int32_t frames = 0, dim = 0;
        // 80-bin filter bank with a 25 ms window and a 10 ms shift at 16 kHz. `fb` holds frames ×
        // dim values.
        compute_embedding_fbank(16000.0f, 80, 25.0f, 10.0f, chunk.data(), chunk.size(), fb, frames, dim);
        chunks.insert(chunks.end(), chunk.begin(), chunk.end());
        features.insert(features.end(), fb.begin(), fb.end());
        // The frame count is stored for each chunk, because the concatenated features do not show
        // where one chunk ends.
        frames_of.push_back(frames);
        // The segmentation output is frame-major, 589 frames × 3 local speakers, so speaker k of
        // frame f sits at f*3+k.
        for (int k = 0; k < 3; ++k) {
            std::vector<float> mask(589);
            bool active = false;
            for (int f = 0; f < 589; ++f) {
                mask[f] = seg[f * 3 + k];
                active = active || mask[f] > 0.5f;
            }
            // A speaker that never goes above 0.5 in any frame gets no embedding run and no mask
            // entry.
            if (!active) continue;
            std::vector<float> out(256);
            t0 = Clock::now();
            run_embedding_model(emb_session, memory, true, fb.data(), frames, dim, mask.data(), 589, out.data(), 256);
            ours += seconds_since(t0);
            // Each written mask matches one entry in `mask_chunks`, which gives the chunk it came
            // from.
            masks.insert(masks.end(), mask.begin(), mask.end());
            mask_chunks.push_back(c);
        }
    }
    // All files are raw native-layout arrays, named by element type: f32 or i32.
    write_raw(folder / "chunks.f32", chunks);
    write_raw(folder / "frames.i32", frames_of);
    write_raw(folder / "features.f32", features);
    write_raw(folder / "masks.f32", masks);
    write_raw(folder / "mask_chunks.i32", mask_chunks);
    // The peer is given both graph paths, the data folder and the chunk count on its command line.
    const std::string command = std::string(WEXHOLLOW_PYTHON) + " " + build_source_dir() + "/" PEER_SCRIPT " " +
                                seg_path + " " + emb_path + " " + folder.string() + " " + std::to_string(peer_chunks);
    FILE* pipe = popen(command.c_str(), "r");
    double peer = -1.0;
    if (pipe) {
        // The peer's first printed number is taken as its model time in seconds. No number, or no
        // pipe, leaves -1.
        if (std::fscanf(pipe, "%lf", &peer) != 1) peer = -1.0;
        pclose(pipe);
    }
    // The folder is removed before the results are printed.
    fs::remove_all(folder);
    // A ratio above 1 means the Python side took longer. It prints as 0 when the peer gave no
    // time.
    std::printf("model runs on %d chunks and %zu masks: ours %.3f s, onnxruntime Python %.3f s, ratio %.2f\n",
                peer_chunks, mask_chunks.size(), ours, peer, peer > 0 ? peer / ours : 0.0);
    // The exit status is 1 whenever the peer gave no positive time, even though our own figures
    // were printed.
    return peer > 0 ? 0 : 1;
}
