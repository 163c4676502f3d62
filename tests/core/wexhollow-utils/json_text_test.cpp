// JSON strings as the C interface writes them: every control byte escaped,
// UTF-8 kept, ill-formed bytes replaced so that strict readers accept them.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "wexhollow-utils/json_text.hpp"

namespace wexhollow {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(JsonText, EveryControlByte) {
    const std::map<int, std::string> named = {{0x08, "\\b"}, {0x09, "\\t"}, {0x0A, "\\n"}, {0x0C, "\\f"}, {0x0D, "\\r"}};
    for (int c = 0; c < 0x20; ++c) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\u%04x", c);
        const std::string expected = named.count(c) ? named.at(c) : hex;
        const std::string byte(1, static_cast<char>(c));
        EXPECT_EQ(json_quote(byte), "\"" + expected + "\"") << "byte " << c;
        EXPECT_EQ(nlohmann::json::parse(json_quote(byte)).get<std::string>(), byte);
    }
    EXPECT_EQ(json_quote(std::string("\x0B\x1F", 2)), "\"\\u000b\\u001f\"");
}

TEST(JsonText, QuotesBackslashAndUtf8) {
    EXPECT_EQ(json_quote(std::string("A\"\\\x01\xC3\xA9")), "\"A\\\"\\\\\\u0001\xC3\xA9\"");
    EXPECT_EQ(json_quote(""), "\"\"");
    EXPECT_EQ(json_quote("a/b\x7F"), "\"a/b\x7F\"");
    const std::string wide = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF";
    EXPECT_EQ(json_quote(wide), "\"" + wide + "\"");
}

TEST(JsonText, IllFormedUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string input;
        std::string expected;  // between the quotes
    };
    const auto r = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += kFffd;
        return s;
    };
    const Case cases[] = {
        {"\xC0\x80", r(2)},               // overlong NUL
        {"\xED\xA0\x80", r(3)},           // a surrogate
        {"\xE0\x80\x80", r(3)},           // overlong three bytes
        {"\xF0\x80\x80\x80", r(4)},       // overlong four bytes
        {"\xF4\x90\x80\x80", r(4)},       // past U+10FFFF
        {"\xF5\x80", r(2)},               // no such lead
        {"\x80", r(1)},                   // a lone continuation
        {"\xFF", r(1)},
        {"\xC3", r(1)},                   // cut at the end
        {"\xE2\x82", r(1)},               // one subpart, one replacement
        {"\xE2\x82" "A", r(1) + "A"},
        {"\xF0\x9F\x98" "x\"", r(1) + "x\\\""},
        {"a\xC3\xA9\xC3" "b", "a\xC3\xA9" + r(1) + "b"},
    };
    for (const auto& c : cases) {
        const std::string quoted = json_quote(c.input);
        EXPECT_EQ(quoted, "\"" + c.expected + "\"");
        EXPECT_NO_THROW(nlohmann::json::parse(quoted)) << quoted;
    }
}

TEST(JsonText, StringArrays) {
    EXPECT_EQ(json_string_array({}), "[]");
    EXPECT_EQ(json_string_array({"q4", "q8"}), "[\"q4\",\"q8\"]");
    EXPECT_EQ(json_string_array({"a\"b"}), "[\"a\\\"b\"]");
}

}  // namespace
}  // namespace wexhollow
