// Mouth shapes from words: the lexicon and its keys, the spelling rules,
// phoneme units, and the timed shapes of a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/voice/mouth_shapes.hpp"
#include "support/build_folders.h"
#include "support/process.hpp"

namespace wexhollow {
namespace {

using test::TempDir;

Lexicon lexicon_of(const std::string& text) {
    TempDir dir;
    test::write_file(dir / "lexicon.tsv", text);
    Lexicon lexicon;
    read_lexicon((dir / "lexicon.tsv").string(), lexicon);
    return lexicon;
}

TEST(Lexicon, ReadAndLookUp) {
    const Lexicon lexicon = lexicon_of(
        "Hello\thəˈloʊ\r\n"
        "hello\tsecond\n"
        "notab\n"
        "\tno word\n"
        "empty\t\n"
        "123\tdigits only\n"
        "don't\tdˈoʊnt\n"
        "john\tdʒˈɑn\n"
        "x\tɛks\n"
        "tabs\tə\tb c\n");
    ASSERT_EQ(lexicon.size(), 6u);
    const std::pair<std::string, std::string> cases[] = {
        {"Hello", "həˈloʊ"},  {"HELLO", "həˈloʊ"},     {"hello,", "həˈloʊ"},  // first line of a word wins
        {"don\u2019t", "dˈoʊnt"}, {"don\u2018t", "dˈoʊnt"}, {"john's", "dʒˈɑnz"},
        {"John\u2019s", "dʒˈɑnz"}, {"x's", "ɛksz"},         {"'s", ""},  // too short for the possessive rule
        {"mary's", ""},           {"tabs", "ə\tb c"},       {"", ""},
        {"!!", ""},               {"notab", ""},
    };
    for (const auto& [word, ipa] : cases) EXPECT_EQ(lexicon_lookup(lexicon, word), ipa) << word;
}

TEST(Lexicon, MissingOrEmptyFile) {
    Lexicon lexicon = lexicon_of("a\tə\n");
    EXPECT_FALSE(read_lexicon("/nonexistent/lexicon.tsv", lexicon));
    EXPECT_EQ(lexicon.size(), 1u);  // left as it was

    TempDir dir;
    test::write_file(dir / "lexicon.tsv", "no tab here\n\n");
    EXPECT_FALSE(read_lexicon((dir / "lexicon.tsv").string(), lexicon));
    EXPECT_TRUE(lexicon.empty());
}

TEST(Lexicon, NormalizeWord) {
    const std::pair<std::string, std::string> cases[] = {
        {"Hello,", "hello"}, {"O\u2019Brien", "o'brien"}, {"caf\u00e9", "caf"}, {"R2-D2", "rd"}, {"\xE2\x80", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_word(in), out) << in;
}

TEST(Spelling, GuessesFromLetters) {
    const std::pair<std::string, std::string> cases[] = {
        {"make", "mæk"},     // final e dropped, a alone is æ
        {"tree", "tɹiː"},    // e after a vowel stays: ee
        {"city", "sɪti"},    // c before i, y not first
        {"yes", "jɛs"},      // y first
        {"giant", "dʒɪænt"}, // g before i
        {"ball", "bæl"},     // doubled consonant collapses
        {"the", "θɛ"},       // three letters keep their e
        {"Night!", "naɪt"},  // igh before the single letters
        {"baa", "bææ"},      // short vowels stay doubled
        {"err", "ɚɹ"},
        {"don't", "dɒnt"},
        {"queen", "kwiːn"},
        {"box", "bɒks"},
        {"42", ""},
    };
    for (const auto& [word, ipa] : cases) EXPECT_EQ(spelling_to_phonemes(word), ipa) << word;
}

TEST(SplitIpa, Units) {
    using Units = std::vector<std::string>;
    const std::pair<std::string, Units> cases[] = {
        {"tʃiːz", {"tʃ", "iː", "z"}},
        {"ˈhɛˌloʊ", {"h", "ɛ", "l", "oʊ"}},
        {"aɪː b", {"aɪː", "b"}},
        {"n\u0329t", {"n", "t"}},     // combining mark U+0329 skipped
        {"a\u036Fb", {"a", "b"}},     // last combining mark
        {"a\u0370", {"a", "\u0370"}},  // CD B0 is no combining mark
        {"dʒʒ", {"dʒ", "ʒ"}},
        {"t\xC9", {"t", "\xC9"}},     // a character cut at the end
        {"ːˈ", {}},
    };
    for (const auto& [ipa, units] : cases) EXPECT_EQ(split_ipa(ipa), units) << ipa;
}

TEST(PhonemeTable, ShapesAndWeights) {
    EXPECT_EQ(shape_of_phoneme("p").shape, "PBM");
    EXPECT_DOUBLE_EQ(shape_of_phoneme("m").weight, 0.8);
    EXPECT_EQ(shape_of_phoneme("\u0261").shape, "KG");
    EXPECT_EQ(shape_of_phoneme("g").shape, "KG");
    EXPECT_EQ(shape_of_phoneme("ɝ").shape, "AX");
    EXPECT_DOUBLE_EQ(shape_of_phoneme("ɑː").weight, 1.4);
    EXPECT_EQ(shape_of_phoneme("x").shape, "");
    EXPECT_EQ(shape_of_phoneme("x").weight, 0.0);
}

struct Shape {
    double time;
    std::string shape;
};

void expect_shapes(const std::vector<TimedShape>& got, const std::vector<Shape>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].time, want[i].time, 1e-9) << i;
        EXPECT_EQ(got[i].shape, want[i].shape) << i;
    }
}

TEST(MouthShapes, SpansPausesAndShortShapes) {
    const double s = 0.04, p = 0.15;
    // A 0.02 s TD between two long vowels goes, a 0.02 s PBM stays.
    expect_shapes(mouth_shapes_for_line({{"ata", 0, 0.132}}, {"ɑːtɑː"}, s, p), {{0, "AA"}, {0.132, "SIL"}});
    expect_shapes(mouth_shapes_for_line({{"apa", 0, 0.34 / 3}}, {"ɑːpɑː"}, s, p),
                  {{0, "AA"}, {0.14 / 3, "PBM"}, {0.2 / 3, "AA"}, {0.34 / 3, "SIL"}});
    // No pause below the shortest one; a pause from it on.
    expect_shapes(mouth_shapes_for_line({{"a", 0, 0.5}, {"be", 0.6, 1.0}}, {"ɑ", "bi"}, s, p),
                  {{0, "AA"}, {0.6, "PBM"}, {0.6 + 0.4 * 0.6 / 1.6, "IY"}, {1.0, "SIL"}});
    expect_shapes(mouth_shapes_for_line({{"a", 0, 0.5}, {"be", 0.65, 1.0}}, {"ɑ", "bi"}, s, p),
                  {{0, "AA"}, {0.5, "SIL"}, {0.65, "PBM"}, {0.65 + 0.35 * 0.6 / 1.6, "IY"}, {1.0, "SIL"}});
    // A word without time makes nothing, not even a pause; the one before
    // it still pauses when the next word is far.
    expect_shapes(mouth_shapes_for_line({{"a", 0, 0.5}, {"x", 0.7, 0.7}}, {"ɑ", "ɑ"}, s, p),
                  {{0, "AA"}, {0.5, "SIL"}});
    EXPECT_TRUE(mouth_shapes_for_line({{"x", 1, 1}}, {"ɑ"}, s, p).empty());
    // No IPA, or none that has a shape: one AX over the word.
    expect_shapes(mouth_shapes_for_line({{"hm", 0, 0.3}, {"??", 0.3, 0.6}}, {"???"}, s, p),
                  {{0, "AX"}, {0.6, "SIL"}});
    // The first span is kept even when short; the final SIL after a pause is
    // not repeated.
    expect_shapes(mouth_shapes_for_line({{"ta", 0, 0.1}}, {"tɑː"}, s, p),
                  {{0, "TD"}, {0.1 * 0.5 / 1.9, "AA"}, {0.1, "SIL"}});
}

TEST(GeneratedLexicon, EveryUnitHasAShape) {
    Lexicon lexicon;
    ASSERT_TRUE(read_lexicon(std::string(build_fixtures_dir()) + "/lexicon.tsv", lexicon));
    EXPECT_GT(lexicon.size(), 120000u);
    std::size_t checked = 0;
    for (const auto& [key, ipa] : lexicon) {
        const auto units = split_ipa(ipa);
        ASSERT_FALSE(units.empty()) << key;
        for (const auto& unit : units) {
            ASSERT_FALSE(shape_of_phoneme(unit).shape.empty()) << key << " " << ipa << ": " << unit;
            ++checked;
        }
    }
    EXPECT_GT(checked, 700000u);
    // Stress marks directly before the vowel, as the English G2P writes them.
    const std::pair<std::string, std::string> words[] = {
        {"read", "ɹˈɛd"}, {"five", "fˈaɪv"}, {"hello", "həlˈoʊ"}, {"thousand", "θˈaʊzənd"}, {"Hello's", "həlˈoʊz"},
    };
    for (const auto& [word, ipa] : words) EXPECT_EQ(lexicon_lookup(lexicon, word), ipa) << word;
}

TEST(AppendWord, SpacesBetweenWords) {
    std::string text;
    append_word(text, "");
    EXPECT_EQ(text, "");
    append_word(text, "the");
    append_word(text, "");
    append_word(text, "smith");
    EXPECT_EQ(text, "the smith");
}

}  // namespace
}  // namespace wexhollow
