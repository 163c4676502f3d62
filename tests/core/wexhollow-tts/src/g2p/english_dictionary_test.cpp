// The English dictionary reader and the word-key helpers.
#include <gtest/gtest.h>

#include <sstream>

#include "support/process.hpp"
#include "wexhollow-tts/src/g2p/english_dictionary.hpp"

namespace wexhollow_tts {
namespace {

namespace test = wexhollow::test;

using List = std::vector<std::string>;

// Each case loads a whole text and compares the map of word key to pronunciation list that comes
// back.
TEST(EnglishDictionary, Reading) {
    struct Case {
        const char* what;
        std::string text;
        EnglishDictionary expected;
    };
    // In the first case "read", "read(2)" and "READ" all fold to the key "read". The repeated
    // "ɹˈɛd" is kept once, and the list is sorted. In the trimming case the key is trimmed on both
    // sides but the pronunciation only at its end, so "  ipa  " keeps its leading spaces.
    const Case cases[] = {
        {"variants join one sorted list, duplicates dropped", "read\tɹˈɛd\nread(2)\tɹˈid\nREAD\tɹˈɛd\n",
         {{"read", {"ɹˈid", "ɹˈɛd"}}}},
        {"lines that add nothing", "no tab here\n\tipa\nword\t   \n# comment\tx\n\n", {}},
        {"trimming", "  word  \t  ipa  \n", {{"word", {"  ipa"}}}},
        {"further tabs belong to the pronunciation", "w\ta\tb\t\n", {{"w", {"a\tb"}}}},
        {"CRLF, and a last line without its end", "a\tə\r\nb\tbi\r\r\nc\tsi", {{"a", {"ə"}}, {"b", {"bi"}}, {"c", {"si"}}}},
        {"a byte-order mark is skipped", "\xEF\xBB\xBFhello\th\n", {{"hello", {"h"}}}},
        {"only the first line may carry it", "a\tə\n\xEF\xBB\xBF" "b\tb\n", {{"a", {"ə"}}, {"\xEF\xBB\xBF" "b", {"b"}}}},
        {"punctuation stays in the key", "'em\təm\nx(1a)\tks\n", {{"'em", {"əm"}}, {"x(1a)", {"ks"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load_english_dictionary_text(c.text), c.expected);
    }
    // Line endings alone must not change the result.
    EXPECT_EQ(load_english_dictionary_text("x\ty\nz\tw\n"), load_english_dictionary_text("x\ty\r\nz\tw\r\n"));

    // parse_english_dictionary replaces what the target held rather than merging into it, so "old"
    // is gone afterwards.
    EnglishDictionary filled{{"old", {"x"}}};
    std::istringstream in("new\tn\n");
    parse_english_dictionary(in, filled);
    EXPECT_EQ(filled, (EnglishDictionary{{"new", {"n"}}}));
}

// Both variant lines of "tomato" come back as one sorted list under the bare key.
TEST(EnglishDictionary, FromAFile) {
    test::TempDir dir;
    test::write_file(dir / "dict.tsv", "tomato\ttəmˈeɪtˌoʊ\ntomato(2)\ttəmˈɑtˌoʊ\n");
    EXPECT_EQ(load_english_dictionary(dir / "dict.tsv").at("tomato"), (List{"təmˈeɪtˌoʊ", "təmˈɑtˌoʊ"}));
    // A missing file throws a runtime_error whose message ends with the path that was tried.
    try {
        load_english_dictionary(dir / "absent.tsv");
        ADD_FAILURE() << "opened a missing file";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "failed to open dictionary: " + (dir / "absent.tsv").string());
    }
}

// A folder opens as a file here, and its first read fails: that is a read
// error in the reader's words, not the library's, and never an empty dictionary.
TEST(EnglishDictionary, AReadErrorFailsWithTheReadersMessage) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "folder.tsv");
    try {
        load_english_dictionary(dir / "folder.tsv");
        ADD_FAILURE() << "read a folder as a dictionary";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "failed to read dictionary: " + (dir / "folder.tsv").string());
    }
}

// normalize_english_word strips punctuation at both ends, including curly quotation marks, and
// lower-cases ASCII letters only. It turns an inner typographic apostrophe into "'" but keeps
// other inner marks. A word that is all punctuation becomes "".
TEST(EnglishDictionary, WordKeys) {
    const std::pair<const char*, const char*> normalized[] = {
        {"Hello,", "hello"},
        {"(Don't)", "don't"},
        {"--", ""},
        {"e-mail.", "e-mail"},
        {"ÉCLAIR!", "Éclair"},  // only ASCII letters change case
        {"\xE2\x80\x9CHello\xE2\x80\x9D", "hello"},          // curly quotation marks are punctuation
        {"\xE2\x80\x98tis\xE2\x80\x99", "tis"},
        {"don\xE2\x80\x99t", "don't"},                        // a typographic apostrophe inside
        {"\xE2\x80\x9C" "don\xE2\x80\x99t,\xE2\x80\x9D", "don't"},
        {"a\xE2\x80\x9C" "b", "a\xE2\x80\x9C" "b"},          // other marks inside stay
        {"\xE2\x80\x9D", ""},
        {"\x80" "ab\xFF", "ab"},                              // a stray byte is no letter
        {"\xC1\x81" "b", "Ab"},  // an overlong letter in its shortest form, after lower-casing
        {"日本", "日本"},
    };
    for (const auto& [word, expected] : normalized) EXPECT_EQ(normalize_english_word(word), expected) << word;

    // fold_lexicon_word drops one trailing "(digits)" with at least one digit, so "a(1)(2)" loses
    // only "(2)". "word()", "x(1a)" and "x(" stay as they are. It lower-cases ASCII the same way,
    // so "ÉCLAIR(3)" gives "Éclair".
    const std::pair<const char*, const char*> folded[] = {
        {"Read(2)", "read"}, {"a(1)(2)", "a(1)"}, {"x(12)", "x"}, {"word()", "word()"},
        {"word(b)", "word(b)"}, {"x(1a)", "x(1a)"}, {"x(", "x("}, {")", ")"}, {"ÉCLAIR(3)", "Éclair"},
    };
    for (const auto& [word, expected] : folded) EXPECT_EQ(fold_lexicon_word(word), expected) << word;
}

}  // namespace
}  // namespace wexhollow_tts
