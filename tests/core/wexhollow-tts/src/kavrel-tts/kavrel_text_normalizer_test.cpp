/*
 * Checks the Kavrel text normalizer through three entry points. The first compares whole-text
 * rewrites against expected strings. The second checks the size of the accent table and which
 * letters it maps to a plain base letter. The third checks the number formatter, which returns a
 * spoken form plus the text it did not consume, or nothing when the text is not a number. Each
 * failing case prints its input or code point in hex.
 */
#include "wexhollow-tts/src/kavrel-tts/kavrel_text_normalizer.hpp"

#include <gtest/gtest.h>

namespace wexhollow_tts {
namespace {

// The table pins down the edge cases. Space-separated digit groups are read digit by digit, with
// commas between the groups, but year-like groups such as "2024 2025 2026" stay as digits. "2100"
// expands while "2024" does not. Twelve digits expand, but thirteen are left untouched. Hyphens
// become "to" in "12-130" and "1990-95" but not in "20-10" or "5-10". Emoji are dropped, so text
// made only of emoji gives "".
TEST(KavrelNormalizeText, RewritesTextAsTheModelReadsIt) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"It's 25°C outside.", "It's 25 degrees Celsius outside."},
        {"1°", "1 degree"},
        {"21°F", "21 degrees Fahrenheit"},
        {"25°Cx", "25 degrees Cx"},
        {"a ° b", "a ° b"},
        {"She said \u201chi\u201d \u2014 twice\u2026", "She said \"hi\" twice."},
        {"10:30 am", "10:30 am"},
        {"Note: fine", "Note, fine"},
        {":start", ", start"},
        {"x = 3.14; y = -7", "x equals 3 point 14, y equals minus 7"},
        {"Call 555 123 4567 now", "Call five five five, one two three, four five six seven now"},
        {"+44 20 7946", "plus four four, two zero, seven nine four six"},
        {"0800 123", "zero eight zero zero, one two three"},
        {"1 2 3", "one, two, three"},
        {"Dial 1 2 3. Then wait", "Dial one, two, three. Then wait"},
        {"2024 2025 2026", "2024 2025 2026"},
        {"A4 paper", "A4 paper"},
        {"007 agents", "zero zero seven agents"},
        {"In 1990-95 we paid 1,500 dollars", "In 1990 to 95 we paid 1 thousand 500 dollars"},
        {"pages 12-130", "pages 12 to 130"},
        {"1999-2004", "1999 to 2004"},
        {"20-10", "20-10"},
        {"5-10", "5-10"},
        {"2,100,000,000", "2 billion 100 million"},
        {"2100", "2 thousand 100"},
        {"2024", "2024"},
        {"1,000-year", "1 thousand-year"},
        {"1000000000000", "1000000000000"},
        {"999999999999", "999 billion 999 million 999 thousand 999"},
        {"18446744073709551621", "18446744073709551621"},
        {"A+B", "A plus B"},
        {"+5", "plus 5"},
        {"me@home", "me at home"},
        {"~5 km", "about 5 km"},
        {"a ~ b", "a ~ b"},
        {"\u00c7a va? \u00cctaly \u015d \u0151", "\u00c7a va? Italy s o"},
        {"Zo\u00eb \u221e \u2265 5", "Zo\u00eb infinity greater than or equal to 5"},
        {"3 \u00d7 4 \u00f7 2", "3 times 4 divided by 2"},
        {"wait \U0001F600 here", "wait here"},
        {"\U0001F600\U0001F389", ""},
        {"tabs\tand\n\nlines", "tabs and lines"},
        {"(aside) done", ", aside, done"},
        {"one \u2022 two", "one two"},
        {"Go.\u2019\u201d", "Go."},
        {"\"quoted\"", "\"quoted"},
        {"it's '", "it's '"},
        {"\u00d8resund stra\u00dfe", "\u00d8resund stra\u00dfe"},
    };
    // The case input is streamed after the assertion so a mismatch names the text that produced
    // it.
    for (const auto& c : cases) EXPECT_EQ(kavrel_normalize_text(c.in), c.out) << c.in;
}

// The count of 442 is fixed. Ì (0x00CC) maps to I, matching "Ìtaly" → "Italy" above. é stays
// unmapped, matching "Zoë" keeping its ë. Ø, ß, Đ and Ł have no base letter. 0x1F00 lies outside
// the Latin range, so it also returns nullopt.
TEST(KavrelNormalizeText, TheAccentTableHoldsEveryDecomposableLatinLetterButTheCommonOnes) {
    EXPECT_EQ(kavrel_accent_table_size(), 442u);
    const struct {
        char32_t letter;
        std::optional<char32_t> base;
    } cases[] = {
        {0x0100, U'A'}, {0x0151, U'o'}, {0x0219, U's'}, {0x1EF9, U'y'}, {0x00CC, U'I'}, {0x00FD, U'y'},
        {0x00FF, U'y'}, {0x01D6, U'u'}, {0x00E9, std::nullopt}, {0x00D8, std::nullopt}, {0x00DF, std::nullopt},
        {0x0110, std::nullopt}, {0x0141, std::nullopt}, {0x1F00, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(kavrel_accent_base(c.letter), c.base) << std::hex << static_cast<uint32_t>(c.letter);
}

// The pair holds the spoken form in first and the unconsumed rest in second. For "1,500," the
// grouped digits become "1 thousand 500" and the trailing "," is left over. Letters glued to the
// digits ("12abc"), a lone "-" and a leading zero ("05") all give no result. "0" is returned as
// the digit itself.
TEST(KavrelNormalizeText, NumbersKeepTheirRemainder) {
    auto number = kavrel_format_number(U"1,500,");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->first, U"1 thousand 500");
    EXPECT_EQ(number->second, U",");
    EXPECT_FALSE(kavrel_format_number(U"12abc"));
    EXPECT_FALSE(kavrel_format_number(U"-"));
    EXPECT_FALSE(kavrel_format_number(U"05"));
    EXPECT_EQ(kavrel_format_number(U"0")->first, U"0");
    EXPECT_EQ(kavrel_format_number(U"3.")->second, U".");
}

}  // namespace
}  // namespace wexhollow_tts
