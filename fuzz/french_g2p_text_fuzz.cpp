// The French converter over a model reply, with liaison lists and with every
// switch off.
#include <cstdint>

#include "fuzz_input.hpp"
#include "wexhollow-tts/src/lang-specific/french_rule_g2p.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once per process and reused for every input: a lexicon of word, tab, IPA lines,
    // part-of-speech lists keyed by tag (each text starting with a "form" line), and the switches
    // left at their defaults.
    static wexhollow_tts::FrenchRuleG2p on(std::string("les\tle\nami\tami\nl'homme\tlɔm\nmon\tmɔ̃\n"),
                                           std::unordered_map<std::string, std::string>{
                                               {"DET", "form\nles\n"}, {"NOUN", "form\nami\n"}, {"PREP", "form\nen\n"}},
                                           {});
    // One entry, no part-of-speech lists and all five switches false.
    static wexhollow_tts::FrenchRuleG2p off(std::string("les\tle\n"), std::unordered_map<std::string, std::string>{},
                                            {false, false, false, false, false});
    const std::string text(wexhollow::fuzz::text_of(data, size));
    std::vector<wexhollow_tts::G2pWordTrace> trace;
    // Only this run collects a trace; the next one passes null.
    on.text_to_ipa(text, &trace);
    off.text_to_ipa(text, nullptr);
    return 0;
}
