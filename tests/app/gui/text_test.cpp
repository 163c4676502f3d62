// Text conversion and the small text services of the launcher.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/text.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow::gui {
namespace {

TEST(Text, WidenAndNarrowRoundTripValidText) {
    // Each case must come back byte for byte after widen and then narrow. The cases run from the
    // empty string to characters of two, three and four bytes.
    for (std::string s : {"", "plain", "caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80 smile"})
        EXPECT_EQ(narrow(widen(s)), s);
    // A four-byte character lies above the 16-bit range, so widen must give two units (a surrogate
    // pair), not one.
    EXPECT_EQ(widen("\xf0\x9f\x98\x80"), std::u16string(u"\U0001F600"));
    EXPECT_EQ(widen("caf\xc3\xa9"), std::u16string(u"caf\u00e9"));
}

TEST(Text, InvalidInputGetsReplacementCharacters) {
    EXPECT_EQ(widen("a\xff" "b"), std::u16string(u"a\uFFFDb"));
    // A lead byte whose continuation is missing at the end of the input still yields exactly one
    // replacement character.
    EXPECT_EQ(widen("\xc3"), std::u16string(u"\uFFFD"));  // cut off
    // The expected three bytes are the UTF-8 form of U+FFFD, so narrow treats an unpaired high
    // surrogate the way widen treats a bad byte.
    EXPECT_EQ(narrow(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");  // lone surrogate
}

TEST(Text, LowerCaseTouchesAsciiOnly) {
    // Only the letters A to Z change. The bytes of the multibyte character pass through as they
    // are.
    EXPECT_EQ(to_lower("KingdomCome.EXE \xc3\x89"), "kingdomcome.exe \xc3\x89");
}

TEST(Text, TrimInPlace) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"a b", "a b"},
        {"  a  b \r\n", "a  b"},
        {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},  // no byte above 0x7F is white space
    };
    for (const auto& c : cases) EXPECT_EQ(trim_in_place(c.in), c.out);
}

TEST(Text, EnvironmentValueIsEmptyWhenUnsetOrEmpty) {
    ::setenv("WX_TEXT_SET", "v\xc3\xa9", 1);
    ::setenv("WX_TEXT_EMPTY", "", 1);
    ::unsetenv("WX_TEXT_UNSET");
    EXPECT_EQ(environment_value("WX_TEXT_SET"), "v\xc3\xa9");
    // A variable that is set but empty and one that is unset give the same result, so a caller
    // cannot tell them apart.
    EXPECT_EQ(environment_value("WX_TEXT_EMPTY"), "");
    EXPECT_EQ(environment_value("WX_TEXT_UNSET"), "");
    EXPECT_EQ(environment_value("wx_text_set"), "");  // names are case-sensitive
}

}  // namespace
}  // namespace wexhollow::gui
