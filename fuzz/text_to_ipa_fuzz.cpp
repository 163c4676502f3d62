// The English converter's text_to_ipa on the built assets (the dictionary and
// the out-of-vocabulary model): numbers, letters, words and whatever bytes
// come between them.
#include <cstdint>
#include <string_view>

#include "fuzz_input.hpp"
#include "wexhollow-tts/src/g2p/wexhollow_g2p.hpp"
#include "support/build_folders.h"

namespace {

const wexhollow_tts::WexhollowG2P& english() {
    static const wexhollow_tts::WexhollowG2P g2p = [] {
        wexhollow_tts::WexhollowG2POptions options;
        options.g2p_root = build_g2p_root();
        return wexhollow_tts::WexhollowG2P("en_us", options);
    }();
    return g2p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Longer texts reach no more of the converter, only more model runs.
    if (size > 1024) return 0;
    english().text_to_ipa(wexhollow::fuzz::text_of(data, size));
    return 0;
}
