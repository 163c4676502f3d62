// The Kavrel engine's readers of its files and of the text it is given: the
// first byte picks model.json, a safetensors voice file, the voices.json
// catalogue, or a text for the normalizer and the prompt planner.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "wexhollow-tts/src/kavrel-tts/kavrel_model_config.hpp"
#include "wexhollow-tts/src/kavrel-tts/kavrel_prompt_planner.hpp"
#include "wexhollow-tts/src/kavrel-tts/kavrel_text_normalizer.hpp"
#include "wexhollow-tts/src/kavrel-tts/kavrel_voices.hpp"

namespace {

using namespace wexhollow_tts;

// Words as tokens, enough to make the planner pack and split.
int32_t words_of(std::string_view text) {
    int32_t n = 0;
    bool in_word = false;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (!blank && !in_word) ++n;
        in_word = !blank;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 4) {
    case 0:
        // Documented: the JSON library's errors, or a runtime_error.
        try {
            parse_kavrel_model_config(body, length);
        } catch (const nlohmann::json::exception&) {
        } catch (const std::runtime_error&) {
        }
        break;
    case 1:
        // A header that is not JSON is the JSON library's error (the tests
        // hold it), every other fault a runtime_error.
        try {
            int32_t frames = 0;
            read_kavrel_voice_file(body, length, 4, frames);
        } catch (const nlohmann::json::exception&) {
        } catch (const std::runtime_error&) {
        }
        break;
    case 2:
        try {
            WexhollowG2POptions g2p;
            g2p.g2p_root = "/nonexistent-fuzz-root";
            wexhollow::FileInformationMap files;
            wexhollow::add_memory_file(files, "kavrel/voices.json", body, length);
            read_kavrel_voices_json(g2p, files);
        } catch (const nlohmann::json::exception&) {  // "malformed JSON"
        } catch (const std::runtime_error&) {
        }
        break;
    default: {
        // Longer texts only repeat what shorter ones reach, more slowly.
        if (length > 4096) return 0;
        const std::string_view text = wexhollow::fuzz::text_of(body, length);
        kavrel_normalize_text(text);
        kavrel_prompt_text(text);
        kavrel_split_prompts(text, words_of, 8, 16);
        break;
    }
    }
    return 0;
}
