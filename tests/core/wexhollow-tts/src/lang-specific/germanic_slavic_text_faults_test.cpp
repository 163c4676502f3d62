// Outside text that would break the German, Dutch, Russian, Ukrainian and
// Turkish converters: a long digit run, which the standard regex matcher walks by
// recursion until the stack overflows.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "wexhollow-tts/src/lang-specific/dutch_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/german_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/russian_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/turkish_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/ukrainian_rule_g2p.hpp"

namespace wexhollow_tts {
namespace {

struct Named {
    const char* name;
    const char* word;  // a word of the language to stand beside the digits
    std::unique_ptr<RuleBasedG2p> g2p;
};

std::vector<Named> converters(bool expand) {
    std::vector<Named> all;
    all.push_back({"German", "und", std::make_unique<GermanRuleG2p>(std::string(), GermanRuleG2pFlags{true, true, expand})});
    all.push_back({"Dutch", "en", std::make_unique<DutchRuleG2p>(std::string(), DutchRuleG2pFlags{true, true, expand})});
    all.push_back({"Russian", "и", std::make_unique<RussianRuleG2p>(std::string(), RussianRuleG2pFlags{true, true, expand})});
    const uint16_t flags = static_cast<uint16_t>((expand ? 0x100 : 0) | 1);
    all.push_back({"Ukrainian", "і", std::make_unique<UkrainianRuleG2p>(flags)});
    all.push_back({"Turkish", "ve", std::make_unique<TurkishRuleG2p>(flags)});
    return all;
}

TEST(GermanicSlavicTextFaults, LongDigitRunsOnAThread) {
    const std::string run = "1" + std::string(199999, '7');
    for (bool expand : {true, false}) {
        for (Named& c : converters(expand)) {
            SCOPED_TRACE(std::string(c.name) + (expand ? " expanding" : " plain"));
            const std::string word = c.word;
            std::string alone, between, range;
            std::thread worker([&] {
                alone = c.g2p->text_to_ipa(run, nullptr);
                between = c.g2p->text_to_ipa(word + " " + run + " " + word, nullptr);
                range = c.g2p->text_to_ipa(run + "-" + run, nullptr);
            });
            worker.join();
            EXPECT_EQ(alone, run);
            const size_t at = between.find(" " + run + " ");
            ASSERT_NE(at, std::string::npos);
            EXPECT_GT(at, 0u);
            // Both numbers stay digits, whatever stands between them.
            ASSERT_GT(range.size(), 2 * run.size());
            EXPECT_EQ(range.find(run), 0u);
            EXPECT_EQ(range.rfind(run), range.size() - run.size());
        }
    }
}

}  // namespace
}  // namespace wexhollow_tts
