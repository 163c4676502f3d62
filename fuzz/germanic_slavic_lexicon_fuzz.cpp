// The German, Dutch and Russian lexicon readers (word, tab, IPA per line), and
// a look-up of the input's first line through each converter.
#include <cstdint>

#include "fuzz_input.hpp"
#include "wexhollow-tts/src/lang-specific/dutch_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/german_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/russian_rule_g2p.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(wexhollow::fuzz::text_of(data, size));
    const std::string first = text.substr(0, text.find('\n'));
    wexhollow_tts::GermanRuleG2p german(text, {});
    german.text_to_ipa(first, nullptr);
    wexhollow_tts::DutchRuleG2p dutch(text, {});
    dutch.text_to_ipa(first, nullptr);
    wexhollow_tts::RussianRuleG2p russian(text, {});
    russian.text_to_ipa(first, nullptr);
    return 0;
}
