// Kokoro through the C interface a game host calls, on a fixed English
// paragraph with af_heart, for each layout the build installs (kokoro/, the
// float32 graph, and kokoro-int8/, chosen with kokoro_dir): every sentence
// synthesized whole (G2P included), then streamed (push to the last chunk,
// and the time to the first chunk); then the layout's whole graph through
// onnxruntime's Python API on the token ids and style rows our engine uses,
// with as many intra-op threads as the library takes for the cores it may
// use. Prints both real-time factors, the ratio of the peer's model seconds
// to our whole-line seconds, and the streamed-to-whole ratio. One sentence
// is spoken and streamed first on each side and not counted (the runtime's
// first run allocates). `bench_kokoro_rtf [layout ...]` names the layouts
// (both by default); with one, the peak RSS printed is that layout's. The
// first chunk's time is also split into G2P, prosody stage and first decode,
// through the engine and its chunk source directly; the decoder stage is timed
// over the first sentences in one pass and in their streamed slices; and their
// chunks with the later slices decoded ahead are compared with the chunks
// decoded one after another.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/stopwatch.hpp"
#include "ort-utils/physical_cores.hpp"
#include "wexhollow-c-api/wexhollow_c_api.h"
#include "wexhollow-tts/src/wexhollow-tts/chunk_boundaries.hpp"
#include "wexhollow-tts/src/wexhollow-tts/chunk_source.hpp"
#include "wexhollow-tts/src/wexhollow-tts/kokoro_catalog.hpp"
#include "wexhollow-tts/src/wexhollow-tts/kokoro_tts_engine.hpp"
#include "support/build_folders.h"

namespace {

using Clock = std::chrono::steady_clock;
using wexhollow::bench::seconds_since;
namespace fs = std::filesystem;

const char* const kParagraph[] = {
    "The road to the village runs along the river for a mile.",
    "At the ford the miller keeps a small boat for travellers.",
    "Most days he asks a penny, but on market days he asks two.",
    "Beyond the mill the road climbs through an old oak wood.",
    "Charcoal burners work there in the summer months.",
    "Their smoke can be seen from the castle walls.",
    "The captain of the guard says the wood is safe by day.",
    "After dark, few people would walk that way alone.",
    "Last winter a merchant lost his horse near the old well.",
    "Nobody has seen the horse since, and the merchant still complains about it.",
};

constexpr size_t kDecoderSentences = 5;

struct Figures {
    int sentences = 0;
    double whole_seconds = 0, audio_seconds = 0;
    double streamed_seconds = 0, streamed_audio = 0;
    double first_total = 0, first_max = 0;
};

// Samples of one sentence synthesized whole; 0 on failure.
uint64_t speak_whole(int32_t handle, const char* text) {
    float* samples = nullptr;
    uint64_t length = 0;
    int32_t rate = 0;
    if (wexhollow_text_to_speech(handle, text, nullptr, 0, &samples, &length, &rate) != 0) return 0;
    wexhollow_free_buffer(samples);
    return length;
}

// Samples of one sentence streamed, with the time to its first chunk; the
// stream ends with it, so that whole lines may follow.
uint64_t speak_streamed(int32_t handle, const char* text, double* first) {
    const Clock::time_point start = Clock::now();
    *first = -1;
    if (wexhollow_tts_push_text(handle, text) != 0 || wexhollow_tts_end_input(handle) != 0) return 0;
    uint64_t length = 0;
    for (;;) {
        const tts_chunk_t* chunk = nullptr;
        if (wexhollow_tts_next_chunk(handle, 0, &chunk) != 0 || !chunk) break;
        if (*first < 0) *first = seconds_since(start);
        length += chunk->sample_count;
    }
    return length;
}

Figures run_ours(const fs::path& folder) {
    const std::string dir = folder.string();
    const option_t options[] = {{"g2p_root", build_g2p_root()}, {"kokoro_dir", dir.c_str()}, {"voice", "af_heart"}};
    const int32_t handle =
        wexhollow_create_tts_synthesizer_from_files("en_us", nullptr, 0, options, 3, WEXHOLLOW_INTERFACE_VERSION);
    if (handle < 0) throw std::runtime_error(std::string("no synthesizer: ") + wexhollow_error_to_string(handle));
    double first = 0;
    speak_whole(handle, kParagraph[0]);
    speak_streamed(handle, kParagraph[0], &first);
    Figures figures;
    for (const char* sentence : kParagraph) {
        Clock::time_point start = Clock::now();
        const uint64_t whole = speak_whole(handle, sentence);
        figures.whole_seconds += seconds_since(start);
        figures.audio_seconds += static_cast<double>(whole) / 24000.0;

        start = Clock::now();
        const uint64_t streamed = speak_streamed(handle, sentence, &first);
        figures.streamed_seconds += seconds_since(start);
        figures.streamed_audio += static_cast<double>(streamed) / 24000.0;
        figures.first_total += first;
        figures.first_max = std::max(figures.first_max, first);
        ++figures.sentences;
    }
    wexhollow_free_tts_synthesizer(handle);
    return figures;
}

template <typename T>
void append(std::ofstream& out, const std::vector<T>& values) {
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}

// The seconds of the first sentences streamed with the later slices decoded
// one after another and ahead, the largest sample difference and the samples
// compared (-1 when the chunk counts or lengths differ).
struct AheadComparison {
    double seconds[2] = {0, 0};  // one after another, ahead
    double largest = 0, compared = 0;
};

// Where the first streamed chunk's time goes, means over the sentences; and
// the decoder stage's seconds over the first sentences' frames in one pass and
// in the streamed slices (on the caller's thread, one after another), with the
// least-squares line through every run's seconds against its frames.
struct FirstChunkSplit {
    double g2p = 0, prosody = 0, first_decode = 0;
    double one_pass_frames = 0, one_pass_seconds = 0, sliced_frames = 0, sliced_seconds = 0;
    double fixed_seconds = 0, seconds_per_frame = 0;
    int32_t ahead_threads = 0;
    AheadComparison ahead;
};

void time_decoder(wexhollow_tts::KokoroTtsEngine& engine, const wexhollow_tts::ChunkPolicyOptions& policy,
                  FirstChunkSplit& split) {
    using namespace wexhollow_tts;
    std::vector<std::pair<double, double>> runs;  // frames, seconds
    auto timed = [&](int32_t first, int32_t end) {
        const Clock::time_point start = Clock::now();
        engine.decode_streaming_slice(first, end);
        runs.emplace_back(end - first, seconds_since(start));
        return runs.back().second;
    };
    for (const char* sentence : std::span(kParagraph).first(kDecoderSentences)) {
        const KokoroProsody& kept = engine.begin_streaming_prosody(sentence);
        const std::vector<int32_t> cuts =
            plan_chunk_boundaries(boundary_scores(kept.f0, kept.n, kept.frames), kept.frames, 40, policy);
        split.one_pass_frames += kept.frames;
        split.one_pass_seconds += timed(0, kept.frames);
        for (const DecodeSlice& slice : slices_from_boundaries(cuts, kept.frames, 600, 24000, policy)) {
            split.sliced_frames += slice.frame_end - slice.frame_begin;
            split.sliced_seconds += timed(slice.frame_begin, slice.frame_end);
        }
    }
    double mean_x = 0, mean_y = 0;
    for (const auto& [x, y] : runs) mean_x += x, mean_y += y;
    mean_x /= static_cast<double>(runs.size());
    mean_y /= static_cast<double>(runs.size());
    double sxy = 0, sxx = 0;
    for (const auto& [x, y] : runs) sxy += (x - mean_x) * (y - mean_y), sxx += (x - mean_x) * (x - mean_x);
    split.seconds_per_frame = sxx > 0 ? sxy / sxx : 0;
    split.fixed_seconds = mean_y - split.seconds_per_frame * mean_x;
}

// The first sentences streamed with the slices after the first decoded ahead
// and one after another, and the chunks compared.
AheadComparison compare_ahead(wexhollow_tts::KokoroTtsEngine& engine,
                              const wexhollow_tts::ChunkPolicyOptions& policy) {
    using namespace wexhollow_tts;
    auto prosody = [&engine](std::string_view text) {
        const KokoroProsody& kept = engine.begin_streaming_prosody(text);
        return SlicedDecodeChunkSource::Prosody{kept.frames, kept.f0, kept.n};
    };
    auto decode = [&engine](int32_t first, int32_t end) { return engine.decode_streaming_slice(first, end); };
    const AheadSliceDecoder ahead{
        [&engine](int32_t first, int32_t end) { return engine.decode_streaming_slice_ahead(first, end); },
        engine.ahead_decoders()};
    AheadComparison comparison;
    for (const char* sentence : std::span(kParagraph).first(kDecoderSentences)) {
        std::vector<std::vector<float>> chunks[2];
        for (int with_ahead = 0; with_ahead < 2; ++with_ahead) {
            SlicedDecodeChunkSource source(prosody, decode, nullptr, policy, 600, 24000,
                                           with_ahead ? ahead : AheadSliceDecoder{});
            const Clock::time_point start = Clock::now();
            source.begin(sentence);
            while (source.has_more()) chunks[with_ahead].push_back(source.next_chunk());
            comparison.seconds[with_ahead] += seconds_since(start);
        }
        const bool same_shape = chunks[0].size() == chunks[1].size() &&
                                std::equal(chunks[0].begin(), chunks[0].end(), chunks[1].begin(),
                                           [](const auto& a, const auto& b) { return a.size() == b.size(); });
        if (!same_shape || comparison.largest < 0) {
            comparison.largest = -1;
            continue;
        }
        for (size_t i = 0; i < chunks[0].size(); ++i) {
            for (size_t k = 0; k < chunks[0][i].size(); ++k)
                comparison.largest =
                    std::max(comparison.largest, static_cast<double>(std::fabs(chunks[0][i][k] - chunks[1][i][k])));
            comparison.compared += static_cast<double>(chunks[0][i].size());
        }
    }
    return comparison;
}

// The token ids and style rows our engine feeds its whole graph, for the
// peer; and the first chunk's time split through the engine's own chunk
// source (prosody includes its G2P, which is taken out).
FirstChunkSplit write_peer_inputs(const fs::path& folder, const fs::path& work) {
    using namespace wexhollow_tts;
    WexhollowTTSOptions options;
    options.g2p_options.g2p_root = build_g2p_root();
    options.voice = "af_heart";
    options.files["kokoro/model.ort"] = wexhollow::FileInformation(folder / "model.ort");
    options.files["kokoro/config.json"] = wexhollow::FileInformation(folder / "config.json");
    KokoroTtsEngine engine("en_us", options);
    ChunkPolicyOptions policy;
    SlicedDecodeChunkSource source(
        [&engine](std::string_view text) {
            const KokoroProsody& kept = engine.begin_streaming_prosody(text);
            return SlicedDecodeChunkSource::Prosody{kept.frames, kept.f0, kept.n};
        },
        [&engine](int32_t first, int32_t end) { return engine.decode_streaming_slice(first, end); }, nullptr, policy,
        600, 24000);
    FirstChunkSplit split;
    for (const char* sentence : kParagraph) {
        Clock::time_point start = Clock::now();
        engine.g2p->text_to_ipa(sentence);
        split.g2p += seconds_since(start);
        start = Clock::now();
        source.begin(sentence);
        split.prosody += seconds_since(start);
        start = Clock::now();
        source.next_chunk();
        split.first_decode += seconds_since(start);
    }
    const double count = static_cast<double>(std::size(kParagraph));
    split.prosody = (split.prosody - split.g2p) / count;
    split.g2p /= count;
    split.first_decode /= count;
    time_decoder(engine, policy, split);
    split.ahead_threads = engine.ahead_decoders();
    if (split.ahead_threads > 0) split.ahead = compare_ahead(engine, policy);
    std::ofstream ids_out(work / "ids.i64", std::ios::binary), styles_out(work / "styles.f32", std::ios::binary),
        lengths_out(work / "lengths.i64", std::ios::binary);
    for (const char* sentence : kParagraph) {
        const std::string phonemes =
            kokoro_normalize_ipa(engine.g2p->text_to_ipa(sentence), engine.language_letter, engine.symbols);
        for (const std::string& chunk : kokoro::split_phoneme_chunks(phonemes, 510)) {
            const std::vector<int64_t> ids = kokoro_token_ids(chunk, engine.vocab);
            append(ids_out, ids);
            append(styles_out, engine.style_row(chunk));
            append(lengths_out, std::vector<int64_t>{static_cast<int64_t>(ids.size())});
        }
    }
    return split;
}

void report(const std::string& layout, const fs::path& folder, const Figures& ours, const fs::path& work) {
    const long peak_kib = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }();
    const FirstChunkSplit split = write_peer_inputs(folder, work);
    const int threads = std::max(1, wexhollow::physical_core_count());
    const std::string command = std::string(WEXHOLLOW_PYTHON) + " " + build_source_dir() + "/" PEER_SCRIPT " " +
                                (folder / "model.ort").string() + " " + work.string() + " " + std::to_string(threads);
    double peer_seconds = 0, peer_audio = 0;
    if (FILE* peer = popen(command.c_str(), "r")) {
        if (std::fscanf(peer, "%lf %lf", &peer_seconds, &peer_audio) != 2) peer_seconds = 0;
        pclose(peer);
    }
    const double whole_rtf = ours.whole_seconds / ours.audio_seconds;
    const double streamed_rtf = ours.streamed_seconds / ours.streamed_audio;
    std::printf("== %s (%s)\n", layout.c_str(), folder.string().c_str());
    std::printf("sentences: %d, audio %.2f s whole, %.2f s streamed\n", ours.sentences, ours.audio_seconds,
                ours.streamed_audio);
    std::printf("ours, whole line (G2P included): %.3f s, real-time factor %.3f\n", ours.whole_seconds, whole_rtf);
    std::printf("ours, streamed (push to last chunk): %.3f s, real-time factor %.3f\n", ours.streamed_seconds,
                streamed_rtf);
    std::printf("streamed / whole real-time factor: %.3f\n", streamed_rtf / whole_rtf);
    std::printf("ours, first streamed chunk: mean %.3f s, max %.3f s\n", ours.first_total / ours.sentences,
                ours.first_max);
    std::printf("first chunk's split (engine direct, means): G2P %.4f s, prosody stage %.3f s, first decode %.3f s\n",
                split.g2p, split.prosody, split.first_decode);
    std::printf("decoder stage, first %zu sentences: one pass %.0f frames in %.3f s (%.2f ms/frame); the streamed slices "
                "%.0f frames (%.3f of it) in %.3f s (%.2f ms/frame, %.3f of the one-pass seconds)\n",
                kDecoderSentences, split.one_pass_frames, split.one_pass_seconds, 1000 * split.one_pass_seconds / split.one_pass_frames,
                split.sliced_frames, split.sliced_frames / split.one_pass_frames, split.sliced_seconds,
                1000 * split.sliced_seconds / split.sliced_frames, split.sliced_seconds / split.one_pass_seconds);
    std::printf("decoder stage, seconds per run: %.4f s + %.2f ms per frame decoded\n", split.fixed_seconds,
                1000 * split.seconds_per_frame);
    if (split.ahead_threads > 0)
        std::printf("first %zu sentences streamed (engine direct), the slices one after another: %.3f s; the later "
                    "ones decoded ahead (%d one-thread runs at once): %.3f s (%.3f of it); largest sample difference "
                    "%.3g over %.0f samples (-1: chunks differ)\n",
                    kDecoderSentences, split.ahead.seconds[0], split.ahead_threads, split.ahead.seconds[1],
                    split.ahead.seconds[1] / split.ahead.seconds[0], split.ahead.largest, split.ahead.compared);
    else
        std::printf("streamed slices decoded one after another (no ahead decoding on one core)\n");
    std::printf("ours, peak RSS of the process so far: %.0f MiB\n", static_cast<double>(peak_kib) / 1024.0);
    if (peer_seconds > 0) {
        std::printf("peer, onnxruntime Python on model.ort (%d threads): %.3f s, real-time factor %.3f\n", threads,
                    peer_seconds, peer_seconds / peer_audio);
        std::printf("speed ratio (peer model seconds / our whole-line seconds): %.2f\n",
                    peer_seconds / ours.whole_seconds);
    } else {
        std::printf("peer: did not run (%s)\n", command.c_str());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> layouts(argv + 1, argv + argc);
    if (layouts.empty()) layouts = {"kokoro", "kokoro-int8"};
    // One folder per process: two runs at once must not remove each other's.
    const fs::path work = fs::temp_directory_path() / ("wexhollow-kokoro-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    int status = 0;
    for (const std::string& layout : layouts) {
        const fs::path folder = fs::path(build_g2p_root()) / layout;
        try {
            report(layout, folder, run_ours(folder), work);
        } catch (const std::exception& error) {
            std::printf("== %s (%s): did not run: %s\n", layout.c_str(), folder.string().c_str(), error.what());
            status = 1;
        }
    }
    fs::remove_all(work);
    return status;
}
