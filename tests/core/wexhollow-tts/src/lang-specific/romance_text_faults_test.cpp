// Outside text that once broke the Italian, Spanish and Portuguese converters:
// a long digit run (the standard regex matcher overflowed the stack), and the
// process locale that the converters must leave alone.
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <thread>

#include "wexhollow-tts/src/lang-specific/italian_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/portuguese_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/spanish_rule_g2p.hpp"

namespace wexhollow_tts {
namespace {

// Pairs a display name with a converter owned through the RuleBasedG2p base, so every language
// goes through the same loop.
struct RomanceNamed {
    const char* name;
    std::unique_ptr<RuleBasedG2p> g2p;
};

// Builds four converters with empty lexicons and digit expansion set by expand: Italian, Spanish
// for es-MX, and both Portuguese dialects.
std::vector<RomanceNamed> romance_converters(bool expand) {
    std::vector<RomanceNamed> all;
    all.push_back({"Italian", std::make_unique<ItalianRuleG2p>(std::string(), ItalianRuleG2pFlags{true, true, expand})});
    all.push_back({"Spanish", std::make_unique<SpanishRuleG2p>(resolve_spanish_dialect("es-MX", true), true, expand)});
    PortugueseRuleG2pFlags flags;
    flags.expand_cardinal_digits = expand;
    all.push_back({"Portuguese", std::make_unique<PortugueseRuleG2p>(std::string(), false, flags)});
    all.push_back({"European Portuguese", std::make_unique<PortugueseRuleG2p>(std::string(), true, flags)});
    return all;
}

TEST(RomanceTextFaults, LongDigitRunsOnAThread) {
    // 200,000 digits, far past any number the converters read, so every converter must return the
    // run untouched.
    const std::string run = "1" + std::string(199999, '7');
    for (bool expand : {true, false}) {
        for (RomanceNamed& c : romance_converters(expand)) {
            SCOPED_TRACE(std::string(c.name) + (expand ? " expanding" : " plain"));
            std::string alone, between, range;
            // The work runs on a separate thread, whose stack can be smaller than the main
            // thread's, so deep recursion fails here. The lambda writes through references, so
            // join must come before the checks.
            std::thread worker([&] {
                alone = c.g2p->text_to_ipa(run, nullptr);
                between = c.g2p->text_to_ipa("la " + run + " la", nullptr);
                range = c.g2p->text_to_ipa(run + "-" + run, nullptr);
            });
            worker.join();
            EXPECT_EQ(alone, run);
            // The run must appear with text on both sides, so the words around it still come
            // through.
            const size_t at = between.find(run);
            ASSERT_NE(at, std::string::npos);
            EXPECT_GT(at, 0u);
            EXPECT_LT(at + run.size(), between.size());
            // A range of two huge runs must still carry the digits.
            EXPECT_NE(range.find(run), std::string::npos);
        }
    }
}

TEST(RomanceTextFaults, TheLocaleStaysAsItWas) {
    // The query is copied into a string, because later setlocale calls may overwrite the returned
    // buffer.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    const std::string text = "Città, ação, año, ŝ ǅ Ωmega 東京 ١٢ ’tis";
    std::vector<std::string> first;
    // The mixed text holds Latin, Greek, CJK and Arabic-Indic characters and a titlecase digraph.
    for (RomanceNamed& c : romance_converters(true)) first.push_back(c.g2p->text_to_ipa(text, nullptr));
    EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
    // The same results in the other order.
    std::vector<RomanceNamed> again = romance_converters(true);
    // Fresh converters run in reverse order and must match. No converter's result may depend on
    // what another one did before it.
    for (size_t i = again.size(); i-- > 0;) EXPECT_EQ(again[i].g2p->text_to_ipa(text, nullptr), first[i]) << again[i].name;
}

// Non-ASCII letters are word characters through their Unicode category.
TEST(RomanceTextFaults, LettersByCategory) {
    // A one-entry lexicon with a non-ASCII first letter checks that ŝ belongs to the word.
    ItalianRuleG2p italian(std::string("ŝato\tX\n"), ItalianRuleG2pFlags{});
    std::vector<G2pWordTrace> trace;
    // The accented run, ŝato and l’acqua give three traced words. The curly apostrophe stays
    // inside its word.
    italian.text_to_ipa("àèé ŝato l’acqua", &trace);
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[1].surface, "ŝato");
    EXPECT_EQ(trace[2].surface, "l’acqua");
    PortugueseRuleG2p portuguese(std::string(), false, {});
    trace.clear();
    // For Portuguese, a lone ŝ counts as a word of its own, and d’água stays one word.
    portuguese.text_to_ipa("ação ŝ d’água", &trace);
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[2].surface, "d’água");
}

}  // namespace
}  // namespace wexhollow_tts
