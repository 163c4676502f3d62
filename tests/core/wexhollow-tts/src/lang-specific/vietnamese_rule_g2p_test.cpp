// The Vietnamese converter: the syllable rules, and the walk over a text with
// its phrases, punctuation, pass-through words, compounds and trace.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/error_text.hpp"
#include "support/process.hpp"
#include "support/unreadable_file.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/lang-specific/vietnamese_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/vietnamese_syllables.hpp"

namespace wexhollow_tts {
namespace {

using wexhollow::test::error_of;

// Tests the Vietnamese converter at two levels. The syllable reader splits a syllable into tone,
// onset, nucleus and coda and writes the tone as Chao letters. The text walker looks each span up
// in a lexicon of TAB-separated lines first, longest phrase first, then falls back to the syllable
// rules. It also strips punctuation, passes plain ASCII words through, splits hyphenated compounds
// and traces only lexicon hits. The lexicon tests cover the in-memory and file constructors and
// their error messages.
TEST(VietnameseSyllables, Readings) {
    // Final c and ng after a rounded vowel gain co-articulated k͡p and ŋ͡m. gi before another
    // vowel is z, but gì as a whole syllable is ɣi. Case does not matter and surrounding
    // whitespace is trimmed. Lone consonants, digits and empty input give nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"học", "hɔk͡p˨ˀ˩"},    {"cộng", "koŋ͡m˨ˀ˩ʔ"},  {"mẹ", "mɛ˨ˀ˩ʔ"},       {"bạn", "ban˨ˀ˩"},
        {"không", "xoŋ͡m˧˧"},   {"uống", "uoŋ͡m˨˦"},    {"trường", "cɯəŋ˧˨"},   {"sách", "sɛk˦˥"},
        {"anh", "ɛŋ˧˧"},        {"tiếng", "tiəŋ˨˦"},    {"quốc", "kwok͡p˦˥"},    {"người", "ŋɯəj˧˨"},
        {"nghĩa", "ŋiə˧ˀ˥"},    {"nghe", "ŋɛ˧˧"},       {"ngày", "ŋaj˧˨"},       {"gì", "ɣi˧˨"},
        {"giữa", "zɯə˧ˀ˥"},     {"gìn", "zin˧˨"},       {"giêng", "zeŋ˧˧"},     {"khuyên", "xwjen˧˧"},
        {"đi", "di˧˧"},         {"ăn", "ɐn˧˧"},         {"chữ", "cɯ˧ˀ˥"},        {"thì", "tʰi˧˨"},
        {"phở", "fɤ˧˩˨"},       {"Việt", "viət˨ˀ˩"},    {"VIỆT", "viət˨ˀ˩"},     {"bệnh", "beŋ˨ˀ˩"},
        {"ích", "ik˦˥"},        {"tâm", "tɤ̆m˧˧"},       {"oai", "wai˧˧"},        {" đi\t", "di˧˧"},
        {"b", ""},              {"đ", ""},              {"123", ""},             {"", ""},
        {"-bà", "a˧˨"},         {"—", ""},
        {"vie\u0323\u0302t", "viət˨ˀ˩"},  // decomposed, marks in another order
    };
    for (const auto& [syllable, ipa] : cases) EXPECT_EQ(vietnamese_syllable_to_ipa(syllable), ipa) << syllable;
}

TEST(VietnameseSyllables, Steps) {
    // The tone mark is removed, while the vowel-quality mark stays, so ệ becomes ê; the dot-below
    // mark here gives tone 6.
    const VietnameseToneSplit tone = split_vietnamese_tone("việt");
    EXPECT_EQ(tone.base, "viêt");
    EXPECT_EQ(tone.tone, 6);
    // gi is the onset z when more letters follow it, but as the whole syllable it splits into ɣ
    // and i.
    EXPECT_EQ(split_vietnamese_onset("gin"), (std::pair<std::string, std::string>{"z", "in"}));
    EXPECT_EQ(split_vietnamese_onset("gi"), (std::pair<std::string, std::string>{"ɣ", "i"}));
    // The first part is what stays before the coda, so a lone "n" is kept there with an empty
    // coda, while "ach" gives the coda "ch".
    EXPECT_EQ(split_vietnamese_coda("n"), (std::pair<std::string, std::string>{"n", ""}));
    EXPECT_EQ(split_vietnamese_coda("ach"), (std::pair<std::string, std::string>{"a", "ch"}));
    EXPECT_EQ(vietnamese_nucleus_ipa("uyê"), "wje");
    EXPECT_TRUE(is_rounded_nucleus("uo"));
    EXPECT_FALSE(is_rounded_nucleus("ɯə"));
    // The check is on IPA nuclei, and an empty nucleus is not rounded.
    EXPECT_FALSE(is_rounded_nucleus(""));
}

TEST(VietnameseRuleG2p, Text) {
    // Each line is key TAB value. The longest key here, "xin chào", has two syllables, which sets
    // max_phrase_syllables.
    VietnameseRuleG2p g2p(std::string("xin chào\tsin˧˧ caw˧˨\nbạn\tBAN\nrỗng\t\nHà\tha˧˨\nchào\tCHAO\n"));
    EXPECT_EQ(g2p.max_phrase_syllables, 2);
    // Lookup is case-sensitive, so "Xin" misses and passes through lowercased as an ASCII word.
    // ASCII words with a digit, like "3G", are dropped. Brackets, guillemets, a trailing comma and
    // a leading apostrophe are stripped. "chào'" keeps its trailing apostrophe, misses the lexicon
    // and is read by the syllable rules instead. In a compound each part is looked up or read on
    // its own, and the hyphen is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"  \t ", ""},
        {"xin chào bạn", "sin˧˧ caw˧˨ BAN"},           // the phrase first
        {"Xin chào", "xin CHAO"},                      // case-sensitive; ASCII letters pass through
        {"(chào,", "CHAO"},
        {"chào , bạn", "CHAO BAN"},                    // a lone comma gives nothing
        {"'chào'", "caw˧˨"},                           // the apostrophe goes at the front only
        {"OK e-mail 3G", "ok e-mail"},
        {"Hà-Nội", "ha˧˨-noi˨ˀ˩ʔ"},
        {"bà-", "ba˧˨"},
        {"-bà", "a˧˨"},
        {"em — đi", "em di˧˧"},
        {"rỗng bạn", "BAN"},                           // an empty value says nothing
        {"«xin chào»", "sin˧˧ caw˧˨"},
    };
    for (const auto& [text, ipa] : cases) EXPECT_EQ(g2p.text_to_ipa(text, nullptr), ipa) << text;
}

TEST(VietnameseRuleG2p, TraceHoldsLexiconHitsOnly) {
    // Only the two lexicon keys enter the trace, the empty-valued one included. The rule-read
    // "đi", the pass-through "OK" and the rule-read compound do not.
    VietnameseRuleG2p g2p(std::string("xin chào\tsin˧˧ caw˧˨\nrỗng\t\n"));
    std::vector<G2pWordTrace> trace;
    EXPECT_EQ(g2p.text_to_ipa("xin chào rỗng đi OK Hà-Nội", &trace), "sin˧˧ caw˧˨ di˧˧ ok ha˧˨-noi˨ˀ˩ʔ");
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].surface, "xin chào");
    EXPECT_EQ(trace[0].normalized, "xin chào");
    EXPECT_EQ(trace[0].source, 2);
    EXPECT_EQ(trace[0].ipa, "sin˧˧ caw˧˨");
    EXPECT_EQ(trace[1].surface, "rỗng");
    EXPECT_EQ(trace[1].ipa, "");
    trace.clear();
    // Whitespace-only input adds no trace entries.
    EXPECT_EQ(g2p.text_to_ipa(" ", &trace), "");
    EXPECT_TRUE(trace.empty());
}

TEST(VietnameseRuleG2p, Lexicons) {
    // Comments, blank lines, a line without TAB, CRLF; "#" after blanks is a key.
    VietnameseRuleG2p g2p(std::string("# c\r\n\r\nno tab\r\n  mẹ  \t  MA  \r\nmẹ\tSECOND\r\n #x\tHASH\r\n\tnokey\r\n"));
    // Two keys survive. "mẹ" is trimmed and keeps its first value, so the later "SECOND" is
    // ignored. "#x" is a key because the "#" follows a blank. The lines without a TAB or with an
    // empty key are dropped.
    EXPECT_EQ(g2p.lexicon.size(), 2u);
    EXPECT_EQ(g2p.text_to_ipa("mẹ #x", nullptr), "MA HASH");
    // Keys are NFC: a decomposed key meets the composed text.
    VietnameseRuleG2p nfc(std::string("me\u0323\tNFC\n"));
    EXPECT_EQ(nfc.text_to_ipa("mẹ", nullptr), "NFC");

    // A string with no usable line throws, and the message says "(in-memory)" in place of a path.
    EXPECT_EQ(error_of([] { VietnameseRuleG2p{std::string("# only\n\nno tab\n")}; }),
              "Vietnamese G2P: empty lexicon (in-memory)");
    wexhollow::test::TempDir dir;
    wexhollow::test::write_file(dir / "dict.tsv", "# only a comment\n");
    wexhollow::test::write_file(dir / "ok.tsv", "mẹ\tMA\n");
    EXPECT_EQ(VietnameseRuleG2p(dir / "ok.tsv").text_to_ipa("mẹ", nullptr), "MA");
    // A file with only comments throws the empty-lexicon message with the path appended.
    const std::string comments = (dir / "dict.tsv").string();
    EXPECT_EQ(error_of([&] { VietnameseRuleG2p{std::filesystem::path(comments)}; }),
              "Vietnamese G2P: empty lexicon: " + comments);
    const std::string missing = (dir / "none.tsv").string();
    EXPECT_EQ(error_of([&] { VietnameseRuleG2p{std::filesystem::path(missing)}; }),
              "Vietnamese G2P: lexicon not found at " + missing);
    // A directory path gets the same "not found" message as a missing file.
    EXPECT_EQ(error_of([&] { VietnameseRuleG2p{dir.path()}; }),
              "Vietnamese G2P: lexicon not found at " + dir.path().string());
    const auto locked = wexhollow::test::unreadable_file(dir);
    // The open-failure case runs only when the helper can make a file that cannot be read.
    if (!locked) GTEST_SKIP() << "no unreadable regular file on this machine";
    EXPECT_EQ(error_of([&] { VietnameseRuleG2p{*locked}; }), "Vietnamese G2P: cannot open " + locked->string());
}

TEST(VietnameseRuleG2p, DialectIds) {
    // Matching ignores case, surrounding spaces and the choice of separator, and also accepts
    // "vie" and the English name.
    for (const char* id : {"vi", "VI", "vi_VN", " vi-vn ", "vie", "Vietnamese"})
        EXPECT_TRUE(dialect_is_vietnamese(id)) << id;
    // An extra subtag, "viet" and the empty string are rejected.
    for (const char* id : {"vi-VN-x", "viet", ""}) EXPECT_FALSE(dialect_is_vietnamese(id)) << id;
    EXPECT_EQ(vietnamese_dialect_ids(), (std::vector<std::string>{"vi", "vi-VN", "vie", "vietnamese"}));
}

}  // namespace
}  // namespace wexhollow_tts
