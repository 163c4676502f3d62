// The UTF-8 helpers never fail: every malformed byte reads in one fixed way.
#include <gtest/gtest.h>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

TEST(Utf8Text, Decode) {
    struct Case {
        std::string text;
        size_t pos;
        uint32_t cp;
        size_t len;
    };
    // A malformed sequence reads as its lead byte alone, length 1, so decoding resumes at the next
    // byte: "\xC3" "A" gives 0xC3 and then 'A'; overlong, surrogate and past-range forms instead
    // decode from their bits at full length.
    const Case cases[] = {
        {"\xC3\xA9", 0, 0xE9, 2},              // é
        {"x\xC3", 1, 0xC3, 1},                 // lead byte cut off by the end
        {"\xC3" "A", 0, 0xC3, 1},              // missing continuation
        {"\xC3" "A", 1, 'A', 1},
        {"\xE2\x82\xAC", 0, 0x20AC, 3},        // €
        {"\xF0\x9F\x98\x80", 0, 0x1F600, 4},
        {"\xC0\x80", 0, 0, 2},                 // overlong: its bits
        {"\xED\xA0\x80", 0, 0xD800, 3},        // surrogate: its bits
        {"\xF4\x90\x80\x80", 0, 0x110000, 4},  // past U+10FFFF: its bits
        {"\x80", 0, 0x80, 1},                  // stray continuation
        {"\xF8\x88\x80\x80\x80", 0, 0xF8, 1},  // no such lead byte
        {"\xFF", 0, 0xFF, 1},
        {"\xE2\x82", 0, 0xE2, 1},              // three-byte form cut short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        uint32_t cp = 0;
        size_t len = 0;
        // Any position inside the text decodes successfully.
        ASSERT_TRUE(utf8_decode(c.text, c.pos, cp, len));
        EXPECT_EQ(cp, c.cp);
        EXPECT_EQ(len, c.len);
    }
    uint32_t cp = 7;
    size_t len = 9;
    // At or past the end the call returns false and leaves cp and len untouched, as the 7 and 9
    // show.
    EXPECT_FALSE(utf8_decode("ab", 2, cp, len));
    EXPECT_FALSE(utf8_decode("ab", 5, cp, len));
    EXPECT_EQ(cp, 7u);
    EXPECT_EQ(len, 9u);
}

TEST(Utf8Text, AppendAndWholeTexts) {
    // Surrogates are written as three bytes, but a value above U+10FFFF appends nothing.
    const std::pair<uint32_t, std::string> appends[] = {
        {'A', "A"}, {0xE9, "\xC3\xA9"}, {0x20AC, "\xE2\x82\xAC"}, {0xD800, "\xED\xA0\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"}, {0x110000, ""}};
    for (const auto& [cp, bytes] : appends) {
        std::string out = "x";
        utf8_append(out, cp);
        EXPECT_EQ(out, "x" + bytes) << cp;
    }
    // A byte that starts no valid sequence becomes the code point of the same value, so 0xE9 maps
    // to U+00E9.
    EXPECT_EQ(utf8_to_u32("\xE9"), std::u32string(1, 0xE9));
    EXPECT_EQ(utf8_to_u32("a\xC3\xA9\x80"), (std::u32string{'a', 0xE9, 0x80}));
    // utf8_chars keeps a malformed byte as itself, re-encodes an overlong pair in shortest form,
    // gives "" for a value past U+10FFFF, and splits a cut-short sequence into single bytes.
    EXPECT_EQ(utf8_chars("\xE9"), std::vector<std::string>{"\xE9"});  // the raw byte
    EXPECT_EQ(utf8_chars("\xC1\x81"), std::vector<std::string>{"A"});  // overlong, shortest form
    EXPECT_EQ(utf8_chars("\xF4\x90\x80\x80"), std::vector<std::string>{""});
    EXPECT_EQ(utf8_chars("a\xC3\xA9\xE2\x82"), (std::vector<std::string>{"a", "\xC3\xA9", "\xE2", "\x82"}));
    // Both take byte positions; codepoint_before steps back over continuation bytes and gives
    // nullopt at position 0 or past the end.
    EXPECT_EQ(codepoint_at("a\xC3\xA9", 1), 0xE9u);
    EXPECT_EQ(codepoint_at("a", 1), std::nullopt);
    EXPECT_EQ(codepoint_before("a\xC3\xA9", 3), 0xE9u);
    EXPECT_EQ(codepoint_before("a\xC3\xA9", 0), std::nullopt);
    EXPECT_EQ(codepoint_before("a", 2), std::nullopt);
    EXPECT_EQ(codepoint_before("\x80\x80", 2), 0x80u);  // steps back to position 0 at most
}

TEST(Utf8Text, WordCodepointsAndSpans) {
    // Latin, Cyrillic, kana and Hangul letters, '_' and « count as word code points; ×, ÷, ©,
    // Greek, Arabic, Latin Extended Additional and emoji do not.
    for (uint32_t cp : {uint32_t('_'), 0xABu, 0xE9u, 0x416u, 0x3042u, 0xAC00u}) EXPECT_TRUE(is_word_codepoint(cp)) << cp;
    for (uint32_t cp : {uint32_t('-'), 0xD7u, 0xF7u, 0xA9u, 0x391u, 0x627u, 0x1E00u, 0x1F600u})
        EXPECT_FALSE(is_word_codepoint(cp)) << cp;
    struct Span {
        std::string text;
        size_t begin, end;
        bool whole;
    };
    // A span is whole when its neighbours are not word code points: "é12" fails because é before
    // position 2 is a letter, while "(12)" passes.
    const Span spans[] = {{"x12", 1, 3, false}, {"12a", 0, 2, false}, {"a 12 b", 2, 4, true},
                          {"12", 0, 2, true},   {"\xC3\xA9" "12", 2, 4, false}, {"(12)", 1, 3, true}};
    for (const Span& s : spans) EXPECT_EQ(is_whole_word_span(s.text, s.begin, s.end), s.whole) << s.text;

    using P = std::pair<int32_t, int32_t>;
    // Indices are characters; with no match at or after the start, as with start 5, the first
    // match is returned, and a negative start also yields the first.
    EXPECT_EQ(find_char_span("abcabc", "bc", 0), P(1, 3));
    EXPECT_EQ(find_char_span("abcabc", "bc", 2), P(4, 6));
    EXPECT_EQ(find_char_span("abcabc", "bc", 5), P(1, 3));
    EXPECT_EQ(find_char_span("abcabc", "bc", -4), P(1, 3));
    EXPECT_EQ(find_char_span("h\xC3\xA9llo", "ll", 0), P(2, 4));  // characters, not bytes
    // An empty needle or one longer than the text gives nullopt.
    EXPECT_EQ(find_char_span("abc", "", 0), std::nullopt);
    EXPECT_EQ(find_char_span("ab", "abc", 0), std::nullopt);
}

TEST(Utf8Text, DialectIdsAndTrimming) {
    // Trims ASCII whitespace, lowercases and turns underscores into hyphens.
    EXPECT_EQ(normalize_dialect_id("  EN_us\t"), "en-us");
    EXPECT_EQ(normalize_dialect_id("es_ES_distincion"), "es-es-distincion");
    EXPECT_EQ(normalize_dialect_id("pt_BR"), "pt-br");
    EXPECT_EQ(normalize_dialect_id("   "), "");
    // Ids are compared by their normalised form, but the first spelling is kept as given and ids
    // that normalise to "" are dropped.
    EXPECT_EQ(unique_dialect_ids({"en_us", "en-US", " EN-us ", "", "en_gb"}),
              (std::vector<std::string>{"en_us", "en_gb"}));
    EXPECT_EQ(trim_ascii_whitespace("\t a b \n"), "a b");
    EXPECT_EQ(trim_ascii_whitespace("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // no-break spaces stay
    // Carriage return, vertical tab and form feed are trimmed too.
    EXPECT_EQ(trim_ascii_whitespace(" \r\v\f "), "");
}

}  // namespace
}  // namespace wexhollow_tts
