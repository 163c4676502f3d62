// The Turkish converter: letter rules with their stress, number words, and
// the walk over a text.
#include <gtest/gtest.h>

#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/lang-specific/turkish_rule_g2p.hpp"

namespace wexhollow_tts {
namespace {

// Tests the Turkish converter: the word rules with and without stress marks, number words and
// digit expansion, the walk over a text with its trace, and which dialect ids are accepted. This
// flag word is passed whole to TurkishRuleG2p. Elsewhere in this file, 0x0100 alone gives output
// with no stress marks and 0x0001 alone leaves digits unexpanded.
constexpr uint16_t kStressAndDigits = 0x0101;

TEST(TurkishLetterRules, WordsWithAndWithoutStress) {
    // These rows show how ğ behaves. After a vowel and before a consonant or word end it lengthens
    // the vowel (dağ gives daː); between back vowels it is ɰ; next to e it is j; alone it gives
    // nothing. k and g become c and ɟ next to front vowels, â is read as a, and ASCII "I" is
    // dotless ɯ while "İ" is i. Digits inside a word are dropped or kept as the rows show.
    const std::pair<const char*, const char*> cases[] = {
        {"dağ", "dˈaː"},         {"dağlar", "daːlˈaɾ"},   {"yağmur", "jaːmˈuɾ"},  {"öğrenci", "øːɾendʒˈi"},
        {"oğlu", "oːlˈu"},       {"soğuk", "soɰˈuk"},     {"ağaç", "aɰˈatʃ"},     {"kâğıt", "kaɰˈɯt"},
        {"değer", "dejˈeɾ"},     {"eğer", "ejˈeɾ"},       {"ğ", ""},              {"köy", "cˈøj"},
        {"kitap", "citˈap"},     {"kalp", "kˈalp"},       {"gönül", "ɟønˈyl"},    {"Gül", "ɟˈyl"},
        {"göz", "ɟˈøz"},         {"müzik", "myzˈic"},     {"çiçek", "tʃitʃˈec"},  {"Işık", "ɯʃˈɯk"},
        {"İstanbul", "istanbˈul"}, {"ISPARTA", "ɯspaɾtˈa"}, {"hâlâ", "halˈa"},    {"Türkiye", "tyɾcijˈe"},
        {"şeker", "ʃecˈeɾ"},     {"genç", "ɟˈentʃ"},      {"brr", "bɾɾ"},         {"2024", "2024"},
        {"A4", "ˈa"},            {"xq", "ksk"},
    };
    for (const auto& [word, ipa] : cases) {
        EXPECT_EQ(turkish_word_to_ipa(true, word), ipa) << word;
        // The bare expectation is the stressed one with every mark erased. The mark is two UTF-8
        // bytes, so its length comes from the string, and find restarts after each erase.
        std::string bare = ipa;
        for (size_t at; (at = bare.find("ˈ")) != std::string::npos;) bare.erase(at, std::string("ˈ").size());
        EXPECT_EQ(turkish_word_to_ipa(false, word), bare) << word;
    }
    EXPECT_EQ(turkish_stress("kaːˈl"), "kˈaːl");  // before a long vowel, never inside it
}

TEST(TurkishNumbers, Words) {
    // 11 is read as two words, "on bir". 100 and 1000 are "yüz" and "bin" with no "bir" before
    // them. Leading zeros are read digit by digit, and inputs from 1000000 up or with non-digits
    // are returned unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "sıfır"},       {"00", "sıfır sıfır"},   {"007", "sıfır sıfır yedi"}, {"11", "on bir"},
        {"10", "on"},         {"100", "yüz"},          {"101", "yüz bir"},          {"200", "iki yüz"},
        {"1000", "bin"},      {"1001", "bin bir"},     {"2024", "iki bin yirmi dört"},
        {"123456", "yüz yirmi üç bin dört yüz elli altı"},
        {"999999", "dokuz yüz doksan dokuz bin dokuz yüz doksan dokuz"},
        {"1000000", "1000000"}, {"12345678901234567890123", "12345678901234567890123"}, {"", ""}, {"1a", "1a"},
    };
    for (const auto& [digits, words] : cases) EXPECT_EQ(turkish_number_words(digits), words) << digits;
    // The hyphen between two numbers becomes " - ", and a suffix after an apostrophe stays joined
    // to the expanded word.
    EXPECT_EQ(expand_turkish_cardinal_digits("1990-2000 5'te"), "bin dokuz yüz doksan - iki bin beş'te");
}

TEST(TurkishRuleG2p, Text) {
    TurkishRuleG2p g2p(kStressAndDigits);
    // A suffix after an apostrophe gets its own stress mark. NBSP splits words like a space, a
    // word that gives no IPA vanishes along with its space, and expanded digits are stressed word
    // by word.
    const std::pair<const char*, const char*> cases[] = {
        {"Merhaba, dünya!", "meɾhabˈa, dynjˈa!"},
        {"1990-2000 yılları", "bˈin dokˈuz jˈyz doksˈan - icˈi bˈin jɯllaɾˈɯ"},
        {"Ankara'da", "ankaɾˈa'dˈa"},
        {"İstanbul'da", "istanbˈul'dˈa"},
        {"007", "sɯfˈɯɾ sɯfˈɯɾ jedˈi"},
        {"0", "sɯfˈɯɾ"},
        {"A4", "ˈa"},
        {"1000000", "1000000"},
        {"kale\u00A0ev", "kalˈe ˈev"},
        {"   kale", "kalˈe"},
        {"kale ğ ev", "kalˈe ˈev"},
        {"kus\u0327", "kˈuʃ"},  // a combining cedilla stays with its letter
        {"", ""},
    };
    for (const auto& [text, ipa] : cases) EXPECT_EQ(g2p.text_to_ipa(text, nullptr), ipa) << text;
    // With only 0x0100 set, the same text comes out with no stress marks at all.
    EXPECT_EQ(TurkishRuleG2p(0x0100).text_to_ipa("Merhaba, dünya!", nullptr), "meɾhaba, dynja!");

    // With only 0x0001 set, digits stay as digits, yet each number still gets a trace entry.
    TurkishRuleG2p plain(0x0001);
    std::vector<G2pWordTrace> trace;
    EXPECT_EQ(plain.text_to_ipa("2024 12345678901234567890123", &trace), "2024 12345678901234567890123");
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].surface, "2024");
    // For an unexpanded number, surface, normalized and ipa all hold the same digits.
    EXPECT_EQ(trace[0].normalized, "2024");
    EXPECT_EQ(trace[0].ipa, "2024");
    EXPECT_EQ(trace[0].source, 2);
}

TEST(TurkishRuleG2p, Dialects) {
    EXPECT_EQ(turkish_dialect_ids(), (std::vector<std::string>{"tr", "tr-TR", "turkish"}));
    // Matching ignores case, surrounding spaces and whether the separator is a hyphen or an
    // underscore.
    for (const char* id : {"tr", "TR-tr", " tr_TR ", "Turkish"}) EXPECT_TRUE(dialect_is_turkish(id)) << id;
    // An extra subtag, a three-letter code and the native name are all rejected.
    for (const char* id : {"tr-TR-x", "tur", "türkçe"}) EXPECT_FALSE(dialect_is_turkish(id)) << id;
}

}  // namespace
}  // namespace wexhollow_tts
