// The Dutch converter: letter rules, number words, the stress move and the
// walk over a text with its lexicon, fixed words and switches.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/error_text.hpp"
#include "support/ipa_marks.hpp"
#include "wexhollow-tts/src/lang-specific/dutch_letter_rules.hpp"
#include "wexhollow-tts/src/lang-specific/dutch_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/dutch_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"

namespace wexhollow_tts {
namespace {

using wexhollow::test::error_of;
using wexhollow::test::without_stress_marks;

// Words are read by spelling alone, and with stress off the output must equal the stressed output
// with its marks removed. Ĳ folds to ij, hyphens are dropped before reading, as -a--b- gives ˈɑp,
// and a word without letters gives an empty string.
TEST(DutchLetterRules, WordsWithAndWithoutStress) {
    const std::pair<const char*, const char*> stressed[] = {
        {"café", "kɑfˈeː"},          {"situatie", "sɪtʏɑtˈi"}, {"natie", "nˈɑti"},   {"betalen", "bətˈɑlɛn"},
        {"vertellen", "vərtˈəllɛn"}, {"geestelijk", "ɣˈeːstəlɛik"}, {"open", "ɔpˈɛn"}, {"groei", "ɣrʌˈi"},
        {"Ĳs", "ˈɛis"},              {"ijs", "ˈɛis"},           {"pst", "ˈpst"},      {"-a--b-", "ˈɑp"},
        {"123", ""},                 {"'", ""},                 {"", ""},
    };
    for (const auto& [word, ipa] : stressed) {
        EXPECT_EQ(dutch_letter_rules(word, true), ipa) << word;
        EXPECT_EQ(dutch_letter_rules(word, false), without_stress_marks(ipa)) << word;
    }
    const std::pair<const char*, const char*> plain[] = {
        {"hier", "ɦiːr"},  {"niet", "nit"},    {"huis", "ɦʌys"},   {"koud", "kʌut"},      {"leeuw", "leːʏʋ"},
        {"nieuw", "nʌuʋ"}, {"zingen", "zɪŋɛn"}, {"ruïne", "rʏynə"}, {"philosophie", "fɪlɔsɔfi"}, {"bossen", "bɔsɛn"},
        {"hond", "ɦɔnt"},  {"vijftig", "vɛiftɪx"},
    };
    for (const auto& [word, ipa] : plain) EXPECT_EQ(dutch_letter_rules(word, false), ipa) << word;
    // Consonants between two vowels go to the later syllable: vertellen splits into ve, rte and
    // llen.
    EXPECT_EQ(dutch_syllables(U"yoghurt"), (std::vector<std::u32string>{U"y", U"o", U"ghurt"}));
    EXPECT_EQ(dutch_syllables(U"vertellen"), (std::vector<std::u32string>{U"ve", U"rte", U"llen"}));
}

TEST(DutchStress, MoveToVowelAndFinish) {
    // dutch_move_stress_to_vowel shifts a leading mark to just before the first vowel it finds,
    // keeping a tied affricate whole, as ˈt͡ʃa gives t͡ʃˈa. With no such vowel the mark goes to
    // the end, as ˈkʌt gives kʌtˈ, and unmarked input is unchanged.
    const std::pair<const char*, const char*> moves[] = {
        {"ˈstraːt", "strˈaːt"}, {"ˈbʌut", "bˈʌut"}, {"ˈkʌt", "kʌtˈ"}, {"ˈt͡ʃa", "t͡ʃˈa"}, {"", ""}, {"kat", "kat"}};
    for (const auto& [in, out] : moves) EXPECT_EQ(dutch_move_stress_to_vowel(in), out) << in;
    const DutchRuleG2p g2p(std::string(), DutchRuleG2pFlags{});
    // With true the given placement stands; with false the mark moves onto the vowel.
    EXPECT_EQ(dutch_finish_stress(g2p, "ˈstraːt", true), "ˈstraːt");
    EXPECT_EQ(dutch_finish_stress(g2p, "ˈstraːt", false), "strˈaːt");
    // A converter whose first flag is false drops every stress mark, secondary ones included.
    const DutchRuleG2p unstressed(std::string(), DutchRuleG2pFlags{false, true, true});
    EXPECT_EQ(dutch_finish_stress(unstressed, "ˌaːˈbeː", true), "aːbeː");
}

TEST(DutchNumbers, Words) {
    // Values up to 999999 are spelled. 1100 to 1999 read in hundreds, as 1234 gives twaalfhonderd,
    // but 1050 and 2000 upward use duizend. Seven or more digits and tokens with non-digits come
    // back unchanged, and leading zeros read digit by digit.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "nul"},       {"10", "tien"},   {"21", "eenentwintig"}, {"22", "tweeentwintig"},
        {"99", "negenennegentig"}, {"101", "honderd een"}, {"250", "tweehonderd vijftig"},
        {"1050", "duizend vijftig"}, {"1100", "elfhonderd"}, {"1234", "twaalfhonderd vierendertig"},
        {"1984", "negentienhonderd vierentachtig"}, {"2000", "tweeduizend"}, {"2001", "tweeduizend een"},
        {"2100", "tweeduizend honderd"}, {"10000", "tienduizend"}, {"21500", "eenentwintigduizend vijfhonderd"},
        {"100001", "honderd duizend een"},
        {"999999", "negenhonderd negenennegentig duizend negenhonderd negenennegentig"},
        {"007", "nul nul zeven"}, {"1234567", "1234567"},
        {"123456789012345678901234567890", "123456789012345678901234567890"}, {"", ""}, {"1a", "1a"},
    };
    for (const auto& [digits, words] : cases) EXPECT_EQ(dutch_number_token_words(digits), words) << digits;
    // Each helper throws for a value just outside its range, and the error text names the helper.
    EXPECT_EQ(error_of([] { dutch::below_100(100); }), "below_100");
    EXPECT_EQ(error_of([] { dutch::below_1000_spaced(1000); }), "below_1000_spaced");
    EXPECT_EQ(error_of([] { dutch::from_1000_to_9999(999); }), "from_1000_to_9999");
    EXPECT_THROW(dutch::from_1000_to_9999(10000), std::out_of_range);
}

TEST(DutchNumbers, Text) {
    // Only bare numbers are spelled, and a hyphen between two becomes tot. Ordinals, attached
    // letters, a leading minus and chains of three stay as written. Colon, comma, dot and brackets
    // split tokens, so 3.000 reads its parts separately.
    const std::pair<const char*, const char*> cases[] = {
        {"Ik heb 3 katten.", "Ik heb drie katten."},
        {"5-7 jaar", "vijf tot zeven jaar"},
        {"01-05", "nul een tot nul vijf"},
        {"1000000-2000000", "1000000 tot 2000000"},
        {"3e 20ste A4 12-jarige -5 5-7e 1-2-3", "3e 20ste A4 12-jarige -5 5-7e 1-2-3"},
        {"12:30", "twaalf:dertig"},
        {"3,5", "drie,vijf"},
        {"3.000", "drie.nul nul nul"},
        {"+5", "+vijf"},
        {"(12)", "(twaalf)"},
        {"12_3", "twaalf_drie"},
        {"tweeëntwintig", "tweeëntwintig"},
        {"a\xE9", "a\xC3\xA9"},  // a stray byte comes out as the character of its value
    };
    for (const auto& [text, expanded] : cases) EXPECT_EQ(expand_dutch_cardinal_digits(text), expanded) << text;
}

DutchRuleG2p dutch(const std::string& lexicon, DutchRuleG2pFlags flags = {}) { return DutchRuleG2p(lexicon, flags); }

TEST(DutchRuleG2p, LookupsAndAdjustments) {
    struct Case {
        const char* lexicon;
        const char* text;
        const char* ipa;
    };
    // With an empty lexicon, words go to built-in readings or the letter rules. Lexicon readings
    // are adjusted: x becomes ɣ in gaan and geven but not in chaos, and ʒiː in anarchie becomes
    // xi. A hyphenated word uses its parts only when both are listed. An empty reading silences
    // the word, and Greek passes through while ℝ is dropped. Where keys fold together, bank reads
    // B in either order and cafe reads X.
    const Case cases[] = {
        {"", "De", "də"},
        {"de\tdeː\n", "De", "deː"},
        {"", "Architecten", "ɑr.xiˈtɛktən"},
        {"anarchie\tɑ.nɑr.ʒiː\ngaan\txaːn\ngeven\tˈxeːvən\nchaos\txaːɔs\n", "anarchie gaan geven chaos",
         "ɑ.nɑr.xi ɣaːn ˈɣeːvən xaːɔs"},
        {"zee\tzeː\narend\taːrənt\n", "zee-arend", "zeː-aːrənt"},
        {"zee\tzeː\n", "zee-arend", "zˈeːɑrɛnt"},
        {"", "- -- 3-4-5", ""},
        {"zo\tzoː\n", "zo'n", "zoː'nˈ"},
        {"ijs\tɛis\n", "Ĳs", "ɛis"},
        {"", "Δέλτα ℝ", "Δέλτα"},
        {"Bank\tA\nbank\tB\n", "Bank bank", "B B"},
        {"bank\tB\nBank\tA\n", "Bank", "B"},
        {"café\tX\ncafe\tY\n", "cafe", "X"},
        {"leeg\t\n", "een leeg huis", "ən ɦˈʌys"},
        {"", "Steyn steyn", "stˈɛin stˈəin"},
        {"", "  De   de  ", "də də"},
        {"", "De\u00A0de", "də\u00A0də"},
    };
    for (const Case& c : cases) EXPECT_EQ(dutch(c.lexicon).text_to_ipa(c.text, nullptr), c.ipa) << c.text;
}

TEST(DutchRuleG2p, Switches) {
    // A false second flag leaves the letter rules' mark at the word start, and a false third flag
    // turns off number expansion.
    EXPECT_EQ(dutch("", {true, false, true}).text_to_ipa("Architecten Steyn", nullptr), "ɑr.xiˈtɛktən ˈstɛin");
    EXPECT_EQ(dutch("", {false, true, true}).text_to_ipa("Architecten Steyn", nullptr), "ɑr.xitɛktən stɛin");
    EXPECT_EQ(dutch("x\tˈɪks\n", {false, true, true}).text_to_ipa("x", nullptr), "ɪks");
    DutchRuleG2p plain = dutch("", {true, true, false});
    EXPECT_EQ(plain.text_to_ipa("12-14 2024 3-4-5", nullptr), "12-14 2024 3-4-5");

    // Numbers are expanded before the walk, so the trace shows the spelled word as its surface;
    // both entries carry source 2.
    DutchRuleG2p g2p = dutch("mensen\tmˈɛnsən\n");
    std::vector<G2pWordTrace> trace;
    const std::string ipa = g2p.text_to_ipa("21 mensen", &trace);
    EXPECT_EQ(ipa.substr(ipa.size() - std::string(" mˈɛnsən").size()), " mˈɛnsən");
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].surface, "eenentwintig");
    EXPECT_EQ(trace[1].surface, "mensen");
    EXPECT_EQ(trace[1].normalized, "mensen");
    EXPECT_EQ(trace[1].ipa, "mˈɛnsən");
    EXPECT_EQ(trace[0].source, 2);
    EXPECT_EQ(trace[1].source, 2);
}

TEST(DutchRuleG2p, DialectsKeysAndFiles) {
    // dialect_is_dutch ignores case and outer spaces and accepts an underscore, yet refuses nl-BE.
    EXPECT_EQ(dutch_dialect_ids(), (std::vector<std::string>{"nl", "nl-NL", "dutch"}));
    for (const char* id : {"nl", " NL_nl ", "Dutch"}) EXPECT_TRUE(dialect_is_dutch(id)) << id;
    EXPECT_FALSE(dialect_is_dutch("nl-BE"));
    // Keys are lowercased, lose diacritics and split the Ĳ ligature. Hyphens are kept, while
    // digits and letters without a plain base, such as Ø and ß, are dropped.
    const std::pair<const char*, const char*> keys[] = {{"Hiërarchie", "hierarchie"}, {"Ĳsland", "ijsland"},
                                                        {"e-mail", "e-mail"},         {"3D", "d"},
                                                        {"Øresund", "resund"},        {"Straße", "strae"},
                                                        {"2024", ""},                 {"Ÿpsilon", "ypsilon"}};
    for (const auto& [word, key] : keys) EXPECT_EQ(dutch_lexicon_key(word), key) << word;
    EXPECT_EQ(error_of([] { DutchRuleG2p(std::filesystem::path("/nonexistent/nl/dict.tsv"), DutchRuleG2pFlags{}); }),
              "Dutch lexicon: cannot open /nonexistent/nl/dict.tsv");
}

}  // namespace
}  // namespace wexhollow_tts
