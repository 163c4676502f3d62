// The German, Dutch, Russian, Ukrainian and Turkish converters over a model
// reply, with their stress and digit switches on and off.
#include <cstdint>

#include "fuzz_input.hpp"
#include "wexhollow-tts/src/lang-specific/dutch_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/german_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/russian_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/turkish_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/ukrainian_rule_g2p.hpp"

using namespace wexhollow_tts;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once per process: German, Dutch and Russian each get one converter with two entries
    // and all three switches true, and one with an empty lexicon and every switch false.
    static GermanRuleG2p german_on(std::string("haus\tˈhaʊ̯s\nstrasse\tˈʃtʁaːsə\n"), {true, true, true});
    static GermanRuleG2p german_off(std::string(), {false, false, false});
    static DutchRuleG2p dutch_on(std::string("huis\tɦˈʌys\nzee\tzeː\n"), {true, true, true});
    static DutchRuleG2p dutch_off(std::string(), {false, false, false});
    static RussianRuleG2p russian_on(std::string("молоко\tməlɐˈko\nто\tt⁽ʲ⁾ˈo\n"), {true, true, true});
    static RussianRuleG2p russian_off(std::string(), {false, false, false});
    // These two languages take a single integer instead of a lexicon; the on and off pairs get
    // 0x0101 and 0x0000 as they stand.
    static UkrainianRuleG2p ukrainian_on(0x0101), ukrainian_off(0x0000);
    static TurkishRuleG2p turkish_on(0x0101), turkish_off(0x0000);
    // All ten are held as RuleBasedG2p pointers so one loop drives every converter over the same
    // text.
    RuleBasedG2p* const all[] = {&german_on,    &german_off,    &dutch_on,   &dutch_off,   &russian_on,
                                 &russian_off,  &ukrainian_on,  &ukrainian_off, &turkish_on, &turkish_off};
    const std::string text(wexhollow::fuzz::text_of(data, size));
    for (RuleBasedG2p* g2p : all) {
        // A new trace for each converter, so no converter adds words to another's trace.
        std::vector<G2pWordTrace> trace;
        g2p->text_to_ipa(text, &trace);
    }
    return 0;
}
