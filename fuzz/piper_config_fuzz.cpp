// A Piper voice configuration (.onnx.json), read from memory as the engine
// reads a caller's asset (first byte even) or from a file, where only the
// first JSON value is read (odd); a configuration read is then used as the
// engine uses it: IPA text mapped to ids, a clip resampled from its rate.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "wexhollow-tts/src/piper-tts/piper_voice_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    wexhollow_tts::PiperVoiceConfig config;
    // Documented: the reader's runtime errors and the JSON library's parse and
    // type errors.
    try {
        if (data[0] % 2 == 0) {
            wexhollow_tts::parse_piper_config(data + 1, size - 1, "piper/onnx.json", config);
        } else {
            const wexhollow::fuzz::MemoryFile file(data + 1, size - 1);
            wexhollow_tts::parse_piper_config(file.path(), config);
        }
    } catch (const nlohmann::json::exception&) {
        return 0;
    } catch (const std::runtime_error&) {
        return 0;
    }
    wexhollow_tts::map_phonemes_to_ids("h\u0259\u02c8lo\u028a \u00e7c\u0367 w\u025c\u02d0ld\u3000!", config.phoneme_id_map);
    const std::vector<float> clip = {0.0f, 0.5f, -0.5f, 0.25f};
    wexhollow_tts::resample_aligned(clip, config.sample_rate, 24000);
    return 0;
}
