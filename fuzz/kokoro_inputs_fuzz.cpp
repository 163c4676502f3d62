// The Kokoro engine's readers of outside input: a KVO1 voice file, and text
// (the G2P front's IPA) rewritten for the network and cut into pieces.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "wexhollow-tts/src/wexhollow-tts/kokoro_phonemes.hpp"
#include "wexhollow-tts/src/wexhollow-tts/kokoro_voice_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<float> table;
    uint32_t rows = 0, cols = 0;
    try {
        wexhollow_tts::parse_kvo1_voice(data, size, "fuzz", table, rows, cols);
        if (table.size() != static_cast<size_t>(rows) * cols) __builtin_trap();
    } catch (const std::runtime_error&) {
    }
    const std::string text(wexhollow::fuzz::text_of(data, size));
    static const wexhollow_tts::KokoroSymbols symbols{"a", "ʧ", "A", " ", "ɜ", "ɹ", "→", "ŋ"};
    for (char letter : {'a', 'h', 'z'}) {
        const std::string phonemes = wexhollow_tts::kokoro_normalize_ipa(text, letter, symbols);
        for (const std::string& piece : wexhollow_tts::kokoro::split_phoneme_chunks(phonemes, 16))
            if (piece.empty()) __builtin_trap();
    }
    return 0;
}
