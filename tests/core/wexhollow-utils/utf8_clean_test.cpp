// The shared UTF-8 reading: maximal ill-formed subparts become one U+FFFD
// each, and a cut never splits a character.
#include <gtest/gtest.h>

#include <string>

#include "wexhollow-utils/utf8_clean.hpp"

namespace wexhollow {
namespace {

const std::string R = "\xEF\xBF\xBD";

TEST(Utf8Clean, MaximalSubpartsBecomeOneReplacementEach) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"J\xC3\xA1n \xE2\x82\xAC \xF0\x9F\x8D\xBA", "J\xC3\xA1n \xE2\x82\xAC \xF0\x9F\x8D\xBA"},
        {"a\xFF" "b", "a" + R + "b"},
        {"\xC0\xAF", R + R},                  // overlong lead
        {"\xE0\x80\xAF", R + R + R},          // overlong three-byte form
        {"\xED\xA0\x80", R + R + R},          // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
        {"\xE2\x82", R},                      // cut off: one subpart
        {"\xF0\x9F\x8D" "x", R + "x"},
        {"\xE2\x82\xE2\x82\xAC", R + "\xE2\x82\xAC"},
        {"\x80\x80", R + R},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_utf8(c.in), c.out) << c.in;
}

TEST(Utf8Clean, PrefixEndsBetweenCharacters) {
    const std::string euro = "\xE2\x82\xAC";
    EXPECT_EQ(utf8_prefix("abcdef", 4), "abcd");
    EXPECT_EQ(utf8_prefix("ab" + euro, 4), "ab");
    EXPECT_EQ(utf8_prefix("ab" + euro, 5), "ab" + euro);
    EXPECT_EQ(utf8_prefix("a\xFF\xFF", 2), "a\xFF");  // a bad byte is a unit of its own
    EXPECT_EQ(utf8_prefix("", 3), "");
}

}  // namespace
}  // namespace wexhollow
