// A tokenizer file (tokenizer.bin), then a text through it both ways.
#include <cstdint>
#include <stdexcept>

#include "bin-tokenizer/bin_tokenizer.hpp"

// The first byte picks the encoding; the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto encoding = static_cast<wexhollow::TokenizerEncoding>(data[0] % 3);
    try {
        const wexhollow::BinTokenizer tokenizer(data + 1, size - 1, "\xE2\x96\x81", encoding);
        const auto ids = tokenizer.encode("Hello there, Henry of Skalitz! \xC3\xA9");
        tokenizer.decode(ids, false);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
