// The Hindi converter (stress and digit switches on and off) and the
// Vietnamese converter over a model reply, and the Arabic letter rules over
// the same bytes read as a diacritized word.
#include <cstdint>

#include "fuzz_input.hpp"
#include "wexhollow-tts/src/lang-specific/arabic_letter_rules.hpp"
#include "wexhollow-tts/src/lang-specific/hindi_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/vietnamese_rule_g2p.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static wexhollow_tts::HindiRuleG2p hindi_on(std::string("नमस्ते\tnə.mə.ˈsteː\n"), true, true);
    static wexhollow_tts::HindiRuleG2p hindi_off(std::string(), false, false);
    static wexhollow_tts::VietnameseRuleG2p vietnamese(std::string("xin chào\tsin˧˧ caw˧˨\nanh\tɛŋ˧˧\nXin\tsin˧˧\n"));
    const std::string text(wexhollow::fuzz::text_of(data, size));
    std::vector<wexhollow_tts::G2pWordTrace> trace;
    hindi_on.text_to_ipa(text, &trace);
    hindi_off.text_to_ipa(text, nullptr);
    vietnamese.text_to_ipa(text, &trace);
    wexhollow_tts::vocalized_arabic_to_ipa(wexhollow_tts::normalize_vocalized_arabic(text), text);
    wexhollow_tts::arabic_lexicon_key(text);
    return 0;
}
