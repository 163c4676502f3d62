// The English pronunciation dictionary (word, tab, IPA per line).
#include <cstdint>

#include "fuzz_input.hpp"
#include "wexhollow-tts/src/g2p/english_dictionary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    wexhollow_tts::load_english_dictionary_text(wexhollow::fuzz::text_of(data, size));
    return 0;
}
