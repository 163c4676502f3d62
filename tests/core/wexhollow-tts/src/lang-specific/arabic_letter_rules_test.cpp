// Reading diacritized Arabic: the lexicon key, the default fatha, the letter
// rules with the article before sun letters, the diacritizer's label table
// and the lexicon format.
#include <gtest/gtest.h>

#include <sstream>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/arabic_letter_rules.hpp"

namespace wexhollow_tts {
namespace {

// A word as the converter reads it after the diacritizer: prepared, then read.
std::string read(const std::string& vocalized, const std::string& plain = "") {
    return vocalized_arabic_to_ipa(normalize_vocalized_arabic(vocalized), plain);
}

TEST(ArabicLetterRules, Words) {
    const std::pair<const char*, const char*> cases[] = {
        {"الشَّمْسُ", "aʃʃamsu"},     // the sun letter written twice, not three times
        {"الْقَمَرُ", "aːlqamaru"},    // a moon letter; a bare initial alef gives aː
        {"كِتَابٌ", "kitaːbun"},
        {"كِتَابًا", "kitaːbanaː"},   // the second alef follows an n
        {"كتب", "kataba"},            // bare consonants get the default fatha
        {"مَدْرَسَةُ", "madrasat"},    // ta marbuta with a vowel
        {"مَدْرَسَة", "madrasaa"},     // and bare
        {"آ", "ʔaː"},
        {"آَ", "ʔaː"},                // whatever marks it carries
        {"أَّ", "ʔa"},                // a hamza letter is not doubled
        {"وُ", "uː"},
        {"بُو", "buw"},
        {"ـ123abc", ""},              // tatweel, digits and Latin letters say nothing
        {"كـَتَبَ", "kataba"},
        {"اَ", ""},                   // an alef with only a mark
        {"ٱ", "a"},                   // alef wasla takes the default fatha
        {"ٱِ", "i"},
        {"", ""},
    };
    for (const auto& [word, ipa] : cases) EXPECT_EQ(read(word), ipa) << word;
}

// A diacritizer that marks the alef of the article: the alef and the lam are
// both dropped before the sun letter, whatever marks they carry.
TEST(ArabicLetterRules, MarkedAlefOfTheArticle) {
    EXPECT_EQ(read("اَلشَّمْسُ", "الشمس"), "aʃʃamsu");
    EXPECT_EQ(read("اَلشَّمْسُ"), "aʃʃamsu");
    EXPECT_EQ(read("الشمس"), "aʃʃamasa");  // bare: every consonant with its default fatha
    // The plain word decides: a plain word without the article reads letter by letter.
    EXPECT_EQ(read("الشَّمْسُ", "شمس"), "aːlaʃʃamsu");
}

TEST(ArabicLetterRules, Keys) {
    EXPECT_EQ(arabic_lexicon_key("مَدْرَسَةٌ"), "مدرسة");
    EXPECT_EQ(arabic_lexicon_key("\u0627\u0654"), "\u0623");  // a combining hamza is kept as أ
    EXPECT_EQ(arabic_lexicon_key("كـتب."), "كـتب.");           // tatweel and a full stop stay
    EXPECT_EQ(arabic_lexicon_key(" كتب"), " كتب");              // no trimming
    EXPECT_EQ(strip_arabic_diacritics(U"\u0643\u0670\u065F\u06ED\u0640"), U"\u0643\u0640");
}

TEST(ArabicDiacriticLabels, Table) {
    const auto labels = build_arabic_diacritic_labels();
    const std::pair<const char*, std::u32string> rows[] = {
        {"X", U""},
        {"تطويل", U"\u0640"},
        {"سكون", U"\u0652"},
        {"شدة", U"\u0651"},
        {"شدة ضمة", U"\u0651\u064F"},
        {"شدة ضمتان", U"\u0651\u064C"},
        {"شدة فتحة", U"\u0651\u064E"},
        {"شدة فتحتان", U"\u0651\u064B"},
        {"شدة كسرة", U"\u0651\u0650"},
        {"شدة كسرتان", U"\u0651\u064D"},
        {"ضمة", U"\u064F"},
        {"ضمتان", U"\u064C"},
        {"فتحة", U"\u064E"},
        {"فتحتان", U"\u064B"},
        {"كسرة", U"\u0650"},
        {"كسرتان", U"\u064D"},
    };
    EXPECT_EQ(labels.size(), 16u);
    for (const auto& [name, marks] : rows) {
        const auto it = labels.find(name);
        ASSERT_NE(it, labels.end()) << name;
        std::string expected;
        for (const char32_t cp : marks) utf8_append(expected, cp);
        EXPECT_EQ(it->second, expected) << name;
    }
    for (const char* name : {"شدة  فتحة", "شدة\u00A0فتحة", "فتحة شدة", "fatha"}) EXPECT_FALSE(labels.count(name)) << name;
}

TEST(ArabicLexicon, Format) {
    std::istringstream in(
        "# comment\r\n  \t\r\n \t# indented comment\tx\r\nكتب\tka.ta.ba kutub\r\nكتب\tsecond\r\nno tab\r\n"
        "\tnoword\r\nقلم\t\r\nمَدْرَسَةٌ\tmadrasa\r\nنقاط\t...\r\n");
    const auto lexicon = parse_arabic_lexicon(in);
    EXPECT_EQ(lexicon, (std::unordered_map<std::string, std::string>{
                           {"كتب", "ka.ta.ba"}, {"مَدْرَسَةٌ", "madrasa"}, {"نقاط", "..."}}));
}

}  // namespace
}  // namespace wexhollow_tts
