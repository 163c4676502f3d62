// Mandarin: numbers in numeral characters, polyphones, the lexicon, runs and
// segments, and the converter that the fixture word tagger cuts for.
#include <gtest/gtest.h>

#include <fstream>

#include "support/build_folders.h"
#include "support/error_text.hpp"
#include "support/process.hpp"
#include "wexhollow-tts/src/lang-specific/chinese_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/chinese_rule_g2p.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;
using wexhollow::test::error_of;

// The fixture mixes entries with lines the parser must skip or repair. It has a comment, a blank
// line and a CRLF ending on the 世界 line. It gives 行 two lines, which the tests expect kept in
// order. A line with no tab is dropped. The padded 你好 line has its key and reading trimmed only at
// their outer ends, so the reading keeps its inner tab.
const std::string kLexicon =
    "# a comment\n\n世\tʂɨ˥˩\n界\ttɕjɛ˥˩\n世界\tʂɨ˥˩tɕjɛ˥˩\r\n一\ti˥˥\n二\tɤɻ˥˩\n三\tsan˥˥\n十\tʂɨ˧˥\n"
    "五\tu˨˩˦\n负\tfu˥˩\n点\ttjɛn˨˩˦\n行\tɕɪŋ˧˥\n行\txɑŋ˧˥\n银\tin˧˥\n银行\tin˧˥ xɑŋ˧˥\n股\tku˨˩˦\n"
    "no tab line\n 你好 \t ni˨˩˦ xɑʊ˨˩˦ \t x \n";

TEST(ChineseNumbers, Readings) {
    // Leading zeros read digit by digit in a whole number, as 007 gives 零零七, but a decimal part
    // drops them, as 007.5 gives 七点五. Comma, underscore and space vanish between digits, so 1,5
    // gives 十五, not a decimal. Fullwidth digits read, but a fullwidth minus does not. Past sixteen
    // digits a value reads digit by digit up to the largest unsigned 64-bit value, and one more
    // gives nullopt, while leading zeros never count toward that limit.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"0", "零"},     {"00", "零零"},     {"007", "零零七"}, {"10", "十"},       {"2024", "二千零二十四"},
        {"20", "二十"},  {"200", "二百"},    {"2000", "二千"},  {"-5", "负五"},     {"+5", "五"},
        {"- 5", "负五"}, {"\uFF11\uFF12", "十二"}, {"1,000", "一千"}, {"1_000", "一千"}, {"1 000", "一千"},
        {"1,5", "十五"}, {"3.14", "三点一四"}, {".5", "零点五"}, {"-.5", "负零点五"}, {"12.", "十二"},
        {".", "零"},     {"-.", "负零"},     {"007.5", "七点五"}, {"0.05", "零点零五"},
        {"115", "一百十五"}, {"10015", "一万零十五"}, {"10010", "一万零十"}, {"100000001", "一亿零一"},
        {"1000010000", "十亿零一万"}, {"1000000010000", "一兆零一万"},
        {"9999999999999999", "九千九百九十九兆九千九百九十九亿九千九百九十九万九千九百九十九"},
        {"10000000000000000", "一零零零零零零零零零零零零零零零零"},
        {"18446744073709551615", "一八四四六七四四零七三七零九五五一六一五"},
        {"000000000000000000000001", "零零零零零零零零零零零零零零零零零零零零零零零一"},
        {"18446744073709551616", std::nullopt}, {"1.2.3", std::nullopt}, {"12a", std::nullopt},
        {"a12", std::nullopt}, {"1e5", std::nullopt}, {"50%", std::nullopt}, {"+", std::nullopt},
        {"-", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt}, {"1\t2", std::nullopt},
        {"\uFF0D5", std::nullopt}, {"一", std::nullopt},
    };
    // Each failure is streamed with its segment so a broken case names its input.
    for (const auto& [segment, reading] : cases) EXPECT_EQ(chinese_number_reading(segment), reading) << segment;

    // section_under_10000 spells one group of up to four digits. The table expects 一 before 十 in
    // 110 and 1110 but not in 115 and 1115, and 零 for an inner zero, as 1010 gives 一千零一十.
    const std::pair<uint32_t, const char*> sections[] = {
        {10, "十"},        {15, "十五"},         {110, "一百一十"},   {115, "一百十五"}, {1010, "一千零一十"},
        {1015, "一千零一十五"}, {1110, "一千一百一十"}, {1115, "一千一百十五"}, {101, "一百零一"}, {1001, "一千零一"},
        {1100, "一千一百"}, {9999, "九千九百九十九"}};
    for (const auto& [value, text] : sections) EXPECT_EQ(section_under_10000(value), text) << value;
    // Both ends just outside the accepted range, 0 and 10000, throw a std::logic_error whose text
    // is the function's name.
    for (const uint32_t bad : {0u, 10000u})
        EXPECT_EQ(error_of([&] { section_under_10000(bad); }), "section_under_10000") << bad;
    EXPECT_THROW(section_under_10000(0), std::logic_error);
    // Groups of four digits are joined with 万 and 亿, with 零 where a lower group lacks its
    // thousands digit. 10999 splits into 1 and 0999, giving 一万零九百九十九, while 21000 splits into 2
    // and 1000 with no 零. In 100001000 the 万 group is all zeros, so one 零 links 一亿 to 一千.
    EXPECT_EQ(chinese_number_sections(10999), "一万零九百九十九");
    EXPECT_EQ(chinese_number_sections(21000), "二万一千");
    EXPECT_EQ(chinese_number_sections(100001000), "一亿零一千");
}

// chinese_polyphone_reading picks among a character's readings by its part-of-speech tag. For 了,
// VERB takes the toned reading and any other tag, even an empty one, takes the plain one, whatever
// the list's order. For 长, VERB, VA and PART take the aspirated reading and NOUN and ADJ take the
// other.
TEST(ChinesePolyphones, Readings) {
    const std::vector<std::string> le = {"lɤ", "ljɑʊ˨˩˦"};
    const std::vector<std::string> le_reversed = {"ljɑʊ˨˩˦", "lɤ"};
    const std::vector<std::string> chang = {"ʈʂʰɑŋ˧˥", "ʈʂɑŋ˨˩˦"};
    const std::vector<std::string> di = {"ti˥˩", "ti˧˥"};
    const std::vector<std::string> shu = {"ʂu˥˩", "ʂu˨˩˦", "ʂuɔ˥˩"};
    const std::vector<std::string> hang = {"ɕɪŋ˧˥", "xɑŋ˧˥"};
    struct Case {
        const char* word;
        const char* tag;
        const std::vector<std::string>* readings;
        const char* expected;
    };
    const Case cases[] = {
        {"了", "VERB", &le, "ljɑʊ˨˩˦"}, {"了", "PART", &le, "lɤ"}, {"了", "AUX", &le, "lɤ"}, {"了", "", &le, "lɤ"},
        {"了", "AUX", &le_reversed, "ljɑʊ˨˩˦"}, {"了", "PART", &le_reversed, "lɤ"},
        {"长", "VERB", &chang, "ʈʂʰɑŋ˧˥"}, {"长", "VA", &chang, "ʈʂʰɑŋ˧˥"}, {"长", "NOUN", &chang, "ʈʂɑŋ˨˩˦"},
        {"长", "ADJ", &chang, "ʈʂɑŋ˨˩˦"}, {"长", "PART", &chang, "ʈʂʰɑŋ˧˥"},
        {"地", "ADV", &di, "ti˥˩"},       // no tɤ: falls back to the first
        {"数", "VERB", &shu, "ʂu˨˩˦"}, {"数", "NOUN", &shu, "ʂu˥˩"},
        {"行", "NOUN", &hang, "xɑŋ˧˥"}, {"行", "VERB", &hang, "ɕɪŋ˧˥"}, {"银行", "VERB", &hang, "ɕɪŋ˧˥"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chinese_polyphone_reading(c.word, c.tag, *c.readings), c.expected) << c.word << " " << c.tag;
    // A single reading is returned whatever the tag, and an empty list gives an empty string
    // rather than throwing.
    EXPECT_EQ(chinese_polyphone_reading("行", "NOUN", {"ɕɪŋ˧˥"}), "ɕɪŋ˧˥");
    EXPECT_EQ(chinese_polyphone_reading("行", "NOUN", {}), "");
}

TEST(ChineseRuleG2p, Lexicon) {
    const ChineseLexicon lexicon = parse_chinese_lexicon(kLexicon);
    EXPECT_EQ(lexicon.at("行"), (std::vector<std::string>{"ɕɪŋ˧˥", "xɑŋ˧˥"}));
    EXPECT_EQ(lexicon.at("世界"), (std::vector<std::string>{"ʂɨ˥˩tɕjɛ˥˩"}));
    EXPECT_EQ(lexicon.at("你好"), (std::vector<std::string>{"ni˨˩˦ xɑʊ˨˩˦ \t x"}));
    // A line without a tab is dropped, not stored under its whole text.
    EXPECT_EQ(lexicon.count("no tab line"), 0u);

    // The in-memory constructor rejects a buffer whose lines are all comments, blanks or tabless,
    // and labels the error in-memory where a file load names the path.
    EXPECT_EQ(error_of([] { ChineseRuleG2p(std::string("# only\n\nno tab\n")); }), "Chinese G2P: empty lexicon (in-memory)");
    wexhollow::test::TempDir dir;
    wexhollow::test::write_file(dir / "comments.tsv", "# a\n# b\n");
    wexhollow::test::write_file(dir / "dict.tsv", kLexicon);
    // A missing file and a directory both report not found; only an openable file with no entries
    // reports an empty lexicon.
    const std::pair<fs::path, std::string> failures[] = {
        {dir / "absent.tsv", "Chinese G2P: lexicon not found: " + (dir / "absent.tsv").string()},
        {dir.path(), "Chinese G2P: lexicon not found: " + dir.path().string()},
        {dir / "comments.tsv", "Chinese G2P: empty lexicon: " + (dir / "comments.tsv").string()},
    };
    for (const auto& [path, message] : failures) EXPECT_EQ(error_of([&] { ChineseRuleG2p{path}; }), message);
    // With every permission bit cleared an ordinary user cannot open the file, but a process that
    // ignores the bits, such as one running as root, still can, so the check is skipped there.
    fs::permissions(dir / "dict.tsv", fs::perms::none);
    if (!std::ifstream(dir / "dict.tsv").is_open()) {
        EXPECT_EQ(error_of([&] { ChineseRuleG2p{dir / "dict.tsv"}; }),
                  "Chinese G2P: failed to open " + (dir / "dict.tsv").string());
    }
    // Restoring the bits lets the same file load for the final lookup.
    fs::permissions(dir / "dict.tsv", fs::perms::owner_all);
    EXPECT_EQ(ChineseRuleG2p(dir / "dict.tsv").text_to_ipa("世界", nullptr), "ʂɨ˥˩tɕjɛ˥˩");
}

TEST(ChineseRuleG2p, Runs) {
    // next_chinese_run returns the byte offset where the run starting at the given offset ends, or
    // nullopt when none starts there. A sign joins only before a digit, so +a and a lone minus
    // give nullopt. A separator joins only between digits, so 1,a stops at 1 and 1.2.3 stops at 3.
    // Latin stops before a digit, as MP3 gives 2. Han and fullwidth characters take three bytes
    // each, so 中文a gives 6.
    const std::pair<std::string, std::optional<size_t>> runs[] = {
        {"12", 2},  {"-5", 2},  {"3.14", 4}, {"1_000", 5}, {"1.2.3", 3}, {"1,234,5", 5}, {"1,a", 1},
        {"MP3", 2}, {"+a", std::nullopt}, {"-", std::nullopt}, {"a-", 1}, {"中文a", 6}, {"，", std::nullopt},
        {"\uFF11\uFF12x", 6}, {"", std::nullopt}, {"é", std::nullopt},
    };
    for (const auto& [text, end] : runs) EXPECT_EQ(next_chinese_run(text, 0), end) << text;
    // From offset 4 the last digit of 1.2.3 forms its own run, ending at 5.
    EXPECT_EQ(next_chinese_run("1.2.3", 4), std::optional<size_t>(5));
}

TEST(ChineseRuleG2p, SegmentsAndText) {
    const ChineseLexicon lexicon = parse_chinese_lexicon(kLexicon);
    struct Case {
        const char* segment;
        const char* tag;
        const char* ipa;
    };
    // A segment is trimmed, tried as a whole word, then read character by character with spaces
    // between. Mixing Latin with Han or digits, or digits with Han, gives nothing. Latin alone is
    // lowercased unless tagged PUNCT, and digits go through the number reader, so 12 reads 十二.
    const Case segments[] = {
        {"世界", "", "ʂɨ˥˩tɕjɛ˥˩"},        // the whole word before its characters
        {"界世", "", "tɕjɛ˥˩ ʂɨ˥˩"},
        {"世猫界", "", ""},                 // one missing character silences the run
        {" 行 ", "", "ɕɪŋ˧˥"},
        {"行", "NOUN", "xɑŋ˧˥"},
        {"Hello", "", "hello"},
        {"Hello", "PUNCT", ""},
        {"A股", "", ""},
        {"3D", "", ""},
        {"2024年", "", ""},
        {"12", "", "ʂɨ˧˥ ɤɻ˥˩"},
        {"-5", "NUM", "fu˥˩ u˨˩˦"},
        {"，。", "", ""},
    };
    for (const Case& c : segments) EXPECT_EQ(chinese_segment_to_ipa(lexicon, c.segment, c.tag), c.ipa) << c.segment;
    // With no tag, the first reading of 行 is taken.
    EXPECT_EQ(read_chinese_by_character(lexicon, "行银"), "ɕɪŋ˧˥ in˧˥");
    EXPECT_EQ(read_chinese_by_character(lexicon, ""), "");

    ChineseRuleG2p g2p(kLexicon);
    // Run readings are joined with single spaces, and punctuation and whitespace are skipped. In
    // 1.2.3 the run 1.2 reads 一点二 and the final 3 reads 三 alone with no 点 before it. In MP3 the
    // letters and the digit are read as separate runs.
    const std::pair<const char*, const char*> texts[] = {
        {"Hello世界", "hello ʂɨ˥˩tɕjɛ˥˩"},
        {"1.2.3", "i˥˥ tjɛn˨˩˦ ɤɻ˥˩ san˥˥"},
        {"  世界，\t银行  ", "ʂɨ˥˩tɕjɛ˥˩ in˧˥ xɑŋ˧˥"},
        {"MP3", "mp san˥˥"},
        {"，。！😀  ", ""},
    };
    for (const auto& [text, ipa] : texts) EXPECT_EQ(g2p.text_to_ipa(text, nullptr), ipa) << text;

    // A run without a reading is still traced with empty IPA, while punctuation gets no entry; the
    // Latin word carries source 2.
    std::vector<G2pWordTrace> trace;
    EXPECT_EQ(g2p.text_to_ipa("世猫，Hi", &trace), "hi");
    ASSERT_EQ(trace.size(), 2u);  // a silent run is traced too
    EXPECT_EQ(trace[0].surface, "世猫");
    EXPECT_EQ(trace[0].ipa, "");
    EXPECT_EQ(trace[1].normalized, "Hi");
    EXPECT_EQ(trace[1].ipa, "hi");
    EXPECT_EQ(trace[1].source, 2);
    trace.clear();
    g2p.text_to_ipa("，。 ", &trace);
    EXPECT_TRUE(trace.empty());
}

// Word-tagger fixture bundles sit under the build's fixtures folder.
fs::path chinese_bundle(const char* name) { return fs::path(build_fixtures_dir()) / "token-classifier" / name; }

TEST(ChineseOnnxRuleG2p, TaggedWords) {
    // The traced surfaces show the tagger's words. Punctuation marks come back as words with no
    // reading and whitespace yields none. Latin is folded, so Café and a decomposed e with a
    // combining acute lose their accents.
    ChineseOnnxRuleG2p g2p(chinese_bundle("zh"), kLexicon, false);
    struct Case {
        const char* text;
        const char* ipa;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"行", "ɕɪŋ˧˥", {"行"}},                     // alone and tagged VERB
        {"银行", "in˧˥ xɑŋ˧˥", {"银行"}},             // the lexicon's word
        {"世界，12", "ʂɨ˥˩tɕjɛ˥˩ ʂɨ˧˥ ɤɻ˥˩", {"世界", "，", "12"}},
        {"Café", "cafe", {"cafe"}},
        {"，。", "", {"，", "。"}},
        {" \t", "", {}},
        {"e\u0301", "e", {"e"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<G2pWordTrace> trace;
        EXPECT_EQ(g2p.text_to_ipa(c.text, &trace), c.ipa);
        std::vector<std::string> words;
        for (const G2pWordTrace& t : trace) words.push_back(t.surface);
        EXPECT_EQ(words, c.words);
    }
    // A bad lexicon and a bundle lacking meta.json each fail construction with their own message.
    EXPECT_EQ(error_of([] { ChineseOnnxRuleG2p(chinese_bundle("zh"), std::string("# none\n"), false); }),
              "Chinese G2P: empty lexicon (in-memory)");
    EXPECT_EQ(error_of([] { ChineseOnnxRuleG2p(chinese_bundle("absent"), kLexicon, false); }),
              "ChineseTokPosOnnx: missing meta.json (memory or disk under " + chinese_bundle("absent").string() + ")");
}

// The lexicon the build makes from pinyin-pro's words and Unihan.
TEST(ChineseRuleG2p, TheBuildsLexicon) {
    // This lexicon reads 二 as aɻ˥˩ where the fixture has ɤɻ˥˩, so number output follows the loaded
    // lexicon; an empty tag on 行 still takes ɕɪŋ˧˥.
    ChineseRuleG2p g2p(fs::path(build_g2p_root()) / "zh_hans/dict.tsv");
    EXPECT_EQ(g2p.text_to_ipa("银行", nullptr), "in˧˥ xɑŋ˧˥");
    EXPECT_EQ(g2p.text_to_ipa("12", nullptr), "ʂɨ˧˥ aɻ˥˩");
    const std::pair<const char*, const char*> polyphones[] = {
        {"NOUN", "xɑŋ˧˥"}, {"VERB", "ɕɪŋ˧˥"}, {"", "ɕɪŋ˧˥"}};
    for (const auto& [tag, ipa] : polyphones) EXPECT_EQ(chinese_segment_to_ipa(g2p.lexicon(), "行", tag), ipa) << tag;
    EXPECT_EQ(chinese_segment_to_ipa(g2p.lexicon(), "数", "VERB"), "ʂu˨˩˦");
    EXPECT_EQ(chinese_segment_to_ipa(g2p.lexicon(), "了", "VERB"), "ljɑʊ˨˩˦");
}

}  // namespace
}  // namespace wexhollow_tts
