// The token classifiers' tokenizer: vocabulary lines, settings, pieces, the
// normalised text the spans point into, word groups, and its failures.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/error_text.hpp"
#include "wexhollow-tts/src/g2p/unicode_forms.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/g2p/subword_tokenizer.hpp"

namespace wexhollow_tts {
namespace {

using wexhollow::test::error_of;
using Spans = std::vector<std::pair<int32_t, int32_t>>;

// Encodes a UTF-32 string back to UTF-8 one code point at a time, so the normalised text and basic
// tokens can be compared with ordinary string literals.
std::string utf8(const std::u32string& text) {
    std::string out;
    for (const char32_t cp : text) utf8_append(out, cp);
    return out;
}

// Ids are line positions, so the four special tokens take 0 to 3 and listed tokens start at 4:
// vocab_of({"a", "##b"}) gives a=4 and ##b=5, which is why "ab" below encodes as 2, 4, 5, 3.
WordPieceVocab vocab_of(std::initializer_list<const char*> tokens) {
    std::string text = "[PAD]\n[UNK]\n[CLS]\n[SEP]\n";
    for (const char* t : tokens) text.append(t).append("\n");
    return read_wordpiece_vocab(text);
}

// An unset strip follows the lower-case choice in the cases below: lower with strip unset turns
// "Café" into "cafe", while lower with strip false keeps "café".
BasicTokenizerOptions basic_options(bool lower, std::optional<bool> strip = std::nullopt, bool chinese = true) {
    BasicTokenizerOptions o;
    o.do_lower_case = lower;
    o.strip_accents = strip;
    o.tokenize_chinese_chars = chinese;
    return o;
}

// The text is decoded from UTF-8 first, so every offset and span in these tests counts code
// points, not bytes.
WordPieceEncoding tokenize(std::string_view text, const WordPieceVocab& vocab, const BasicTokenizerOptions& o) {
    return wordpiece_tokenize(utf8_to_u32(text), vocab, o, "[UNK]", "[CLS]", "[SEP]", "Chinese WordPiece: ");
}

TEST(UnicodeForms, NormalFormsAndHanRanges) {
    EXPECT_EQ(nfc_normalize_text("e\u0301"), "\u00e9");
    // Half-width katakana survives NFC and is folded only by NFKC, where the voiced sound mark
    // joins the letter before it into one full-width code point.
    EXPECT_EQ(nfc_normalize_text("\uFF76"), "\uFF76");
    EXPECT_EQ(nfkc_normalize_text("\uFF76\uFF9E"), "\u30AC");
    // Input that is not valid UTF-8 comes back unchanged, even though its valid tail could
    // compose.
    EXPECT_EQ(nfc_normalize_text("\xff" "e\u0301"), "\xff" "e\u0301");
    // The length is passed explicitly so the NUL is part of the input, and it survives
    // normalisation.
    EXPECT_EQ(nfc_normalize_text(std::string("a\0b", 3)), std::string("a\0b", 3));
    // An encoded surrogate makes the try_ form return an empty optional.
    EXPECT_FALSE(try_nfd_normalize_text("\xED\xA0\x80"));
    EXPECT_EQ(try_nfd_normalize_text("\u00e9"), std::optional<std::string>("e\u0301"));

    // Each range is checked at its first value, its last value and just past it, e.g. 0x9FFF is
    // Han and 0xA000 is not; the iteration mark, hiragana and the block up to 0x33FF are not Han.
    const std::pair<uint32_t, bool> points[] = {
        {0x4E00, true},   {0x9FFF, true},   {0xA000, false},  {0x3400, true},   {0x4DBF, true},
        {0x4DC0, false},  {0x20000, true},  {0x2A6DF, true},  {0x2A6E0, false}, {0x2A700, true},
        {0x2CEAF, true},  {0x2CEB0, false}, {0xF900, true},   {0xFAFF, true},   {0x2F800, true},
        {0x2FA1F, true},  {0x2FA20, false}, {0x3005, false},  {0x3042, false},  {0x33FF, false},
    };
    for (const auto& [cp, han] : points) EXPECT_EQ(is_han_ideograph(cp), han) << std::hex << cp;
}

TEST(WordPieceTokenizer, VocabularyLines) {
    // An empty line still takes an id, so "" is 2, "c" is 3 and the map has four entries.
    const WordPieceVocab gap = read_wordpiece_vocab("a\nb\n\nc");
    EXPECT_EQ(gap.at(""), 2);
    EXPECT_EQ(gap.at("c"), 3);
    EXPECT_EQ(gap.size(), 4u);
    // One "\r" before the line end is dropped, so "b\r\r\n" leaves the token "b\r".
    const WordPieceVocab crlf = read_wordpiece_vocab("a\r\nb\r\r\n");
    EXPECT_EQ(crlf.at("a"), 0);
    EXPECT_EQ(crlf.at("b\r"), 1);
    // A token listed twice keeps its later line: x sits at 5 and at 9 and maps to 9.
    const WordPieceVocab twice = read_wordpiece_vocab("p0\np1\np2\np3\np4\nx\np6\np7\np8\nx\n");
    EXPECT_EQ(twice.at("x"), 9);
    // A final newline adds no empty token, and empty text gives an empty vocabulary.
    EXPECT_EQ(read_wordpiece_vocab("a\n").size(), 1u);
    EXPECT_TRUE(read_wordpiece_vocab("").empty());
}

TEST(WordPieceTokenizer, Settings) {
    const std::string tokens = R"("unk_token": "[UNK]", "cls_token": "[CLS]", "sep_token": "[SEP]")";
    // The second argument supplies do_lower_case when the JSON lacks it; tokenize_chinese_chars
    // then defaults to true and strip_accents to unset.
    const WordPieceSettings plain = parse_wordpiece_settings("{" + tokens + "}", true);
    EXPECT_TRUE(plain.options.do_lower_case);
    EXPECT_TRUE(plain.options.tokenize_chinese_chars);
    EXPECT_FALSE(plain.options.strip_accents.has_value());
    EXPECT_EQ(plain.unk_token, "[UNK]");
    EXPECT_FALSE(parse_wordpiece_settings("{" + tokens + "}", false).options.do_lower_case);
    const WordPieceSettings set = parse_wordpiece_settings(
        R"({"do_lower_case": false, "tokenize_chinese_chars": false, "strip_accents": true, )" + tokens + "}", true);
    EXPECT_FALSE(set.options.do_lower_case);
    EXPECT_FALSE(set.options.tokenize_chinese_chars);
    EXPECT_EQ(set.options.strip_accents, std::optional<bool>(true));
    // A JSON null for strip_accents reads as unset, not as false.
    EXPECT_FALSE(parse_wordpiece_settings(R"({"strip_accents": null, )" + tokens + "}", true).options.strip_accents);

    // Each of these throws a JSON library exception: not an object, not JSON, no unk_token, and
    // keys of the wrong type, so the special tokens have no default.
    const std::string faulty[] = {
        "[]", "not json", R"({"cls_token": "[CLS]", "sep_token": "[SEP]"})",
        R"({"do_lower_case": 1, )" + tokens + "}", R"({"strip_accents": "no", )" + tokens + "}",
        R"({"unk_token": 3, "cls_token": "[CLS]", "sep_token": "[SEP]"})",
    };
    for (const std::string& text : faulty)
        EXPECT_THROW(parse_wordpiece_settings(text, true), nlohmann::json::exception) << text;
}

TEST(WordPieceTokenizer, Pieces) {
    const WordPieceVocab both = vocab_of({"a", "##b", "x", "##x"});
    const WordPieceVocab only_a = vocab_of({"a"});
    // When part of a word matches no piece, the whole word becomes the single unknown token rather
    // than a partial split.
    EXPECT_EQ(wordpiece_split(U"ab", both, "[UNK]"), (std::vector<std::u32string>{U"a", U"##b"}));
    EXPECT_EQ(wordpiece_split(U"ab", only_a, "[UNK]"), (std::vector<std::u32string>{U"[UNK]"}));
    // A word of 100 characters is split; at 101 it becomes one [UNK] even though every piece
    // exists.
    EXPECT_EQ(wordpiece_split(std::u32string(100, U'x'), both, "[UNK]").size(), 100u);
    EXPECT_EQ(wordpiece_split(std::u32string(101, U'x'), both, "[UNK]"), (std::vector<std::u32string>{U"[UNK]"}));

    const WordPieceEncoding split = tokenize("ab", both, basic_options(true));
    // CLS and SEP get the empty span (0,0); each piece's span covers the characters it came from.
    EXPECT_EQ(split.input_ids, (std::vector<int64_t>{2, 4, 5, 3}));
    EXPECT_EQ(split.offsets, (Spans{{0, 0}, {0, 1}, {1, 2}, {0, 0}}));
    const WordPieceEncoding unknown = tokenize("ab", only_a, basic_options(true));
    EXPECT_EQ(unknown.input_ids, (std::vector<int64_t>{2, 1, 3}));
    // The unknown token spans the whole word it replaced, (0,2).
    EXPECT_EQ(unknown.offsets, (Spans{{0, 0}, {0, 2}, {0, 0}}));
}

TEST(WordPieceTokenizer, NormalisedTextAndSpans) {
    const WordPieceVocab vocab = vocab_of({"hello", "world", ",", "中", "文", "c", "##a", "##f", "##e", "##é"});
    struct Case {
        const char* text;
        BasicTokenizerOptions options;
        const char* normalized;
        std::vector<std::string> basic;
        Spans spans;  // of the tokens, cls and sep left out
    };
    const Case cases[] = {
        {"Hello, World", basic_options(true), "hello, world", {"hello", ",", "world"}, {{0, 5}, {5, 6}, {7, 12}}},
        {"Café", basic_options(false), "Café", {"Café"}, {{0, 4}}},
        {"Café", basic_options(true, false), "café", {"café"}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
        {"Café", basic_options(true), "cafe", {"cafe"}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
        {"Cafe\u0301", basic_options(false, true), "Cafe", {"Cafe"}, {{0, 4}}},
        {"中文", basic_options(true), " 中  文 ", {"中", "文"}, {{1, 2}, {4, 5}}},
        {"中文", basic_options(true, std::nullopt, false), "中文", {"中文"}, {{0, 2}}},
        {"a\tb\u3000c\u200Bd\x01", basic_options(false), "a b cd", {"a", "b", "cd"}, {{0, 1}, {2, 3}, {4, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const WordPieceEncoding encoding = tokenize(c.text, vocab, c.options);
        EXPECT_EQ(utf8(encoding.normalized_text), c.normalized);
        std::vector<std::string> basic;
        for (const std::u32string& token : basic_tokenize(utf8_to_u32(c.text), c.options)) basic.push_back(utf8(token));
        EXPECT_EQ(basic, c.basic);
        // Drops the first and last offsets, which belong to CLS and SEP.
        EXPECT_EQ(Spans(encoding.offsets.begin() + 1, encoding.offsets.end() - 1), c.spans);
    }
    // Normalising alone yields the same padded text as the encoding, so the byte lengths match.
    EXPECT_EQ(utf8(normalize_wordpiece_text(U"中文", basic_options(true))).size(), std::string(" 中  文 ").size());
}

TEST(WordPieceTokenizer, WordGroups) {
    // Vocabulary ids here: a=4, b=5, c=6, ","=7, "$"=8, "##b"=9.
    const WordPieceVocab vocab = vocab_of({"a", "b", "c", ",", "$", "##b"});
    struct Case {
        const char* text;
        std::vector<std::vector<int32_t>> groups;
    };
    // Groups hold positions in input_ids with CLS at 0; punctuation joins the word after it, so in
    // "a,b c" the "," at 2 and "b" at 3 form {2,3}, and ",a" is one group; blank text gives no
    // group.
    const Case cases[] = {
        {"a,b c", {{1}, {2, 3}, {4}}},
        {"ab c", {{1, 2}, {3}}},
        {",a", {{1, 2}}},
        {"a$b", {{1, 2, 3}}},  // $ splits the token but is a symbol, not punctuation
        {" \t ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokenize(c.text, vocab, basic_options(true)).word_groups, c.groups);
    }
    const WordPieceEncoding blank = tokenize(" \t ", vocab, basic_options(true));
    EXPECT_EQ(blank.input_ids, (std::vector<int64_t>{2, 3}));
}

TEST(WordPieceTokenizer, Failures) {
    // Special tokens are looked up with unordered_map::at, so a missing one surfaces with the
    // standard library's own message.
    const std::string missing_key = "invalid unordered_map<K, T> key";
    const auto run = [](const char* vocab_text, const char* text) {
        return error_of([&] {
            wordpiece_tokenize(utf8_to_u32(text), read_wordpiece_vocab(vocab_text), basic_options(true), "[UNK]",
                               "[CLS]", "[SEP]", "Japanese WordPiece: ");
        });
    };
    // Without [UNK], text whose words all match still encodes; only the unmatched word "z" needs
    // the lookup that fails.
    EXPECT_EQ(run("[CLS]\n[SEP]\na\n", "a"), "");
    EXPECT_EQ(run("[CLS]\n[SEP]\na\n", "a z"), missing_key);
    // Unlike [UNK], a missing [CLS] or [SEP] fails even when every word matches.
    EXPECT_EQ(run("[UNK]\n[SEP]\na\n", "a"), missing_key);
    EXPECT_EQ(run("[UNK]\n[CLS]\na\n", "a"), missing_key);
    // The lookup failure is std::out_of_range, so callers can catch it by type.
    EXPECT_THROW(wordpiece_tokenize(U"a", read_wordpiece_vocab("[UNK]\n"), basic_options(true), "[UNK]", "[CLS]",
                                    "[SEP]", "Japanese WordPiece: "),
                 std::out_of_range);
    // An encoded surrogate stops the whole text from being normalised, while
    // the word beside it is stripped of its accent on its own.
    EXPECT_EQ(run("[UNK]\n[CLS]\n[SEP]\n", "\xED\xA0\x80 Caf\u00e9"),
              "Japanese WordPiece: basic token alignment failed at offset 2");
}

}  // namespace
}  // namespace wexhollow_tts
