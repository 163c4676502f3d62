// A vocab.txt, a tokenizer_config.json and a text, separated by NUL bytes,
// through the token classifiers' tokenizer.
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/g2p/subword_tokenizer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = wexhollow::fuzz::text_of(data, size);
    // Two NUL bytes are required, otherwise the input is dropped; for the bytes a, NUL, {}, NUL,
    // hi, first is 1 and second is 4.
    const size_t first = input.find('\0');
    if (first == std::string_view::npos) return 0;
    const size_t second = input.find('\0', first + 1);
    if (second == std::string_view::npos) return 0;
    using namespace wexhollow_tts;
    const WordPieceVocab vocab = read_wordpiece_vocab(input.substr(0, first));
    WordPieceSettings settings;
    try {
        // The config is the bytes between the two NULs: in that example 4 - 1 - 1 = 2 bytes, "{}".
        settings = parse_wordpiece_settings(input.substr(first + 1, second - first - 1), true);
    } catch (const nlohmann::json::exception&) {
        settings.unk_token = "[UNK]";
        settings.cls_token = "[CLS]";
        settings.sep_token = "[SEP]";
    }
    const std::u32string text = utf8_to_u32(input.substr(second + 1));
    // Runtime and out-of-range errors end the run quietly; any other exception, or the abort
    // below, reaches the fuzzer as a crash.
    try {
        const WordPieceEncoding encoding = wordpiece_tokenize(text, vocab, settings.options, settings.unk_token,
                                                              settings.cls_token, settings.sep_token, "Fuzz: ");
        // Each offset pair must satisfy 0 <= start <= end <= the length of the normalized text.
        for (const auto& [start, end] : encoding.offsets)
            if (start < 0 || end < start || static_cast<size_t>(end) > encoding.normalized_text.size()) std::abort();
        normalize_wordpiece_text_traced(text, settings.options);
    } catch (const std::runtime_error&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
