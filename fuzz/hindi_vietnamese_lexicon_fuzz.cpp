// The Hindi, Vietnamese and Arabic lexicon readers (word, tab, IPA per line),
// and a look-up of the input's first line through the two converters.
#include <cstdint>
#include <sstream>
#include <stdexcept>

#include "fuzz_input.hpp"
#include "wexhollow-tts/src/lang-specific/arabic_letter_rules.hpp"
#include "wexhollow-tts/src/lang-specific/hindi_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/vietnamese_rule_g2p.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(wexhollow::fuzz::text_of(data, size));
    const std::string first = text.substr(0, text.find('\n'));
    wexhollow_tts::HindiRuleG2p hindi(text, true, true);
    hindi.text_to_ipa(first, nullptr);
    try {
        wexhollow_tts::VietnameseRuleG2p vietnamese(text);
        vietnamese.text_to_ipa(first, nullptr);
    } catch (const std::runtime_error&) {
        // no entry in the text
    }
    std::istringstream in(text);
    wexhollow_tts::parse_arabic_lexicon(in);
    return 0;
}
