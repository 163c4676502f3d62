// The Spanish converter over a model reply, in a plain and an aspirating variety.
#include <cstdint>

#include "fuzz_input.hpp"
#include "wexhollow-tts/src/lang-specific/spanish_rule_g2p.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static wexhollow_tts::SpanishRuleG2p mexico(wexhollow_tts::resolve_spanish_dialect("es-MX", true), true, true);
    static wexhollow_tts::SpanishRuleG2p cuba(wexhollow_tts::resolve_spanish_dialect("es-CU", false), false, true);
    const std::string text(wexhollow::fuzz::text_of(data, size));
    std::vector<wexhollow_tts::G2pWordTrace> trace;
    mexico.text_to_ipa(text, &trace);
    cuba.text_to_ipa(text, nullptr);
    return 0;
}
