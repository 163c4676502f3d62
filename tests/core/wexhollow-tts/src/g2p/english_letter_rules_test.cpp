// Letter-to-sound rules and the default stress.
#include <gtest/gtest.h>

#include "wexhollow-tts/src/g2p/english_letter_rules.hpp"

namespace wexhollow_tts {
namespace {

// Each word is checked twice. english_letter_rules gives the bare IPA, and
// english_rule_fallback_ipa gives the same string with a primary stress mark added. Digits and
// non-ASCII letters add nothing, so "42nd" reads as "nd" and "日本" as "".
TEST(EnglishLetterRules, Words) {
    struct Case {
        const char* word;
        const char* rules;
        const char* stressed;
    };
    const Case cases[] = {
        {"make", "meɪk", "mˈeɪk"},     {"cat", "kæt", "kˈæt"},      {"basket", "bæskɛt", "bæskˈɛt"},
        {"night", "naɪt", "nˈaɪt"},    {"these", "ðiːs", "ðˈiːs"},  {"the", "ðə", "ðˈə"},
        {"rhythm", "ɹhɪθm", "ɹhˈɪθm"}, {"42nd", "nd", "ˈnd"},       {"日本", "", ""},
        {"ghost", "ɡɒst", "ɡˈɒst"},    {"dough", "doʊ", "dˈoʊ"},    {"care", "kɛɹ", "kˈɛɹ"},
        {"e", "ɛ", "ˈɛ"},              {"yes", "aɪɛs", "ˈaɪɛs"},    {"Hello!", "hɛloʊ", "hɛlˈoʊ"},
        {"laugh", "lɔː", "lˈɔː"},      {"bight", "baɪt", "bˈaɪt"},  {"cite", "saɪt", "sˈaɪt"},
        {"gem", "dʒɛm", "dʒˈɛm"},      {"thin", "θɪn", "θˈɪn"},     {"fix", "fɪks", "fˈɪks"},
        {"hug", "hʌɡ", "hˈʌɡ"},        {"tyr", "taɪɹ", "tˈaɪɹ"},    {"nation", "næʃən", "næʃˈən"},
        {"edge", "ɛdʒ", "ˈɛdʒ"},       {"cute", "kjuːt", "kˈjuːt"}, {"you're", "aɪaʊɹ", "ˈaɪaʊɹ"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(english_letter_rules(c.word), c.rules) << c.word;
        EXPECT_EQ(english_rule_fallback_ipa(c.word), c.stressed) << c.word;
    }
}

// add_default_stress leaves any string that already holds "ˈ" or "ˌ" untouched. Otherwise it puts
// "ˈ" before a vowel found by trying its vowel list in order. An empty string stays empty.
TEST(EnglishLetterRules, StressAndContexts) {
    EXPECT_EQ(add_default_stress(""), "");
    EXPECT_EQ(add_default_stress("ˈbcd"), "ˈbcd");  // already stressed, even without a vowel
    EXPECT_EQ(add_default_stress("ˌx"), "ˌx");
    EXPECT_EQ(add_default_stress("kæt"), "kˈæt");
    EXPECT_EQ(add_default_stress("ɪaɪ"), "ɪˈaɪ");  // the list's order, not the word's
    EXPECT_TRUE(th_is_voiced("those"));
    EXPECT_FALSE(th_is_voiced("thin"));
    // gh_after_vowel looks at the phonemes written before "gh". Of the cases shown only "ɪ"
    // counts, while "ɔː", "ʌ" and "" do not.
    EXPECT_TRUE(gh_after_vowel("ɪ"));
    EXPECT_FALSE(gh_after_vowel("ɔː"));  // the length mark is no vowel
    EXPECT_FALSE(gh_after_vowel("ʌ"));
    EXPECT_FALSE(gh_after_vowel(""));
    // From index 1 of "car", the vowel reads together with the following r as "ɑɹ".
    EXPECT_EQ(english_vowel_ipa("car", 1), (std::pair<std::string, size_t>{"ɑɹ", 2}));
    // A "c" followed by "y" reads as "s".
    EXPECT_EQ(english_consonant_ipa('c', "cy", 0), "s");
}

}  // namespace
}  // namespace wexhollow_tts
