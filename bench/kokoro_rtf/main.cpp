// The Kokoro engine on a fixed English paragraph with af_heart: whole
// sentences through the engine's synthesize (G2P included), the whole model's
// runs alone, and the time to the first streamed chunk of each sentence through
// the stages; then the same graph through onnxruntime's Python API on the token
// ids and style rows our engine used. Prints both real-time factors and the
// speed ratio (the peer's model-run seconds over ours). A second row does the
// same with the graph rebuilt in float32, when it loads as kokoro/model.ort.
// Both sides run with two intra-op threads: the engine's default (one per core
// of the fastest class) would oversubscribe the two cores the run is pinned to.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ort-utils/ort_utils.hpp"
#include "wexhollow-tts/src/wexhollow-tts/chunk_source.hpp"
#include "wexhollow-tts/src/wexhollow-tts/kokoro_catalog.hpp"
#include "wexhollow-tts/src/wexhollow-tts/kokoro_tts_engine.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace wexhollow_tts;

constexpr int kThreads = 2;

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

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename T>
void append(std::ofstream& out, const std::vector<T>& values) {
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}


struct Row {
    int sentences = 0;
    double whole_seconds = 0, audio_seconds = 0, model_seconds = 0, model_audio = 0;
    double first_total = 0, first_max = 0;
    bool streamed = false;
};

// The engine's sessions again with two intra-op threads, through the same
// session options the engine builds (spinning off, as the engine has it).
void use_two_threads(KokoroTtsEngine& engine, const WexhollowTTSOptions& options, const fs::path& model,
                     bool stages) {
    Ort::SessionOptions session_options =
        wexhollow::make_session_options(options.ort_providers, options.coreml_cache_dir, kThreads, 1);
    session_options.add_config_entry("session.intra_op.allow_spinning", "0");
    if (engine.has_model) engine.session = Ort::Session(engine.env, model, session_options);
    if (stages && engine.has_stages()) {
        const fs::path folder = fs::path(WEXHOLLOW_G2P_ROOT) / "kokoro";
        engine.prosody_session = Ort::Session(engine.env, folder / "prosody.model.ort", session_options);
        engine.decoder_session = Ort::Session(engine.env, folder / "decoder.model.ort", session_options);
    }
}

// Ours on the paragraph; writes the token ids and style rows for the peer.
Row run_ours(KokoroTtsEngine& engine, const WexhollowTTSOptions& options, bool stream, const fs::path& folder) {
    std::ofstream ids_out(folder / "ids.i64", std::ios::binary), styles_out(folder / "styles.f32", std::ios::binary),
        lengths_out(folder / "lengths.i64", std::ios::binary);
    std::unique_ptr<SlicedDecodeChunkSource> source;
    if (stream && engine.has_stages()) {
        // The chunk source the synthesizer streams Kokoro through, with its gain.
        ChunkPolicyOptions policy;
        policy.first_chunk_seconds = options.chunk_policy[0];
        policy.search_radius_seconds = options.chunk_policy[1];
        policy.crossfade_seconds = options.chunk_policy[2];
        policy.growth = options.chunk_policy[3];
        const float gain = kokoro_voice_gain(engine.voice_id());
        source = std::make_unique<SlicedDecodeChunkSource>(
            [&engine](std::string_view text) {
                const KokoroProsody& kept = engine.begin_streaming_prosody(text);
                return SlicedDecodeChunkSource::Prosody{kept.frames, kept.f0, kept.n};
            },
            [&engine, gain](int32_t first, int32_t end) {
                std::vector<float> samples = engine.decode_streaming_slice(first, end);
                for (float& v : samples) v *= gain;
                return samples;
            },
            [&engine](std::string_view text) { return engine.synthesize(text); }, policy, 600, 24000);
    }
    Row row;
    row.streamed = source != nullptr;
    for (const char* sentence : kParagraph) {
        Clock::time_point start = Clock::now();
        const std::vector<float> samples = engine.synthesize(sentence);
        row.whole_seconds += seconds_since(start);
        row.audio_seconds += static_cast<double>(samples.size()) / 24000.0;

        const std::string phonemes =
            kokoro_normalize_ipa(engine.g2p->text_to_ipa(sentence), engine.language_letter, engine.symbols);
        for (const std::string& chunk : kokoro::split_phoneme_chunks(phonemes, 510)) {
            const std::vector<int64_t> ids = kokoro_token_ids(chunk, engine.vocab);
            const std::vector<float> style = engine.style_row(chunk);
            start = Clock::now();
            const std::vector<float> audio = engine.run_model(ids, style);
            row.model_seconds += seconds_since(start);
            row.model_audio += static_cast<double>(audio.size()) / 24000.0;
            append(ids_out, ids);
            append(styles_out, style);
            append(lengths_out, std::vector<int64_t>{static_cast<int64_t>(ids.size())});
        }

        if (source) {
            start = Clock::now();
            source->begin(sentence);
            source->next_chunk();
            const double latency = seconds_since(start);
            row.first_total += latency;
            row.first_max = std::max(row.first_max, latency);
            while (source->has_more()) source->next_chunk();
        }
        ++row.sentences;
    }
    return row;
}

void report(const char* label, const fs::path& model, const Row& row, const fs::path& folder) {
    const std::string command =
        std::string(WEXHOLLOW_PYTHON) + " " + PEER_SCRIPT + " " + model.string() + " " + folder.string();
    double peer_seconds = 0, peer_audio = 0;
    if (FILE* peer = popen(command.c_str(), "r")) {
        if (std::fscanf(peer, "%lf %lf", &peer_seconds, &peer_audio) != 2) peer_seconds = 0;
        pclose(peer);
    }
    std::printf("== %s (%s)\n", label, model.string().c_str());
    std::printf("sentences: %d, audio %.2f s\n", row.sentences, row.audio_seconds);
    std::printf("ours, synthesize (G2P included): %.3f s, real-time factor %.3f\n", row.whole_seconds,
                row.whole_seconds / row.audio_seconds);
    std::printf("ours, model runs alone: %.3f s, real-time factor %.3f\n", row.model_seconds,
                row.model_seconds / row.model_audio);
    if (row.streamed)
        std::printf("ours, first streamed chunk (int8 stages): mean %.3f s, max %.3f s\n",
                    row.first_total / row.sentences, row.first_max);
    if (peer_seconds > 0) {
        std::printf("peer, onnxruntime Python: %.3f s, real-time factor %.3f\n", peer_seconds,
                    peer_seconds / peer_audio);
        std::printf("speed ratio (peer model seconds / ours): %.2f\n", peer_seconds / row.model_seconds);
    } else {
        std::printf("peer: did not run (%s)\n", command.c_str());
    }
    std::fflush(stdout);
}

}  // namespace

// "--float32-only" skips the int8 row.
int main(int argc, char** argv) {
    const bool int8_row = !(argc > 1 && std::string(argv[1]) == "--float32-only");
    WexhollowTTSOptions options;
    options.g2p_options.g2p_root = WEXHOLLOW_G2P_ROOT;
    options.voice = "af_heart";

    const fs::path folder = fs::temp_directory_path() / "wexhollow-kokoro-bench";
    fs::create_directories(folder);
    if (int8_row) {
        const fs::path model = fs::path(WEXHOLLOW_G2P_ROOT) / "kokoro" / "model.ort";
        KokoroTtsEngine engine("en_us", options);
        use_two_threads(engine, options, model, true);
        const Row row = run_ours(engine, options, true, folder);
        report("int8 graph", model, row, folder);
    }

    const fs::path float32 = FLOAT32_MODEL;
    WexhollowTTSOptions float_options = options;
    float_options.files["kokoro/model.ort"] = wexhollow::FileInformation(float32);
    // Voices are looked for beside the model; this one stays in the asset root.
    float_options.files["kokoro/voices/af_heart.kokorovoice"] =
        wexhollow::FileInformation(fs::path(WEXHOLLOW_G2P_ROOT) / "kokoro" / "voices" / "af_heart.kokorovoice");
    try {
        KokoroTtsEngine engine("en_us", float_options);
        if (!engine.has_model) throw std::runtime_error("the engine kept no whole model");
        use_two_threads(engine, float_options, float32, false);
        const Row row = run_ours(engine, float_options, false, folder);
        report("float32 graph", float32, row, folder);
    } catch (const std::exception& error) {
        std::printf("== float32 graph (%s): did not load: %s\n", float32.string().c_str(), error.what());
    }
    fs::remove_all(folder);
    return 0;
}
