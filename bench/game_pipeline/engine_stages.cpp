// The game pipeline's stages that no log line of the run shows, on the
// engine's side: when the transcriber finds the player's line complete (the
// clip and then silence through the library's C interface, in the ear's
// blocks and update cadence), and how soon KavrelEngine::stream hands over
// the first chunk of a sentence; and that sentence's length in the model's
// tokens (the peer generates as many). Prints "name value" lines.
//
//   bench_game_pipeline_engine STT_DIR KAVREL_DIR VOICE CLIP SENTENCE MODEL
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/stopwatch.hpp"
#include "engine/voice/kavrel_engine.hpp"
#include "engine/voice/stt_models.hpp"
#include "wexhollow-c-api/wexhollow_c_api.h"
#include "llama.h"
#include "wexhollow-utils/wav_file.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using wexhollow::bench::seconds_since;
namespace fs = std::filesystem;

constexpr int kRate = 16000;
constexpr size_t kBlock = 1600;
// The ear updates after every 0.4 s of audio.
constexpr size_t kUpdateEvery = kRate * 4 / 10;
constexpr size_t kSilence = kRate * 4;
constexpr int kRuns = 5;

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Whether the transcript holds words and all its lines are complete, as the ear reads it.
bool line_complete(const transcript_t* t) {
    bool seen = false;
    for (uint64_t i = 0; t != nullptr && i < t->line_count; ++i) {
        const std::string text = t->lines[i].text != nullptr ? t->lines[i].text : "";
        if (text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        seen = true;
        if (!t->lines[i].is_complete) return false;
    }
    return seen;
}

struct EndDetection {
    double delay = -1;       // audio seconds from the clip's last sample to the complete line
    double final_update = -1;  // that update's own seconds
};

EndDetection detect_end(int32_t transcriber, const std::vector<float>& audio, size_t clip_samples) {
    EndDetection found;
    const int32_t stream = wexhollow_create_stream(transcriber, 0);
    if (stream < 0 || wexhollow_start_stream(transcriber, stream) != 0) return found;
    size_t fed = 0, since_update = 0;
    while (fed < audio.size()) {
        const size_t n = std::min(kBlock, audio.size() - fed);
        wexhollow_transcribe_add_audio_to_stream(transcriber, stream, audio.data() + fed, n, kRate, 0);
        fed += n;
        since_update += n;
        if (since_update < kUpdateEvery) continue;
        since_update = 0;
        transcript_t* transcript = nullptr;
        const Clock::time_point start = Clock::now();
        const int32_t rc = wexhollow_transcribe_stream(transcriber, stream, 0, &transcript);
        const double took = seconds_since(start);
        if (rc == 0 && fed >= clip_samples && line_complete(transcript)) {
            found.delay = static_cast<double>(fed - clip_samples) / kRate;
            found.final_update = took;
            break;
        }
    }
    wexhollow_free_stream(transcriber, stream);
    return found;
}

int32_t token_count(const char* model_path, const std::string& text) {
    llama_model_params params = llama_model_default_params();
    params.vocab_only = true;
    llama_model* model = llama_model_load_from_file(model_path, params);
    if (model == nullptr) return -1;
    const llama_vocab* vocab = llama_model_get_vocab(model);
    const int32_t n = -llama_tokenize(vocab, text.data(), static_cast<int32_t>(text.size()), nullptr, 0, false, false);
    llama_model_free(model);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: bench_game_pipeline_engine STT_DIR KAVREL_DIR VOICE CLIP SENTENCE MODEL\n");
        return 2;
    }
    const fs::path stt = argv[1], kavrel = argv[2];
    const std::string voice = argv[3], sentence = argv[5];

    float* samples = nullptr;
    size_t count = 0;
    int32_t rate = 0;
    if (!wexhollow::load_wav_file(argv[4], &samples, &count, &rate) || rate != kRate) {
        std::fprintf(stderr, "bench_game_pipeline_engine: cannot read %s as 16 kHz audio\n", argv[4]);
        return 1;
    }
    std::vector<float> audio(samples, samples + count);
    std::free(samples);
    audio.resize(count + kSilence, 0.0f);

    const option_t options[] = {{"transcription_interval", "0.4"}};
    const int32_t transcriber = wexhollow_load_transcriber_from_files(
        stt.c_str(), wexhollow::model_arch_from_path(stt), options, 1, WEXHOLLOW_INTERFACE_VERSION);
    if (transcriber < 0) {
        std::fprintf(stderr, "bench_game_pipeline_engine: the transcriber in %s did not load\n", stt.c_str());
        return 1;
    }
    std::vector<double> delays, updates;
    for (int run = 0; run < kRuns; ++run) {
        const EndDetection d = detect_end(transcriber, audio, count);
        if (d.delay < 0) continue;
        delays.push_back(d.delay);
        updates.push_back(d.final_update);
    }
    wexhollow_free_transcriber(transcriber);
    std::printf("vad_end_delay %.3f\n", median(delays));
    std::printf("final_transcript %.3f\n", median(updates));

    auto engine = wexhollow::KavrelEngine::load(kavrel, kavrel / "clones");
    if (!engine->error.empty()) {
        std::fprintf(stderr, "bench_game_pipeline_engine: Kavrel: %s\n", engine->error.c_str());
        return 1;
    }
    std::vector<double> firsts;
    // The first run loads the voice, as the game run has done long before.
    for (int run = 0; run <= kRuns; ++run) {
        const Clock::time_point start = Clock::now();
        double first = -1;
        engine->stream(
            voice, sentence,
            [&](const int16_t*, uint64_t, int32_t) {
                if (first < 0) first = seconds_since(start);
                return false;
            },
            [] { return false; });
        if (run > 0 && first >= 0) firsts.push_back(first);
    }
    std::printf("kavrel_first_chunk %.4f\n", median(firsts));
    llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    std::printf("sentence_tokens %d\n", token_count(argv[6], sentence));
    return 0;
}
