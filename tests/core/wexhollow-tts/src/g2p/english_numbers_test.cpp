// English numbers in IPA.
#include <gtest/gtest.h>

#include "wexhollow-tts/src/g2p/english_numbers.hpp"

namespace wexhollow_tts {
namespace {

TEST(EnglishNumbers, Readings) {
    // twenty_nines is the digit-by-digit reading of twenty nines: the first "ˈnaɪn", then nineteen
    // more, each after the separator "ˌ".
    const std::string twenty_nines = "ˈnaɪn" + [] {
        std::string s;
        for (int i = 0; i < 19; ++i) s += "ˌˈnaɪn";
        return s;
    }();
    // Whole numbers up to 999999999999999 read as cardinals with scale words. A decimal point
    // switches the part after it to digit by digit. A leading zero makes the whole token read
    // digit by digit. "_" and "," only separate groups, so "1,5" reads as fifteen.
    // 1000000000000000 is past the cardinal range and falls back to digits.
    const std::pair<std::string, std::string> cases[] = {
        {"0", "ˈzɪroʊ"},
        {"12", "twˈɛlv"},
        {"21", "twˈɛntiˌwˈʌn"},
        {"100", "wˈʌnˌhˈʌndɹɪd"},
        {"121", "wˈʌnˌhˈʌndɹɪdˌtwˈɛntiˌwˈʌn"},
        {"1,001", "wˈʌnˌθˈaʊzəndˌwˈʌn"},
        {"1000001", "wˈʌnˌmˈɪljənˌwˈʌn"},
        {"2000000", "tˈuˌmˈɪljən"},
        {"2025", "tˈuˌθˈaʊzəndˌtwˈɛntiˌfˈaɪv"},
        {"3.14", "θɹˈiˌˈpɔɪntˌˈwʌnˌˈfɔɹ"},
        {"0.5", "ˈzɪroʊˌˈpɔɪntˌˈfaɪv"},
        {"10.05", "tˈɛnˌˈpɔɪntˌˈzɪroʊˌˈfaɪv"},
        {"007", "ˈzɪroʊˌˈzɪroʊˌˈsɛvən"},
        {"0000", "ˈzɪroʊˌˈzɪroʊˌˈzɪroʊˌˈzɪroʊ"},
        {"1_000", "wˈʌnˌθˈaʊzənd"},
        {"1,0,0,0", "wˈʌnˌθˈaʊzənd"},
        {"1,5", "fˈɪftin"},  // a comma is no decimal mark
        {"999999999999999",
         "nˈaɪnˌhˈʌndɹɪdˌnˈaɪntiˌnˈaɪnˌtɹˈɪljənˌnˈaɪnˌhˈʌndɹɪdˌnˈaɪntiˌnˈaɪnˌbˈɪljənˌnˈaɪnˌhˈʌndɹɪdˌnˈaɪntiˌnˈaɪnˌmˈɪljən"
         "ˌnˈaɪnˌhˈʌndɹɪdˌnˈaɪntiˌnˈaɪnˌθˈaʊzəndˌnˈaɪnˌhˈʌndɹɪdˌnˈaɪntiˌnˈaɪn"},
        {"1000000000000000", "ˈwʌnˌˈzɪroʊˌˈzɪroʊˌˈzɪroʊˌˈzɪroʊˌˈzɪroʊˌˈzɪroʊˌˈzɪroʊˌˈzɪroʊˌˈzɪroʊˌˈzɪroʊˌˈzɪroʊ"
                             "ˌˈzɪroʊˌˈzɪroʊˌˈzɪroʊˌˈzɪroʊ"},
        // Past the signed 64-bit range: digit by digit, never an error.
        {"99999999999999999999", twenty_nines},
        {"099999999999999999999", "ˈzɪroʊˌ" + twenty_nines},
        {"99999999999999999999.5", twenty_nines + "ˌˈpɔɪntˌˈfaɪv"},
    };
    // Each token is compared with its expected IPA, and the token is printed when a case fails.
    for (const auto& [token, ipa] : cases) EXPECT_EQ(english_number_to_ipa(token), ipa) << token;
    // Tokens with two points, letters, a sign, a point at either end, an exponent or no digit at
    // all give nullopt rather than a reading.
    for (const char* token : {"1.2.3", "12a", "a12", "1.", ".5", "1-2", "", ",", "1e5"})
        EXPECT_EQ(english_number_to_ipa(token), std::nullopt) << token;
}

TEST(EnglishNumbers, Parts) {
    // english_cardinal_ipa covers 0 up to but not including 10^15. A negative value or 10^15
    // itself gives nullopt.
    EXPECT_EQ(english_cardinal_ipa(-1), std::nullopt);
    EXPECT_EQ(english_cardinal_ipa(1'000'000'000'000'000), std::nullopt);
    EXPECT_EQ(english_cardinal_ipa(1'000'000'000'000), "wˈʌnˌtɹˈɪljən");
    EXPECT_EQ(english_below_1000_ipa(305), "θɹˈiˌhˈʌndɹɪdˌfˈaɪv");
    EXPECT_EQ(english_below_100_ipa(90), "nˈaɪnti");
    // Non-digit bytes are skipped, so "4x2" reads four then two, and "" gives "".
    EXPECT_EQ(english_digit_by_digit_ipa("4x2"), "ˈfɔɹˌˈtu");
    EXPECT_EQ(english_digit_by_digit_ipa(""), "");
}

}  // namespace
}  // namespace wexhollow_tts
