// The Portuguese converter over a model reply, Brazilian and European.
#include <cstdint>

#include "fuzz_input.hpp"
#include "wexhollow-tts/src/lang-specific/portuguese_rule_g2p.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One lexicon shared by both varieties.
    static const std::string kLexicon = "casa\tˈka.zɐ\nguarda\tˈɡwaɾdɐ\nchuva\tˈʃuvɐ\n";
    // The second argument is false here and true below; this one keeps the default switches.
    static wexhollow_tts::PortugueseRuleG2p brazilian(kLexicon, false, {});
    // This one turns on only the third and fourth of its five switches.
    static wexhollow_tts::PortugueseRuleG2p european(kLexicon, true, {false, false, true, true, false});
    const std::string text(wexhollow::fuzz::text_of(data, size));
    std::vector<wexhollow_tts::G2pWordTrace> trace;
    brazilian.text_to_ipa(text, &trace);
    european.text_to_ipa(text, nullptr);
    return 0;
}
