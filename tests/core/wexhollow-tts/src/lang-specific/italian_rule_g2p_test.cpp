// The Italian converter: letter rules and stress, number words, and the walk
// over a text with its lexicon, function words and stress switches.
#include <gtest/gtest.h>

#include <stdexcept>

#include "wexhollow-tts/src/lang-specific/italian_letter_rules.hpp"
#include "wexhollow-tts/src/lang-specific/italian_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/italian_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"

namespace wexhollow_tts {
namespace {

// The stress mark goes right before the stressed vowel ("kˈasa"), so it leads only when the word
// starts with that vowel ("ˈakkwa"); upper case is folded, and a word with no letters gives an
// empty string.
TEST(ItalianLetterRules, WordsWithAndWithoutStress) {
    const std::pair<const char*, const char*> cases[] = {
        {"casa", "kˈasa"},     {"cena", "t͡ʃˈena"},    {"gelato", "d͡ʒelˈato"}, {"scala", "skˈala"},
        {"scena", "ʃˈena"},    {"ghiro", "ɡˈiro"},     {"città", "t͡ʃittˈa"},   {"perché", "perkˈe"},
        {"acqua", "ˈakkwa"},   {"zaino", "t͡sˈajno"},   {"figli", "fˈiʎ"},       {"xyz", "ˈkst͡s"},
        {"Casa", "kˈasa"},     {"12'!", ""},           {"--", ""},
    };
    for (const auto& [word, ipa] : cases) {
        EXPECT_EQ(italian_letter_rules(word, true), ipa) << word;
        std::string bare = ipa;
        // Same stripping as the Hindi helper: the mark is several bytes long, so erase uses its
        // byte size.
        for (size_t at; (at = bare.find("ˈ")) != std::string::npos;) bare.erase(at, std::string("ˈ").size());
        EXPECT_EQ(italian_letter_rules(word, false), bare) << word;
    }
    // Hyphen pieces are syllabified alone and the hyphens say nothing.
    EXPECT_EQ(italian_letter_rules("ca-sa", false), "kasa");
}

TEST(ItalianLetterRules, ClustersAndSyllables) {
    // A cluster splits between syllables after its first consonant ("st", "nch"), "str" keeps "tr"
    // with the next syllable, "br" goes to the next syllable whole, and an empty cluster gives two
    // empty parts.
    const std::pair<std::u32string, std::pair<std::u32string, std::u32string>> clusters[] = {
        {U"st", {U"s", U"t"}}, {U"str", {U"s", U"tr"}}, {U"nch", {U"n", U"ch"}}, {U"gn", {U"g", U"n"}},
        {U"cq", {U"c", U"q"}}, {U"tt", {U"t", U"t"}},   {U"br", {U"", U"br"}},   {U"", {U"", U""}}};
    for (const auto& [cluster, split] : clusters) EXPECT_EQ(split_italian_cluster(cluster), split);
    // Each vowel of "aereo" is its own syllable, "au" in "paura" stays together, and an accented ú
    // breaks that pair.
    EXPECT_EQ(italian_syllabify(U"aereo"), (std::vector<std::u32string>{U"a", U"e", U"re", U"o"}));
    EXPECT_EQ(italian_syllabify(U"paura"), (std::vector<std::u32string>{U"pau", U"ra"}));
    EXPECT_EQ(italian_syllabify(U"paúra"), (std::vector<std::u32string>{U"pa", U"ú", U"ra"}));  // ú splits
}

TEST(ItalianNumbers, Words) {
    // Leading zeros read digit by digit, hundreds and thousands are kept apart from the rest by a
    // space ("cento uno", "duemila ventiquattro"), and a multiplier fuses with "mila"
    // ("ventunomila"); a million and up, empty input and non-digits come back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "zero"},          {"00", "zero zero"},     {"0042", "zero zero quattro due"},
        {"100", "cento"},       {"101", "cento uno"},    {"108", "cento otto"},
        {"1000", "mille"},      {"1001", "mille uno"},   {"21000", "ventunomila"},
        {"100000", "centomila"}, {"2024", "duemila ventiquattro"},
        {"123456", "centoventitrémila quattrocento cinquantasei"},
        {"999999", "novecentonovantanovemila novecento novantanove"},
        {"1000000", "1000000"}, {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"", ""},               {"12a", "12a"},
    };
    for (const auto& [digits, words] : cases) EXPECT_EQ(italian_number_words(digits), words) << digits;
}

TEST(ItalianNumbers, TextRewrite) {
    // "1.000" is not read as a thousand: each side of the dot is read alone, so "000" gives three
    // zeros; a hyphen is spaced only between the first pair, and a run that touches a letter stays
    // as digits.
    const std::pair<const char*, const char*> cases[] = {
        {"dal 10-20 maggio", "dal dieci - venti maggio"},
        {"2-3-4", "due - tre-quattro"},
        {"1.000", "uno.zero zero zero"},
        {"3,5", "tre,cinque"},
        {"a10 10a", "a10 10a"},
        {"-5", "-cinque"},
        {"1000000", "1000000"},
    };
    for (const auto& [text, rewritten] : cases) EXPECT_EQ(expand_italian_cardinal_digits(text), rewritten) << text;
}

// Each helper must throw std::out_of_range whose what() is the helper's own name, for the first
// value past its range: 100 for under_100, 1000 for the two three-digit helpers, and 0 for the two
// that need a positive value.
TEST(ItalianNumbers, HelpersRefuseValuesOutOfRange) {
    std::vector<std::string> tokens;
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[] { italian::under_100(100); }, "under_100"},
        {[] { italian::hundred_head(0); }, "hundred_head"},
        {[] { italian::spell_1_999_fused(1000); }, "spell_1_999_fused"},
        {[&] { italian::tokens_0_999(1000, tokens); }, "tokens_0_999"},
        {[&] { italian::thousands_multiplier(0, tokens); }, "thousands_multiplier"},
    };
    for (const auto& [call, name] : cases) {
        try {
            call();
            // Reached only when the call returned normally; any other exception type escapes the
            // catch and fails the test.
            ADD_FAILURE() << name << " did not throw";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), name);
        }
    }
}

// Builds a converter from lexicon text; the empty braces give the default flags.
ItalianRuleG2p italian_converter(const std::string& lexicon, ItalianRuleG2pFlags flags = {}) {
    return ItalianRuleG2p(lexicon, flags);
}

TEST(ItalianConverter, WalkOverTheText) {
    // The comment, blank and TAB-less lines add no entries, so only "ciao" and "mondo" are looked
    // up.
    ItalianRuleG2p g2p = italian_converter("# comment\nciao\tˈt͡ʃao\nmondo\tˈmondo\nno tab here\n\n");
    EXPECT_EQ(g2p.text_to_ipa("", nullptr), "");
    EXPECT_EQ(g2p.text_to_ipa(" \t\r\n ", nullptr), "");
    // Lookup ignores case, outer white space is dropped, runs of spaces collapse to one, and
    // punctuation stays attached to its word.
    EXPECT_EQ(g2p.text_to_ipa("  Ciao,  mondo!  ", nullptr), "ˈt͡ʃao, ˈmondo!");
    for (const char* dash : {"-", "--"}) {
        std::vector<G2pWordTrace> trace;
        // A lone dash still gets its own trace entry with an empty IPA, yet the output has no gap
        // for it.
        EXPECT_EQ(g2p.text_to_ipa(std::string("ciao ") + dash + " mondo", &trace), "ˈt͡ʃao ˈmondo");
        ASSERT_EQ(trace.size(), 3u);
        EXPECT_EQ(trace[1].surface, dash);
        EXPECT_EQ(trace[1].ipa, "");
    }
}

TEST(ItalianConverter, Digits) {
    // The third flag off leaves every digit run and hyphen exactly as written.
    ItalianRuleG2p off = italian_converter("", {true, true, false});
    EXPECT_EQ(off.text_to_ipa("2024 e 10-20", nullptr), "2024 e 10-20");
    ItalianRuleG2p on = italian_converter("");
    std::vector<G2pWordTrace> trace;
    const std::string ipa = on.text_to_ipa("2024", &trace);
    // "2024" expands into two words, and each is traced and converted on its own; the output joins
    // their IPA with a space.
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].surface, "duemila");
    EXPECT_EQ(trace[1].surface, "ventiquattro");
    EXPECT_EQ(trace[0].source, 2);
    EXPECT_EQ(ipa, trace[0].ipa + " " + trace[1].ipa);
    EXPECT_EQ(on.text_to_ipa("1000000", nullptr), "1000000");
}

TEST(ItalianConverter, LexiconLines) {
    // Keys ignore case when looked up. In the first two cases the all-lowercase key's value comes
    // back whatever its line position and the query's casing; the third shows the first line
    // winning between two other casings.
    EXPECT_EQ(italian_converter("Roma\tA\nroma\tB\n").text_to_ipa("Roma", nullptr), "B");
    EXPECT_EQ(italian_converter("roma\tB\nRoma\tA\n").text_to_ipa("ROMA", nullptr), "B");
    EXPECT_EQ(italian_converter("Roma\tA\r\nROMA\tC\r\n").text_to_ipa("roma", nullptr), "A");  // the first line wins
    // The empty value drops the word but not its "!".
    EXPECT_EQ(italian_converter("casa\t\n").text_to_ipa("casa!", nullptr), "!");               // an empty IPA says nothing
}

TEST(ItalianConverter, HyphenPiecesFromTheLexicon) {
    ItalianRuleG2p g2p = italian_converter("porta\tˈpɔrta\nfinestra\tfiˈnɛstra\n");
    EXPECT_EQ(g2p.text_to_ipa("porta-finestra", nullptr), "ˈpɔrta-fiˈnɛstra");  // marks stay where written
    // One piece missing: the whole word goes to the letter rules.
    EXPECT_EQ(g2p.text_to_ipa("porta-casa", nullptr), "portakˈasa");
}

TEST(ItalianConverter, StressSwitches) {
    const std::string lexicon = "mondo\tˈmondo\n";
    struct Case {
        ItalianRuleG2pFlags flags;
        const char* della;
        const char* xyz;
        const char* mondo;
    };
    // The fields are with_stress, then a switch that moves the mark from before the stressed vowel
    // to the word start, then digits. With stress off, even the lexicon's mark is removed
    // ("mondo").
    const Case cases[] = {
        {{true, true, true}, "dˈɛlla", "kst͡sˈ", "ˈmondo"},
        {{true, false, true}, "ˈdɛlla", "ˈkst͡s", "ˈmondo"},
        {{false, true, true}, "dɛlla", "kst͡s", "mondo"},
    };
    for (const Case& c : cases) {
        ItalianRuleG2p g2p = italian_converter(lexicon, c.flags);
        EXPECT_EQ(g2p.text_to_ipa("della", nullptr), c.della);
        EXPECT_EQ(g2p.text_to_ipa("xyz", nullptr), c.xyz);
        EXPECT_EQ(g2p.text_to_ipa("mondo", nullptr), c.mondo);
        EXPECT_EQ(g2p.text_to_ipa("casa", nullptr), c.flags.with_stress ? "kˈasa" : "kasa");
    }
    // The list size is pinned, so adding or removing an articulated preposition shows up here.
    EXPECT_EQ(italian_articulated_prepositions().size(), 47u);
    // "gli" comes out with no stress mark, while "uno" beside it gets one.
    EXPECT_EQ(italian_converter("").text_to_ipa("gli uno", nullptr), "ʎi ˈuno");
}

TEST(ItalianConverter, DialectsAndLexiconFile) {
    // Ids match with outer white space, in any case, with underscore or hyphen, or as the language
    // name; another region, the native name and an empty id are rejected.
    for (const char* id : {"it_IT", "  it_IT \t", "it", "Italian", "IT-it"}) EXPECT_TRUE(dialect_is_italian(id)) << id;
    for (const char* id : {"it-CH", "italiano", ""}) EXPECT_FALSE(dialect_is_italian(id)) << id;
    try {
        ItalianRuleG2p g2p(std::filesystem::path("/nonexistent/it/dict.tsv"), ItalianRuleG2pFlags{});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // A missing lexicon path throws std::runtime_error naming that path.
        EXPECT_STREQ(e.what(), "Italian G2P: cannot read lexicon /nonexistent/it/dict.tsv");
    }
}

}  // namespace
}  // namespace wexhollow_tts
