#pragma once
// The Kokoro engine: the network's phoneme vocabulary, the network as one
// whole-utterance model and/or as a prosody stage and a decoder stage, the
// language letter with its G2P front, and one voice's style rows. Whole texts
// and IPA are synthesized in pieces of at most 510 phonemes; the staged road
// keeps one utterance's prosody and decodes it slice by slice.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ort-utils/ort_wrappers.hpp"
#include "ort-utils/split_weights.hpp"
#include "wexhollow-tts/src/engine_settings.hpp"
#include "wexhollow-tts/src/g2p/wexhollow_g2p.hpp"
#include "wexhollow-tts/src/tts_options.hpp"
#include "wexhollow-tts/src/wexhollow-tts/kokoro_catalog.hpp"
#include "wexhollow-tts/src/wexhollow-tts/kokoro_phonemes.hpp"
#include "wexhollow-tts/src/wexhollow-tts/kokoro_voice_file.hpp"
#include "wexhollow-utils/file_information.hpp"

namespace wexhollow_tts {

// What the prosody stage gives for one utterance.
struct KokoroProsody {
    std::vector<float> asr;  // [1, channels, frames]: channel c at frame t is at c * frames + t
    int64_t channels = 0;
    int32_t frames = 0;
    std::vector<float> f0;     // two values per frame
    std::vector<float> n;      // two values per frame
    std::vector<float> style;  // the style row the stage ran with
};

class KokoroTtsEngine : public EngineSettings {
public:
    // Loads the configuration, the model or its stages, the G2P front and the
    // voice for the language. Throws on every failure.
    KokoroTtsEngine(std::string_view language, WexhollowTTSOptions options);
    virtual ~KokoroTtsEngine();
    KokoroTtsEngine(const KokoroTtsEngine&) = delete;
    KokoroTtsEngine& operator=(const KokoroTtsEngine&) = delete;

    virtual std::vector<float> synthesize(std::string_view text);
    virtual std::vector<float> synthesize_from_ipa(std::string_view ipa);

    // Whether the prosody and decoder stages are loaded (sliced streaming).
    virtual bool has_stages() const { return has_stages_; }
    virtual const std::string& voice_id() const { return voice_id_; }
    // Runs the prosody pass and keeps its result for the slices that follow.
    virtual const KokoroProsody& begin_streaming_prosody(std::string_view text);
    // The decoder over frames [first, end) of the kept prosody, unscaled.
    virtual std::vector<float> decode_streaming_slice(int32_t first, int32_t end);
    // How many calls of decode_streaming_slice_ahead may run at once (0: none).
    virtual int32_t ahead_decoders() const { return decoder_workers; }
    // decode_streaming_slice on one thread, safe on several threads at once as
    // long as no streamed utterance begins meanwhile.
    virtual std::vector<float> decode_streaming_slice_ahead(int32_t first, int32_t end) const;

    // ---- used by the loaders, the runs and the tests
    bool has_memory_asset(const std::string& key) const;
    // Drops bytes read from disk for the key; a caller's buffer stays.
    void release_asset(const std::string& key);
    // The asset's bytes (owned by its file-map entry) from a caller's buffer,
    // the entry's path or the fallback; false when none was found or it is empty.
    bool read_asset(const std::string& key, const std::filesystem::path& fallback, const uint8_t** data,
                    uint64_t* size);
    std::vector<float> style_row(std::string_view phonemes) const;
    KokoroProsody run_prosody(std::string_view text);
    std::vector<float> run_model(const std::vector<int64_t>& ids, const std::vector<float>& style) const;
    KokoroProsody run_prosody_stage(const std::vector<int64_t>& ids, std::vector<float> style) const;
    std::vector<float> run_decoder_slice(const KokoroProsody& prosody, int32_t start, int32_t end) const;

    std::filesystem::path model_path;
    std::filesystem::path config_path;
    std::filesystem::path voices_dir;
    wexhollow::FileInformationMap files;
    Ort::Env env;
    Ort::Session session;
    Ort::MemoryInfo memory_info;
    std::vector<wexhollow::SplitWeightTensor> weights;
    Ort::Session prosody_session;
    Ort::Session decoder_session;
    std::vector<wexhollow::SplitWeightTensor> prosody_weights;
    std::vector<wexhollow::SplitWeightTensor> decoder_weights;
    // The decoder once more, on one thread a run: slices decoded side by side.
    Ort::Session decoder_worker_session;
    int32_t decoder_workers = 0;
    bool has_model = false;
    KokoroVocab vocab;
    KokoroSymbols symbols;
    std::vector<float> voice;
    uint32_t voice_rows = 0;
    uint32_t voice_cols = 0;
    int32_t speed_input_type = 11;
    char language_letter = 'a';
    KokoroLanguage language{'a', "af_heart", "en_us"};
    std::string g2p_dialect;
    WexhollowG2POptions g2p_options;
    std::unique_ptr<WexhollowG2P> g2p;
    std::string style_input_name = "ref_s";
    bool log_profiling = false;

protected:
    // Loads nothing: for engines made another way.
    KokoroTtsEngine() : EngineSettings("WexhollowTTS", true) {}

    bool has_stages_ = false;
    std::string voice_id_;
    KokoroProsody prosody;

private:
    void load_config();
    bool load_model(const Ort::SessionOptions& options);
    // worker_options: also the decoder once more with these (decoder_worker_session).
    void load_stages(const Ort::SessionOptions& options, const Ort::SessionOptions* worker_options);
    // One file of a split graph: its file-map key, the path read without an
    // entry, and the name its format error gives.
    struct SplitAsset {
        std::filesystem::path fallback;
        std::string key;
        std::string name;
    };
    // A graph and its weights into the slots, giving their byte counts;
    // nothing, and nothing kept, when either is missing. Given worker_options,
    // the graph is also made a session with them into worker_slot.
    std::optional<std::pair<uint64_t, uint64_t>> load_split_session(
        const Ort::SessionOptions& options, const SplitAsset& graph, const SplitAsset& weights,
        Ort::Session& session_slot, std::vector<wexhollow::SplitWeightTensor>& weights_slot,
        const Ort::SessionOptions* worker_options = nullptr, Ort::Session* worker_slot = nullptr);
    void detect_model_inputs();
    void load_voice();
};

}  // namespace wexhollow_tts
