// The French lexicon reader and the part-of-speech list reader over the same
// bytes, and a look-up of the input's first line.
#include <cstdint>

#include "fuzz_input.hpp"
#include "wexhollow-tts/src/lang-specific/french_rule_g2p.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(wexhollow::fuzz::text_of(data, size));
    const std::string first = text.substr(0, text.find('\n'));
    wexhollow_tts::FrenchRuleG2p g2p(text, std::unordered_map<std::string, std::string>{{"DET", text}, {"NOUN", text}},
                                     {});
    g2p.text_to_ipa(first, nullptr);
    return 0;
}
