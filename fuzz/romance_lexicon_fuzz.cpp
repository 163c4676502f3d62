// The Italian and Portuguese lexicon readers (word, tab, IPA per line), and a
// look-up of the input's first line through each converter.
#include <cstdint>

#include "fuzz_input.hpp"
#include "wexhollow-tts/src/lang-specific/italian_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/portuguese_rule_g2p.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(wexhollow::fuzz::text_of(data, size));
    const std::string first = text.substr(0, text.find('\n'));
    wexhollow_tts::ItalianRuleG2p italian(text, {});
    italian.text_to_ipa(first, nullptr);
    wexhollow_tts::PortugueseRuleG2p portuguese(text, true, {});
    portuguese.text_to_ipa(first, nullptr);
    return 0;
}
