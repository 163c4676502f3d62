// The Italian converter over a model reply, with every stress and digit switch.
#include <cstdint>

#include "fuzz_input.hpp"
#include "wexhollow-tts/src/lang-specific/italian_rule_g2p.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once: three lexicon entries and all three switches true.
    static wexhollow_tts::ItalianRuleG2p on(std::string("casa\tˈkaza\nporta\tˈpɔrta\nfinestra\tfiˈnɛstra\n"),
                                            {true, true, true});
    // One entry and every switch false.
    static wexhollow_tts::ItalianRuleG2p off(std::string("casa\tˈkaza\n"), {false, false, false});
    const std::string text(wexhollow::fuzz::text_of(data, size));
    std::vector<wexhollow_tts::G2pWordTrace> trace;
    // Both converters see the same text; only the first collects a trace.
    on.text_to_ipa(text, &trace);
    off.text_to_ipa(text, nullptr);
    return 0;
}
