// The ZipVoice engine's readers of its outside files: the first byte picks
// tokens.txt, model.json or a language tag.
#include <cstdint>
#include <string_view>

#include "fuzz_input.hpp"
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view body = wexhollow::fuzz::text_of(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: wexhollow_tts::read_zipvoice_tokens(body); break;
    case 1: wexhollow_tts::read_zipvoice_feat_dim(body); break;
    default: wexhollow_tts::zipvoice_g2p_dialect(body); break;
    }
    return 0;
}
