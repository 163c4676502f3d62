// tokenizer.bin loading and its refusals, and the worked examples of the
// three encodings and of decoding, over files the tests write.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bin-tokenizer/bin_tokenizer.hpp"
#include "support/process.hpp"
#include "support/stderr_capture.hpp"

namespace wexhollow {
namespace {

using test::stderr_of;

const std::string M = "\xE2\x96\x81";  // the word marker
constexpr const char* kMarker = "\xE2\x96\x81";
using Enc = TokenizerEncoding;

// Writes v as four little-endian bytes, lowest byte first: 0x01020304 becomes 04 03 02 01.
std::string u32(uint32_t v) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xff);
    return out;
}

// A length under 128 is one byte. Otherwise two: 128 plus the length mod 128, then the length
// divided by 128. For 261 that is 0x85 (128 + 5) and 0x02 (2 × 128 = 256).
std::string record(const std::string& token) {
    if (token.size() < 128) return std::string(1, static_cast<char>(token.size())) + token;
    return std::string{static_cast<char>(128 + token.size() % 128), static_cast<char>(token.size() / 128)} + token;
}

std::string records(const std::vector<std::string>& tokens) {
    std::string out;
    for (const auto& t : tokens) out += record(t);
    return out;
}

// Builds the 16-byte header: the 6-byte magic, version, encoding, token count, and the unknown id
// as a 32-bit two's-complement value.
std::string header(uint8_t version, uint8_t encoding, uint32_t count, int32_t unknown) {
    return std::string("\xFF\xFF" "BTOK", 6) + static_cast<char>(version) + static_cast<char>(encoding) + u32(count) +
           u32(static_cast<uint32_t>(unknown));
}

// Each float is copied bit for bit into a little-endian u32, giving four bytes per score after the
// token records.
std::string scores_of(const std::vector<float>& scores) {
    std::string out;
    for (float s : scores) {
        uint32_t bits;
        std::memcpy(&bits, &s, 4);
        out += u32(bits);
    }
    return out;
}

// The count comes from the token list, so a header that disagrees with its records has to be built
// by hand.
std::string with_header(Enc encoding, const std::vector<std::string>& tokens, int32_t unknown = -1,
                        const std::vector<float>& scores = {}) {
    return header(1, static_cast<uint8_t>(encoding), static_cast<uint32_t>(tokens.size()), unknown) +
           records(tokens) + scores_of(scores);
}

// Written as tokenizer.bin and loaded from the path.
class TokenizerFile {
public:
    // Writes the bytes to a temporary tokenizer.bin and loads it by path, so these tests go
    // through the file loader; errors then name the path.
    TokenizerFile(const std::string& bytes, Enc default_encoding) {
        test::write_file(path(), bytes);
        tokenizer = std::make_unique<BinTokenizer>(path(), kMarker, default_encoding);
    }
    std::string path() const { return (dir_ / "tokenizer.bin").string(); }
    const BinTokenizer& operator*() const { return *tokenizer; }
    const BinTokenizer* operator->() const { return tokenizer.get(); }

private:
    // Declared before `tokenizer`, so the folder outlives the loaded tokenizer.
    test::TempDir dir_;
    std::unique_ptr<BinTokenizer> tokenizer;
};

struct Failure {
    // This default shows up in a failed comparison when the call did not throw.
    std::string what = "(no error)";
    std::string err;  // what the call wrote to standard error
};

// Only std::runtime_error is caught. A std::out_of_range escapes, which is why decoding with bad
// ids uses EXPECT_THROW instead.
Failure failure_of(const std::function<void()>& call) {
    Failure f;
    f.err = stderr_of([&] {
        try {
            call();
        } catch (const std::runtime_error& e) {
            f.what = e.what();
        }
    });
    return f;
}

std::string token_error_of(const std::function<void()>& call) { return failure_of(call).what; }

// Errors from the in-memory constructor end in "in tokenizer data" instead of a file path.
BinTokenizer from_buffer(const std::string& bytes, Enc default_encoding = Enc::LongestMatch) {
    return BinTokenizer(bytes.data(), bytes.size(), kMarker, default_encoding);
}

// ---- loading

TEST(TokenizerLoading, HeaderlessTokenList) {
    // Three records with lengths 1, 1 and 2 and no header: the encoding is the default, and there
    // is no unknown id (-1).
    const BinTokenizer t = from_buffer(std::string("\x01" "a\x01" "b\x02" "ab", 7));
    EXPECT_EQ(t.tokens(), (std::vector<std::string>{"a", "b", "ab"}));
    EXPECT_EQ(t.encoding(), Enc::LongestMatch);
    EXPECT_EQ(t.unknown_id(), -1);
}

TEST(TokenizerLoading, RecordLengths) {
    const std::string long_token(261, 'x');
    // A zero length is an empty token, in the one-byte form (0x00) and the two-byte form (0x80
    // 0x00). 0x85 0x02 announces the 261-byte token.
    const std::string data = std::string("\x00\x01" "a", 3) + "\x85\x02" + long_token + std::string("\x80\x00", 2) +
                             "\x01" "b";
    const BinTokenizer t = from_buffer(data);
    EXPECT_EQ(t.tokens(), (std::vector<std::string>{"", "a", long_token, "", "b"}));
}

TEST(TokenizerLoading, HeaderFiles) {
    struct Case {
        const char* what;
        std::string bytes;
        Enc default_encoding;
        Enc encoding;
        size_t tokens;
        int32_t unknown;
    };
    // The header's encoding overrides the default, and bytes after the last record or score are
    // not read.
    const Case cases[] = {
        {"ends right after the last token", with_header(Enc::LongestMatch, {"a", "b"}, 1), Enc::BytePair,
         Enc::LongestMatch, 2, 1},
        {"bytes after the tokens are ignored", with_header(Enc::LongestMatch, {"a"}) + "junk", Enc::LongestMatch,
         Enc::LongestMatch, 1, -1},
        {"bytes after the scores are ignored", with_header(Enc::Unigram, {"a"}, 0, {-1.0f}) + "junk",
         Enc::LongestMatch, Enc::Unigram, 1, 0},
        {"scores present but not read for longest match",
         with_header(Enc::LongestMatch, {"a"}, -1, {1.0f}), Enc::Unigram, Enc::LongestMatch, 1, -1},
    };
    for (const auto& c : cases) {
        const TokenizerFile t(c.bytes, c.default_encoding);
        EXPECT_EQ(t->encoding(), c.encoding) << c.what;
        EXPECT_EQ(t->tokens().size(), c.tokens) << c.what;
        EXPECT_EQ(t->unknown_id(), c.unknown) << c.what;
    }
}

TEST(TokenizerLoading, Refusals) {
    struct Case {
        std::string bytes;
        Enc default_encoding;
        const char* message;
    };
    // At 15 bytes this is one short of a header, so it is read as headerless records: 0xFF 0xFF
    // means 127 + 255 × 128 = 32767 bytes starting at offset 2.
    const std::string fifteen = std::string("\xFF\xFF" "BTOK", 6) + std::string(9, '\x01');
    // Cut by one byte below, so the last score is incomplete.
    const std::string short_scores = with_header(Enc::Unigram, {"a", "b"}, -1, {1.0f, 2.0f});
    const Case cases[] = {
        {fifteen, Enc::LongestMatch,
         "Truncated tokenizer data: token of 32767 bytes at offset 2 exceeds input size 15 in tokenizer data"},
        {header(1, 0, 3, -1) + records({"a", "b"}), Enc::LongestMatch,
         "Truncated tokenizer data: header promises 3 tokens, found 2 in tokenizer data"},
        {header(2, 0, 1, -1) + records({"a"}), Enc::LongestMatch,
         "Unsupported tokenizer format version 2 in tokenizer data"},
        {header(1, 3, 1, -1) + records({"a"}), Enc::LongestMatch, "Unknown tokenizer encoding 3 in tokenizer data"},
        {header(1, 0, 0, -1) + records({"a"}), Enc::LongestMatch, "No tokens found in tokenizer data"},
        {std::string("\x01" "a\x85", 3), Enc::LongestMatch,
         "Truncated tokenizer data: missing length byte at offset 3 in tokenizer data"},
        {std::string("\x01" "a\x05" "bc", 5), Enc::LongestMatch,
         "Truncated tokenizer data: token of 5 bytes at offset 3 exceeds input size 5 in tokenizer data"},
        {short_scores.substr(0, short_scores.size() - 1), Enc::LongestMatch,
         "Truncated tokenizer data: missing scores in tokenizer data"},
        {records({"a", "b"}), Enc::Unigram,
         "Unigram encoding needs a score per token, which only a tokenizer.bin with a header carries"},
        // Found by fuzzing: one empty token, its score and junk after it.
        {header(1, 2, 1, 8192) + std::string("\x00\x00\x01", 3) + std::string(125, '\xFF'), Enc::LongestMatch,
         "Unknown-token id 8192 is not one of the 1 tokens in tokenizer data"},
        {header(1, 0, 2, 2) + records({"a", "b"}), Enc::LongestMatch,
         "Unknown-token id 2 is not one of the 2 tokens in tokenizer data"},
        {header(1, 0, 2, -2) + records({"a", "b"}), Enc::LongestMatch,
         "Unknown-token id -2 is not one of the 2 tokens in tokenizer data"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(token_error_of([&] { from_buffer(c.bytes, c.default_encoding); }), c.message);
    // A null pointer and a zero size are refused with the same message.
    EXPECT_EQ(token_error_of([] { BinTokenizer(nullptr, 4, kMarker, Enc::LongestMatch); }),
              "Tokenizer data is nullptr or empty");
    EXPECT_EQ(token_error_of([] { BinTokenizer("x", 0, kMarker, Enc::LongestMatch); }), "Tokenizer data is nullptr or empty");
}

TEST(TokenizerLoading, FileRefusals) {
    test::TempDir dir;
    const std::string missing = (dir / "missing.bin").string();
    EXPECT_EQ(token_error_of([&] { BinTokenizer(missing, kMarker, Enc::LongestMatch); }),
              "Failed to open tokenizer file at " + missing);

    const std::string empty = (dir / "empty.bin").string();
    test::write_file(empty, "");
    EXPECT_EQ(token_error_of([&] { BinTokenizer(empty, kMarker, Enc::LongestMatch); }), "No tokens found in " + empty);

    // A read that fails (here: a folder) is an error, not the end of the data.
    const std::string folder = dir.path().string();
    const Failure f = failure_of([&] { BinTokenizer(folder, kMarker, Enc::LongestMatch); });
    EXPECT_EQ(f.what, "Failed to read tokenizer file at " + folder);
    EXPECT_EQ(f.err, f.what + ": Is a directory\n");
}

// One single-byte token for every byte value 0 to 255, in order.
std::vector<std::string> byte_block() {
    std::vector<std::string> bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(std::string(1, static_cast<char>(b)));
    return bytes;
}

TEST(TokenizerLoading, BytePairNeedsAByteBlock) {
    // Ids 0–2 are specials, 3–258 the byte block (byte b at 3 + b), and 259–299 the 41 merge
    // tokens. The duplicate makes "t271" appear twice, so the index holds 40 names and specials
    // stay out of it.
    std::vector<std::string> tokens{"<unk>", "<s>", "</s>"};
    for (const auto& b : byte_block()) tokens.push_back(b);
    for (int i = 259; i < 300; ++i) tokens.push_back("t" + std::to_string(i));
    tokens[270] = tokens[271];  // a duplicate keeps the lower id
    {
        const TokenizerFile t(with_header(Enc::BytePair, tokens), Enc::LongestMatch);
        EXPECT_EQ(t->encoding(), Enc::BytePair);
        EXPECT_EQ(t->byte_block_start(), 3);
        EXPECT_EQ(t->merge_ids().size(), 40u);
        EXPECT_EQ(t->merge_ids().at("t259"), 259);
        EXPECT_EQ(t->merge_ids().at("t271"), 270);
        EXPECT_EQ(t->merge_ids().count("<s>"), 0u);
    }
    tokens[68] = "B";  // 3 + 65 should hold the byte 41
    std::unique_ptr<TokenizerFile> t;
    // Breaking one byte slot makes byte-pair setup fall back to longest match and report where it
    // failed on standard error.
    const std::string err = stderr_of([&] { t = std::make_unique<TokenizerFile>(with_header(Enc::BytePair, tokens), Enc::LongestMatch); });
    EXPECT_EQ((*t)->encoding(), Enc::LongestMatch);
    EXPECT_EQ((*t)->byte_block_start(), -1);
    EXPECT_NE(err.find(":bin_tokenizer.cpp:"), std::string::npos) << err;
    EXPECT_NE(err.find(":build_merge_index(): No byte fallback block in this vocabulary, so it cannot be byte-pair "
                       "encoded; falling back to longest-match encoding.\n"),
              std::string::npos)
        << err;
    // A headerless file: the streaming model's default is byte pair, Gemma's longest match.
    std::string headerless;
    for (const auto& tok : tokens) headerless += record(tok);
    // The broken block makes a headerless file with a byte-pair default fall back too; the warning
    // is captured so it stays out of the test output.
    stderr_of([&] { EXPECT_EQ(from_buffer(headerless, Enc::BytePair).encoding(), Enc::LongestMatch); });
}

TEST(TokenizerLoading, UnigramIndex) {
    // Byte pieces take the form "<0x" plus two hex digits, in either case, plus ">". They count as
    // one byte, and here their scores leave the minimum at 0 rather than -4.
    const TokenizerFile bytes_only(with_header(Enc::Unigram, {"<0x41>", "<0xfF>"}, -1, {-3.0f, -4.0f}),
                                   Enc::LongestMatch);
    EXPECT_EQ(bytes_only->min_score(), 0.0f);
    EXPECT_EQ(bytes_only->max_piece_bytes(), 1u);
    const TokenizerFile t(with_header(Enc::Unigram, {"<unk>", "abc", "<0X41>", "x"}, 0, {0.0f, -2.5f, -1.0f, -7.0f}),
                          Enc::LongestMatch);
    EXPECT_EQ(t->min_score(), -7.0f);
    EXPECT_EQ(t->max_piece_bytes(), 6u);  // "<0X41>" is no byte piece: the "x" must be lower case
    EXPECT_EQ(t->unknown_id(), 0);
}

// ---- encoding and decoding: the worked examples

const std::vector<std::string> kLongestMatch{"a", "b", "ab", M, M + "ab"};

TEST(TokenizerEncoding, LongestMatch) {
    const TokenizerFile t(records(kLongestMatch), Enc::LongestMatch);
    struct Case {
        const char* text;
        std::vector<int32_t> ids;
    };
    // Worked cases: a space becomes the marker, so "ab b" gives "ab", marker, "b" (2, 3, 1)
    // because marker + "b" is no token. "ab ab" ends in marker + "ab" (4). No marker is added at
    // the start.
    for (const Case& c : {Case{"ab b", {2, 3, 1}}, {"ab ab", {2, 4}}, {"abab", {2, 2}}, {"", {}}})
        EXPECT_EQ(t->encode(c.text), c.ids) << c.text;
    EXPECT_EQ(t->encode_int64("ab ab"), (std::vector<int64_t>{2, 4}));
    const Failure f = failure_of([&] { t->encode("ac"); });
    // The message lists the unmatched bytes as text, then each in hex followed by ", ", and is
    // also written to standard error.
    EXPECT_EQ(f.what, "No match found for remaining bytes c (0x63, )");
    EXPECT_EQ(f.err, "No match found for remaining bytes c (0x63, )\n");
    EXPECT_EQ(token_error_of([&] { t->encode("a\xC3\xA9"); }), "No match found for remaining bytes \xC3\xA9 (0xC3, 0xA9, )");
}

// Ids: 0–2 specials, 3–258 bytes (byte b at 3 + b), 259 "ab", 260 "bc", 261 "abc", 262 the marker,
// 263 marker + "ab".
std::vector<std::string> byte_pair_vocabulary() {
    std::vector<std::string> tokens{"<unk>", "<s>", "</s>"};
    for (const auto& b : byte_block()) tokens.push_back(b);
    for (const std::string& t : {std::string("ab"), std::string("bc"), std::string("abc"), M, M + "ab"})
        tokens.push_back(t);
    return tokens;
}

TEST(TokenizerEncoding, BytePair) {
    const TokenizerFile t(records(byte_pair_vocabulary()), Enc::BytePair);
    ASSERT_EQ(t->encoding(), Enc::BytePair);
    struct Case {
        const char* text;
        std::vector<int32_t> ids;
    };
    // "ca" has no merge, so it becomes bytes: 99 + 3 = 102 and 97 + 3 = 100. The two bytes of
    // "\xC3\xA9" become 195 + 3 = 198 and 169 + 3 = 172. "abc" merges into 261.
    const Case cases[] = {
        {"abc", {261}}, {"abab", {259, 259}}, {"ca", {102, 100}}, {"\xC3\xA9", {198, 172}}, {"ab ab", {259, 263}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(t->encode(c.text), c.ids) << c.text;
    const std::vector<int32_t> ids{1, 263, 35, 263};
    // With skipping, `<s>` is dropped and the first piece loses its leading space. 35 is byte 32,
    // a space, then 263 adds " ab", giving two spaces.
    EXPECT_EQ(t->decode(ids, true), "ab  ab");
    EXPECT_EQ(t->decode(std::vector<int64_t>{1, 263, 35, 263}, true), "ab  ab");
    // With `<s>` kept as text, the space of the following piece stays.
    EXPECT_EQ(t->decode(ids, false), "<s> ab  ab");
    EXPECT_EQ(t->decode(t->encode("\xC3\xA9 ca"), true), "\xC3\xA9 ca");
    EXPECT_EQ(t->decode(std::vector<int32_t>{}, true), "");
}

struct UnigramVocabulary {
    // Ids: 0 unk, 1 marker, 2 marker + "a", 3 "b", 4 marker + "ab", 5 a byte piece, 6 "c".
    std::vector<std::string> tokens{"<unk>", M, M + "a", "b", M + "ab", "<0x63>", "c"};
    std::vector<float> scores{0.0f, -2.0f, -1.0f, -1.0f, -3.0f, 0.0f, -5.0f};
    int32_t unknown = 0;
    void remove(const std::string& token) {
        for (auto& t : tokens)
            if (t == token) t = "";  // an empty token keeps the ids of the others
    }
    std::string bytes() const { return with_header(Enc::Unigram, tokens, unknown, scores); }
};

TEST(TokenizerEncoding, Unigram) {
    struct Case {
        const char* what;
        std::function<void(UnigramVocabulary&)> change;
        const char* text;
        std::vector<int32_t> ids;
    };
    // "ab" is read as marker + "ab": ids 2 and 3 total -2, beating -3 for id 4. With id 4 at -2
    // the tie goes to {4}. Removing "c" lets byte piece 5 stand in for it, and removing that too
    // leaves the unknown id 0.
    const Case cases[] = {
        {"lower sum wins", {}, "ab", {2, 3}},
        {"a tie keeps the longer last piece", [](UnigramVocabulary& v) { v.scores[4] = -2.0f; }, "ab", {4}},
        {"words at spaces", {}, "a b", {2, 1, 3}},
        {"two spaces", {}, "a  b", {2, 1, 1, 3}},
        {"a piece of its own", {}, "ac", {2, 6}},
        {"a byte piece", [](UnigramVocabulary& v) { v.remove("c"); }, "ac", {2, 5}},
        {"the unknown id", [](UnigramVocabulary& v) {
             v.remove("c");
             v.remove("<0x63>");
         }, "ac", {2, 0}},
        {"nothing", {}, "", {}},
    };
    for (const auto& c : cases) {
        UnigramVocabulary v;
        if (c.change) c.change(v);
        // The header says Unigram, so the LongestMatch default is ignored.
        const TokenizerFile t(v.bytes(), Enc::LongestMatch);
        EXPECT_EQ(t->encode(c.text), c.ids) << c.what;
    }
    UnigramVocabulary v;
    v.remove("c");
    v.remove("<0x63>");
    v.unknown = -1;
    const TokenizerFile t(v.bytes(), Enc::LongestMatch);
    // With no unknown id the error names the text as encoded, marker included.
    EXPECT_EQ(token_error_of([&] { t->encode("ac"); }), "No piece or unknown id for text " + M + "ac");
}

TEST(TokenizerDecoding, Failures) {
    const TokenizerFile t(records({"a", "", M + "b"}), Enc::LongestMatch);
    // Id 2 decodes as a space and "b", since its marker is not at the start of the output.
    EXPECT_EQ(t->decode(std::vector<int32_t>{0, 2}, true), "a b");
    // An empty token is refused with a runtime error naming its id.
    EXPECT_EQ(token_error_of([&] { t->decode(std::vector<int32_t>{0, 1}, true); }), "Invalid token 1");
    // Ids outside 0..2, including negative and the smallest int64, throw std::out_of_range, which
    // `failure_of` would not catch.
    EXPECT_THROW(t->decode(std::vector<int32_t>{3}, true), std::out_of_range);
    EXPECT_THROW(t->decode(std::vector<int32_t>{-1}, true), std::out_of_range);
    EXPECT_THROW(t->decode(std::vector<int64_t>{std::numeric_limits<int64_t>::min()}, true), std::out_of_range);
}

TEST(TokenizerPieces, SingleIds) {
    const TokenizerFile t(records(byte_pair_vocabulary()), Enc::BytePair);
    EXPECT_EQ(t->piece_to_id("<s>"), 1);  // found by its literal text
    EXPECT_EQ(t->piece_to_id("abc"), 261);
    // The space becomes the marker, so " ab" is the single piece 263.
    EXPECT_EQ(t->piece_to_id_int64(" ab"), 263);
    const Failure f = failure_of([&] { t->piece_to_id("ab ab"); });
    // The text must encode to exactly one id: "ab ab" gives two and "" gives none. The ids are
    // listed in the message, which is also written to standard error.
    EXPECT_EQ(f.what, "Expected 1 token, got 2 tokens (259, 263, ) for text ab ab");
    EXPECT_EQ(f.err, f.what + "\n");
    EXPECT_EQ(token_error_of([&] { t->piece_to_id(""); }), "Expected 1 token, got 0 tokens () for text ");
}

}  // namespace
}  // namespace wexhollow
