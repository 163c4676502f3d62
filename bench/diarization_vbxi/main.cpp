// Times vbxi on the chunk embeddings of N minutes of audio (10 by default:
// 10 s chunks every second, 589 frames, 3 local speakers, 4 talkers) and the
// same computation in numpy, in one run; prints both against the audio's
// duration and their ratio.
//   bench_diarization_vbxi [--minutes N] [--repeats R] [--peer 0]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "diarization/vbxi.hpp"
#include "support/build_folders.h"

namespace {

using namespace wexhollow;
namespace fs = std::filesystem;

// Frames per chunk, local speakers per chunk, embedding dimension, and the number of distinct
// voices in the made-up conversation.
constexpr int32_t F = 589, S = 3, D = 256, kTalkers = 4;

// Writes `count` elements as raw native bytes, with no header.
template <typename T>
void write_raw(const fs::path& path, const T* data, size_t count) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count * sizeof(T)));
}

// `embeddings` is C × S × D and `segmentations` is C × F × S, both row-major, flattened.
struct Input {
    int32_t C = 0;
    std::vector<float> embeddings, segmentations;
};

// A conversation: the talker changes every few seconds; a chunk holds the
// talkers heard in it, each as a local speaker with an embedding near its
// voice, and a little overlap at every change.
Input make_input(double seconds) {
    Input in;
    // 10 s chunks one second apart: 600 s gives 591 chunks. A fractional second count is truncated
    // first.
    in.C = static_cast<int32_t>(seconds) - 10 + 1;
    std::mt19937 gen(11);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    // Each talker's voice is a random D-vector, and every embedding of that talker is drawn near
    // it.
    std::vector<std::vector<float>> voice(kTalkers, std::vector<float>(D));
    for (auto& v : voice)
        for (float& x : v) x = normal(gen);
    std::vector<int> talker_at;  // per second
    std::uniform_int_distribution<int> turn_len(3, 9), who(0, kTalkers - 1);
    // Turns of 3–9 s are appended until every second is covered. The last turn may run past the
    // end.
    while (talker_at.size() < static_cast<size_t>(seconds)) {
        const int t = who(gen), len = turn_len(gen);
        for (int i = 0; i < len; ++i) talker_at.push_back(t);
    }
    // Slots for local speakers that never appear in a chunk stay NaN.
    in.embeddings.assign(static_cast<size_t>(in.C) * S * D, std::numeric_limits<float>::quiet_NaN());
    in.segmentations.assign(static_cast<size_t>(in.C) * F * S, 0.0f);
    for (int32_t c = 0; c < in.C; ++c) {
        std::vector<int> locals;  // talker of each local speaker, in order of appearance
        for (int32_t f = 0; f < F; ++f) {
            // Frames are 0.016875 s apart. The last frame of chunk c lies at c + 9.9225 s, which
            // stays below the talker list's length because c is at most seconds − 10.
            const double t = c + f * 0.016875;
            const int now = talker_at[static_cast<size_t>(t)];
            auto it = std::find(locals.begin(), locals.end(), now);
            if (it == locals.end()) {
                // A fourth talker in one chunk finds no free local slot, so its frames are
                // skipped, including the overlap step below.
                if (locals.size() == static_cast<size_t>(S)) continue;
                locals.push_back(now);
                it = locals.end() - 1;
            }
            // Local speakers are numbered in the order they are first heard within the chunk.
            in.segmentations[(static_cast<size_t>(c) * F + f) * S + (it - locals.begin())] = 1.0f;
            // The talker before a change keeps going for a quarter second.
            const double back = t - 0.25;
            // At 0.25 s before a frame, if a different talker held that second, that talker is
            // marked active too, but only if it already has a local slot in this chunk.
            if (back >= 0 && talker_at[static_cast<size_t>(back)] != now) {
                auto prev = std::find(locals.begin(), locals.end(), talker_at[static_cast<size_t>(back)]);
                if (prev != locals.end())
                    in.segmentations[(static_cast<size_t>(c) * F + f) * S + (prev - locals.begin())] = 1.0f;
            }
        }
        // One embedding per local speaker: its voice plus noise scaled by 0.35.
        for (size_t s = 0; s < locals.size(); ++s) {
            float* e = in.embeddings.data() + (static_cast<size_t>(c) * S + s) * D;
            for (int32_t k = 0; k < D; ++k) e[k] = voice[locals[s]][k] + 0.35f * normal(gen);
        }
    }
    return in;
}

// A PLDA of the full shapes, well conditioned, with a random LDA.
PldaModel make_plda() {
    std::mt19937 gen(3);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> mean1(256), mu(128), tr(128 * 128), psi(128);
    std::vector<float> mean2(128), lda(256 * 128);
    for (double& x : mean1) x = 0.1 * normal(gen);
    for (double& x : mu) x = 0.05 * normal(gen);
    for (float& x : mean2) x = static_cast<float>(0.1 * normal(gen));
    // LDA entries are standard normals divided by 16.
    for (float& x : lda) x = static_cast<float>(normal(gen) / 16.0);
    for (int r = 0; r < 128; ++r)
        for (int c = 0; c < 128; ++c) tr[r * 128 + c] = (r == c ? 1.0 : 0.0) + 0.02 * normal(gen);
    // Geometric decay from 40 at k = 0 to 0.05 at k = 127, since (0.05/40)^(127/127) × 40 = 0.05.
    for (int k = 0; k < 128; ++k) psi[k] = 40.0 * std::pow(0.05 / 40.0, k / 127.0);
    PldaModel model;
    vbx_setup(model, mean1.data(), 256, mean2.data(), 128, lda.data(), 256, 128, mu.data(), 128, tr.data(), 128,
              psi.data(), 128, 128);
    return model;
}

void write_model(const fs::path& dir, const PldaModel& m) {
    write_raw(dir / "mean1.f64", m.mean1.data(), m.mean1.size());
    write_raw(dir / "mean2.f64", m.mean2.data(), m.mean2.size());
    write_raw(dir / "lda.f64", m.lda.data(), m.lda.size());  // row-major
    write_raw(dir / "mu.f64", m.plda_mu.data(), m.plda_mu.size());
    // Copying into a row-major matrix makes the written bytes row-major, whatever layout `plda_tr`
    // has.
    const RowMajorMatrixXd tr = m.plda_tr;
    write_raw(dir / "plda_tr.f64", tr.data(), tr.size());
    write_raw(dir / "plda_psi.f64", m.plda_psi.data(), m.plda_psi.size());
}

// Sorts a copy, so the caller's order is kept. For an even count it picks the upper middle: index
// 2 of 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    double minutes = 10.0;
    int repeats = 5;
    bool with_peer = true;
    // Options are read in pairs. `std::stod` and `std::stoi` throw on text that is not a number.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--minutes") minutes = std::stod(argv[i + 1]);
        else if (key == "--repeats") repeats = std::max(1, std::stoi(argv[i + 1]));
        else if (key == "--peer") with_peer = std::string(argv[i + 1]) != "0";
    }
    const double seconds = minutes * 60.0;
    const Input in = make_input(seconds);
    const PldaModel plda = make_plda();
    const ClusteringConfig config;

    std::vector<int8_t> hard;
    std::vector<double> ours;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        // Each repeat overwrites `hard`, and only the call itself is timed.
        vbxi(plda, config, in.C, F, S, D, in.embeddings.data(), in.segmentations.data(), hard);
        ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // The largest cluster label. With labels counted from 0, there are top + 1 clusters.
    const int top = *std::max_element(hard.begin(), hard.end());

    std::string templ = (fs::temp_directory_path() / "bench_vbxi_XXXXXX").string();
    // `mkdtemp` replaces the XXXXXX in the string itself with a fresh unique folder name.
    if (!mkdtemp(templ.data())) return 1;
    const fs::path dir = templ;
    write_raw(dir / "embeddings.f32", in.embeddings.data(), in.embeddings.size());
    write_raw(dir / "segmentations.f32", in.segmentations.data(), in.segmentations.size());
    write_model(dir, plda);
    {
        std::ofstream shape(dir / "shape.txt");
        // The shapes and repeat count go to the peer as plain text.
        shape << in.C << ' ' << F << ' ' << S << ' ' << D << ' ' << repeats << '\n';
    }
    // One thread on both sides: Eigen runs single-threaded here.
    const std::string command = "OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 MKL_NUM_THREADS=1 " +
                                std::string(WEXHOLLOW_PYTHON) + " " + build_source_dir() + "/" PEER_SCRIPT " " +
                                dir.string();
    double peer = -1.0;
    int peer_train = -1;
    // With `--peer 0` no process starts, and both values stay -1.
    if (FILE* pipe = with_peer ? popen(command.c_str(), "r") : nullptr) {
        // The peer must print a time and an integer. Anything less marks the peer as not run.
        if (std::fscanf(pipe, "%lf %d", &peer, &peer_train) != 2) peer = -1.0;
        pclose(pipe);
    }
    std::ifstream peer_hard(dir / "hard_clusters.i8", std::ios::binary);
    std::vector<int8_t> theirs(hard.size());
    peer_hard.read(reinterpret_cast<char*>(theirs.data()), static_cast<std::streamsize>(theirs.size()));
    // The peer's clusters count only if the file holds one byte per entry of `hard`. A missing
    // file reads 0 bytes.
    const bool have_theirs = peer_hard.gcount() == static_cast<std::streamsize>(theirs.size());
    size_t differ = 0;
    for (size_t i = 0; i < hard.size(); ++i) differ += theirs[i] != hard[i];
    // The folder is removed once the peer's clusters are read back.
    fs::remove_all(dir);

    std::vector<int32_t> chunks, speakers;
    Eigen::MatrixXd X;
    // Repeats the training-embedding selection outside the timed loop, only to report how many
    // embeddings were chosen.
    select_training_embeddings(in.C, F, S, D, in.embeddings.data(), in.segmentations.data(),
                               config.min_active_ratio, chunks, speakers, X);

    const double t = median(ours);
    std::printf("vbxi, %.0f s of audio: %d chunks x %d local speakers, %zu training embeddings, %d clusters\n",
                seconds, in.C, S, chunks.size(), top + 1);
    // Real-time factor is time over audio length: 60 ms on 600 s gives 0.0001.
    std::printf("  ours (C++/Eigen): %9.1f ms  (%.5f x real time)\n", t * 1e3, t / seconds);
    if (!with_peer) return 0;
    // A missing or non-positive peer time prints the command for rerunning by hand and exits with
    // status 1.
    if (peer <= 0) {
        std::printf("  numpy peer did not run: %s\n", command.c_str());
        return 1;
    }
    std::printf("  numpy peer:       %9.1f ms  (%.5f x real time)\n", peer * 1e3, peer / seconds);
    // A value above 1 means numpy took longer than the Eigen side.
    std::printf("  ratio peer/ours:  %9.2f\n", peer / t);
    if (!have_theirs) std::printf("  peer wrote no clusters\n");
    else if (differ) std::printf("  hard clusters: %zu of %zu differ\n", differ, hard.size());
    else std::printf("  hard clusters: identical (%zu)\n", hard.size());
    return 0;
}
