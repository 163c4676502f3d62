// The Kokoro engine on a fixed English paragraph with af_heart: whole
// sentences through the synthesizer (G2P included), the whole model's runs
// alone, and the time to the first streamed chunk of each sentence through the
// stages; then the same graph through onnxruntime's Python API on the token
// ids and style rows our engine used. Prints both real-time factors and the
// speed ratio (the peer's model-run seconds over ours).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "wexhollow-tts/src/wexhollow-tts/kokoro_tts_engine.hpp"
#include "wexhollow-tts/src/wexhollow-tts/wexhollow_tts.hpp"

namespace {

using Clock = std::chrono::steady_clock;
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

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename T>
void append(std::ofstream& out, const std::vector<T>& values) {
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}

}  // namespace

int main() {
    using namespace wexhollow_tts;
    WexhollowTTSOptions options;
    options.g2p_options.g2p_root = WEXHOLLOW_G2P_ROOT;
    options.voice = "af_heart";
    WexhollowTTS tts("en_us", options);
    KokoroTtsEngine engine("en_us", options);

    const fs::path folder = fs::temp_directory_path() / "wexhollow-kokoro-bench";
    fs::create_directories(folder);
    std::ofstream ids_out(folder / "ids.i64", std::ios::binary), styles_out(folder / "styles.f32", std::ios::binary),
        lengths_out(folder / "lengths.i64", std::ios::binary);

    double whole_seconds = 0, audio_seconds = 0, model_seconds = 0, model_audio = 0, first_total = 0, first_max = 0;
    int sentences = 0;
    for (const char* sentence : kParagraph) {
        Clock::time_point start = Clock::now();
        const std::vector<float> samples = tts.synthesize(sentence);
        whole_seconds += seconds_since(start);
        audio_seconds += static_cast<double>(samples.size()) / 24000.0;

        const std::string phonemes =
            kokoro_normalize_ipa(engine.g2p->text_to_ipa(sentence), engine.language_letter, engine.symbols);
        for (const std::string& chunk : kokoro::split_phoneme_chunks(phonemes, 510)) {
            const std::vector<int64_t> ids = kokoro_token_ids(chunk, engine.vocab);
            const std::vector<float> style = engine.style_row(chunk);
            start = Clock::now();
            const std::vector<float> audio = engine.run_model(ids, style);
            model_seconds += seconds_since(start);
            model_audio += static_cast<double>(audio.size()) / 24000.0;
            append(ids_out, ids);
            append(styles_out, style);
            append(lengths_out, std::vector<int64_t>{static_cast<int64_t>(ids.size())});
        }

        tts.push_text(sentence);
        tts.end_input();
        SpeechChunk chunk;
        start = Clock::now();
        bool first = true;
        while (tts.next_chunk(chunk) == 0) {
            if (first) {
                const double latency = seconds_since(start);
                first_total += latency;
                first_max = std::max(first_max, latency);
                first = false;
            }
        }
        ++sentences;
    }
    ids_out.close();
    styles_out.close();
    lengths_out.close();

    const std::string command = std::string(WEXHOLLOW_PYTHON) + " " + PEER_SCRIPT + " " +
                                (fs::path(WEXHOLLOW_G2P_ROOT) / "kokoro" / "model.ort").string() + " " +
                                folder.string();
    double peer_seconds = 0, peer_audio = 0;
    if (FILE* peer = popen(command.c_str(), "r")) {
        if (std::fscanf(peer, "%lf %lf", &peer_seconds, &peer_audio) != 2) peer_seconds = 0;
        pclose(peer);
    }
    std::printf("sentences: %d, audio %.2f s\n", sentences, audio_seconds);
    std::printf("ours, synthesize (G2P included): %.3f s, real-time factor %.3f\n", whole_seconds,
                whole_seconds / audio_seconds);
    std::printf("ours, model runs alone: %.3f s, real-time factor %.3f\n", model_seconds, model_seconds / model_audio);
    std::printf("ours, first streamed chunk: mean %.3f s, max %.3f s\n", first_total / sentences, first_max);
    if (peer_seconds > 0) {
        std::printf("peer, onnxruntime Python: %.3f s, real-time factor %.3f\n", peer_seconds,
                    peer_seconds / peer_audio);
        std::printf("speed ratio (peer model seconds / ours): %.2f\n", peer_seconds / model_seconds);
    } else {
        std::printf("peer: did not run (%s)\n", command.c_str());
    }
    fs::remove_all(folder);
    return 0;
}
