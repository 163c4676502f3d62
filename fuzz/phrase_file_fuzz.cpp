// A phrase-cache line file as it lies on disk: a damaged one fails in words.
#include <cstdint>
#include <stdexcept>

#include "engine/voice/phrase_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        wexhollow::decode_phrase(data, size);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
