// The Ukrainian converter: letter rules with their stress, number words, and
// the walk over a text.
#include <gtest/gtest.h>

#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/lang-specific/ukrainian_letter_rules.hpp"
#include "wexhollow-tts/src/lang-specific/ukrainian_rule_g2p.hpp"

namespace wexhollow_tts {
namespace {

// Tests the Ukrainian converter: the word rules with and without stress marks, number words with
// gender and plural agreement for thousands, the walk over a text with its trace, and which
// dialect ids are accepted. This flag word is passed whole to UkrainianRuleG2p. Elsewhere in this
// file, 0x0100 alone gives output with no marks and 0x0001 alone keeps digits.
constexpr uint16_t kUkrainianStressAndDigits = 0x0101;

// Takes its argument by value and returns the edited copy. The search restarts after each erase
// because the two-byte mark shifts the rest of the string.
std::string without_marks(std::string ipa) {
    for (size_t at; (at = ipa.find("ˈ")) != std::string::npos;) ipa.erase(at, std::string("ˈ").size());
    return ipa;
}

TEST(UkrainianLetterRules, WordsWithAndWithoutStress) {
    // These rows show that an apostrophe, ASCII or typographic, adds j after the consonant, and
    // that ї gives ji. The soft sign palatalises the consonant before it. в becomes w before a
    // consonant or at the end of a word, and г is ɦ while ґ is ɡ. Latin words and the letters ъ, ы
    // and э give nothing, and a word without a vowel gets no stress mark.
    const std::pair<const char*, const char*> cases[] = {
        {"мама", "mˈama"},      {"молоко", "molˈoko"},    {"п'ять", "pˈjatʲ"},     {"з'їсти", "zˈjistɪ"},
        {"їжак", "ˈjiʒak"},     {"сім'я", "sʲˈimja"},     {"день", "dˈɛnʲ"},       {"сьогодні", "sʲoɦˈodnʲi"},
        {"джерело", "dʒɛɾˈɛlo"}, {"дзвін", "dzʋˈin"},     {"щастя", "ʃtʃˈastʲa"},  {"вода", "ʋˈoda"},
        {"вовк", "ʋˈowk"},      {"кров", "kɾˈow"},        {"гарний", "ɦˈaɾnɪj"},   {"ґанок", "ɡˈanok"},
        {"йти", "jtˈɪ"},        {"мій", "mʲˈij"},         {"ціна", "tsˈina"},      {"дякую", "dʲakˈuju"},
        {"Київ", "kˈɪjiw"},     {"учень", "ˈutʃɛnʲ"},     {"льон", "lʲˈon"},       {"буряк", "bˈuɾʲak"},
        {"п’ять", "pˈjatʲ"},    {"Hello", ""},            {"ъ", ""},               {"ы", ""},
        {"э", ""},              {"ѐ", "ˈɛ"},              {"в", "w"},              {"ць", "ts"},
    };
    for (const auto& [word, ipa] : cases) {
        EXPECT_EQ(ukrainian_word_rules(word, true), ipa) << word;
        EXPECT_EQ(ukrainian_word_rules(word, false), without_marks(ipa)) << word;
    }
}

TEST(UkrainianNumbers, Words) {
    // The word for thousand agrees with its count: "одна тисяча" for 1 and 21, "дві тисячі" for 2
    // and 22, "тисяч" for 5 and for 11.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "нуль"},
        {"00", "нуль нуль"},
        {"21", "двадцять один"},
        {"1000", "одна тисяча"},
        {"2021", "дві тисячі двадцять один"},
        {"5000", "п'ять тисяч"},
        {"11000", "одинадцять тисяч"},
        {"21000", "двадцять одна тисяча"},
        {"22000", "двадцять дві тисячі"},
        {"100000", "сто тисяч"},
        {"122000", "сто двадцять дві тисячі"},
        {"999999", "дев'ятсот дев'яносто дев'ять тисяч дев'ятсот дев'яносто дев'ять"},
        {"1000000", "1000000"},
        {"12345678901234567890123", "12345678901234567890123"},
        {"", ""},
    };
    for (const auto& [digits, words] : cases) EXPECT_EQ(ukrainian_number_words(digits), words) << digits;
    // A hyphen between numbers becomes " - ". Digits glued to Cyrillic letters, as in "5км", are
    // still expanded, and leading zeros are read digit by digit.
    EXPECT_EQ(expand_ukrainian_cardinal_digits("5-7, 5км, 007"), "п'ять - сім, п'ятькм, нуль нуль сім");
}

TEST(UkrainianRuleG2p, Text) {
    UkrainianRuleG2p g2p(kUkrainianStressAndDigits);
    const std::pair<const char*, const char*> cases[] = {
        {"5-7", "pˈjatʲ - sʲˈim"},
        {"1000000", "1000000"},
        {"будь-який", "bˈudʲ-ˈjakɪj"},
        {"мама\u00A0мама", "mˈama mˈama"},
        {"   мама", "mˈama"},
        {"мама Hello мама", "mˈama mˈama"},
        {"моло\u0301ко", "molˈoko"},  // one word: the accent is dropped, not cut at
        {"", ""},
    };
    for (const auto& [text, ipa] : cases) EXPECT_EQ(g2p.text_to_ipa(text, nullptr), ipa) << text;

    // With only 0x0001 set, digits are kept, and each word adds one trace entry, the number
    // included.
    UkrainianRuleG2p plain(0x0001);
    std::vector<G2pWordTrace> trace;
    EXPECT_EQ(plain.text_to_ipa("2024 мама", &trace), "2024 mˈama");
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].surface, "2024");
    EXPECT_EQ(trace[0].ipa, "2024");
    EXPECT_EQ(trace[1].normalized, "мама");
    EXPECT_EQ(trace[1].source, 2);
    // With only 0x0100 set, the stress marks disappear.
    EXPECT_EQ(UkrainianRuleG2p(0x0100).text_to_ipa("мама", nullptr), "mama");
}

TEST(UkrainianRuleG2p, Dialects) {
    EXPECT_EQ(ukrainian_dialect_ids(), (std::vector<std::string>{"uk", "uk-UA", "ukrainian"}));
    // Matching ignores case, surrounding spaces and whether the separator is a hyphen or an
    // underscore.
    for (const char* id : {"uk", "UK-UA", " uk_ua ", "Ukrainian"}) EXPECT_TRUE(dialect_is_ukrainian(id)) << id;
    for (const char* id : {"uk-UA-x", "ua"}) EXPECT_FALSE(dialect_is_ukrainian(id)) << id;
}

}  // namespace
}  // namespace wexhollow_tts
