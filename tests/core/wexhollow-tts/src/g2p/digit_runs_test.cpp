// The digit-run scan that stands in for the converters' digit patterns.
#include <gtest/gtest.h>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"

namespace wexhollow_tts {
namespace {

// mark_numbers wraps each span reported by replace_number_runs in angle brackets, cutting it from
// the original text by [begin, end). A test can then see exactly which bytes were taken as one
// run.
std::string mark_numbers(const std::string& text) {
    return replace_number_runs(text, [&](ByteSpan s) { return "<" + text.substr(s.begin, s.end - s.begin) + ">"; });
}

// Each range prints as <first|second>. The dash between the two spans sits inside the replaced
// region, so "10-20" becomes "<10|20>" with no dash left over.
std::string mark_ranges(const std::string& text) {
    return replace_digit_ranges(text, [&](const DigitRange& r) {
        return "<" + text.substr(r.first.begin, r.first.end - r.first.begin) + "|" +
               text.substr(r.second.begin, r.second.end - r.second.begin) + ">";
    });
}

// A run counts only when neither neighbour is a word byte. "a10" and "x_12" stay whole, while
// "-5", "1.000" and "3,5" split at the punctuation into separate runs.
TEST(DigitRuns, NumbersBetweenWordBoundaries) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"12 and 345", "<12> and <345>"},
        {"a10 10a _7 7_ x_12", "a10 10a _7 7_ x_12"},  // letters, digits and "_" are word bytes
        {"-5, (7). 1.000 3,5", "-<5>, (<7>). <1>.<000> <3>,<5>"},
        {"ñ5 5é", "ñ<5> <5>é"},  // the bytes of a non-ASCII letter are not word bytes
        {"2024", "<2024>"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(mark_numbers(in), out) << in;
}

// Ranges are taken from the left and do not share a run. In "2-3-4" the "3" is used by the first
// range, so "-4" stays as text, and "2023-10-05" gives one range plus "-05". A dash next to a word
// byte, or a double dash, yields no range.
TEST(DigitRuns, RangesLeftmostWithoutOverlap) {
    const std::pair<const char*, const char*> cases[] = {
        {"dal 10-20 maggio", "dal <10|20> maggio"},
        {"2-3-4", "<2|3>-4"},
        {"1a-2-3", "1a-<2|3>"},
        {"10-20a 10- -20 10--20", "10-20a 10- -20 10--20"},
        {"2023-10-05", "<2023|10>-05"},
        {"1234567-5", "<1234567|5>"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(mark_ranges(in), out) << in;
}

// is_digit_token needs a non-empty, all-digit token and accepts leading zeros.
// is_digit_group_token needs digit runs joined by single dashes, with no dash at either end; a
// lone run also passes.
TEST(DigitRuns, WholeTokens) {
    const std::pair<const char*, bool> digits[] = {{"0", true}, {"0042", true}, {"", false}, {"1a", false}, {"-1", false}};
    for (const auto& [token, expected] : digits) EXPECT_EQ(is_digit_token(token), expected) << token;
    const std::pair<const char*, bool> groups[] = {{"10-20", true}, {"1-2-3", true}, {"12", true}, {"10-", false},
                                                   {"-10", false},  {"1--2", false}, {"", false},  {"1-a", false}};
    for (const auto& [token, expected] : groups) EXPECT_EQ(is_digit_group_token(token), expected) << token;
}

// The standard matcher recursed once per digit and overflowed the stack here.
TEST(DigitRuns, LongRunsScanWithoutRecursion) {
    // Two runs of 200000 digits joined by one dash should give exactly one range and two number
    // runs. The whole dashed token should still count as a digit group.
    const std::string run(200000, '7');
    const std::string text = "a " + run + "-" + run + " b";
    ASSERT_EQ(find_digit_ranges(text).size(), 1u);
    EXPECT_EQ(find_number_runs(text).size(), 2u);
    EXPECT_TRUE(is_digit_group_token(run + "-" + run));
}

}  // namespace
}  // namespace wexhollow_tts
