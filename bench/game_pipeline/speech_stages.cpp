// The game pipeline's stages on the speech library's side: the clip's own
// quiet after its last voiced 32 ms block (the library's voice-activity
// network), and the first streamed chunk of a sentence with the Piper voice
// en_US-joe-medium through the streaming C interface. Writes that sentence's
// phoneme ids and scales for the onnxruntime peer and times our own run of the
// same single-model graph on them. Prints "name value" lines.
//
//   bench_game_pipeline_speech CLIP SENTENCE IDS_DIR
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/stopwatch.hpp"
#include "silero-vad/silero_vad.hpp"
#include "wexhollow-c-api/wexhollow_c_api.h"
#include "wexhollow-tts/src/piper-tts/piper_tts.hpp"
#include "wexhollow-tts/src/piper-tts/piper_tts_impl.hpp"
#include "wexhollow-utils/wav_file.hpp"
#include "support/build_folders.h"

namespace {

using Clock = std::chrono::steady_clock;
using wexhollow::bench::seconds_since;
namespace fs = std::filesystem;

constexpr int kRuns = 6;
constexpr size_t kWindow = 512;

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double quiet_after_voice(const std::vector<float>& clip) {
    wexhollow::SileroVAD& vad = wexhollow::shared_silero_vad();
    wexhollow::SileroVadState state;
    size_t voiced_end = 0;
    for (size_t at = 0; at + kWindow <= clip.size(); at += kWindow) {
        float p = 0;
        vad.predict(clip.data() + at, kWindow, state, &p, nullptr);
        if (p >= 0.5f) voiced_end = at + kWindow;
    }
    return static_cast<double>(clip.size() - voiced_end) / 16000.0;
}

// Push to first chunk through the C interface, one synthesizer kept warm.
std::vector<double> piper_first_chunks(const std::string& sentence) {
    const std::string root = build_g2p_root();
    const option_t options[] = {{"voice", "piper_en_US-joe-medium"}, {"g2p_root", root.c_str()}};
    const int32_t handle =
        wexhollow_create_tts_synthesizer_from_files("en_us", nullptr, 0, options, 2, WEXHOLLOW_INTERFACE_VERSION);
    std::vector<double> firsts;
    if (handle < 0) {
        std::fprintf(stderr, "bench_game_pipeline_speech: no Piper synthesizer (%d)\n", handle);
        return firsts;
    }
    for (int run = 0; run <= kRuns; ++run) {
        const Clock::time_point start = Clock::now();
        if (wexhollow_tts_push_text(handle, sentence.c_str()) != 0 || wexhollow_tts_end_input(handle) != 0) break;
        double first = -1;
        for (;;) {
            const tts_chunk_t* chunk = nullptr;
            const int32_t rc = wexhollow_tts_next_chunk(handle, 0, &chunk);
            if (rc != 0) break;
            if (first < 0 && chunk != nullptr && chunk->sample_count > 0) first = seconds_since(start);
        }
        // The first run loads the graphs, as the game run would long before.
        if (run > 0 && first >= 0) firsts.push_back(first);
    }
    wexhollow_free_tts_synthesizer(handle);
    return firsts;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_game_pipeline_speech CLIP SENTENCE IDS_DIR\n");
        return 2;
    }
    const std::string sentence = argv[2];
    const fs::path folder = argv[3];

    float* samples = nullptr;
    size_t count = 0;
    int32_t rate = 0;
    if (!wexhollow::load_wav_file(argv[1], &samples, &count, &rate) || rate != 16000) {
        std::fprintf(stderr, "bench_game_pipeline_speech: cannot read %s as 16 kHz audio\n", argv[1]);
        return 1;
    }
    const std::vector<float> clip(samples, samples + count);
    std::free(samples);
    std::printf("clip_seconds %.3f\n", static_cast<double>(count) / 16000.0);
    std::printf("quiet_after_voice %.3f\n", quiet_after_voice(clip));

    std::printf("piper_first_chunk %.4f\n", median(piper_first_chunks(sentence)));

    using namespace wexhollow_tts;
    PiperTTSOptions piper;
    piper.language = "en_us";
    piper.voice = "en_US-joe-medium";
    piper.voices_dir = fs::path(build_fixtures_dir()) / "piper-joe" / "single";
    piper.g2p.g2p_root = build_g2p_root();
    PiperTTS engine(piper);
    const PiperTTS::Impl& impl = *engine.impl();
    const std::vector<int64_t> ids = impl.phoneme_ids(impl.g2p->text_to_ipa(sentence));
    fs::create_directories(folder);
    {
        std::ofstream out(folder / "ids.i64", std::ios::binary);
        std::ofstream lengths(folder / "lengths.i64", std::ios::binary);
        const int64_t n = static_cast<int64_t>(ids.size());
        for (int run = 0; run < kRuns; ++run) {
            out.write(reinterpret_cast<const char*>(ids.data()), static_cast<std::streamsize>(ids.size() * 8));
            lengths.write(reinterpret_cast<const char*>(&n), sizeof n);
        }
        const std::array<float, 3> scales = impl.scales(engine.speed());
        std::ofstream(folder / "scales.f32", std::ios::binary)
            .write(reinterpret_cast<const char*>(scales.data()), sizeof(scales));
    }
    // Like the peer: the mean of the runs, the first included.
    double model = 0;
    for (int run = 0; run < kRuns; ++run) {
        const Clock::time_point start = Clock::now();
        const std::vector<float> audio = impl.run_single_model(ids, engine.speed());
        model += seconds_since(start);
    }
    std::printf("piper_ids %zu\n", ids.size());
    std::printf("piper_model_run %.4f\n", model / kRuns);
    std::printf("piper_single_model %s\n", (piper.voices_dir / "en_US-joe-medium.ort").c_str());
    return 0;
}
