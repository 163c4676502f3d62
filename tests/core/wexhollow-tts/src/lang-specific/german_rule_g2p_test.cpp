// The German converter: letter rules, number words, the stress finishing and
// the walk over a text with its lexicon and switches.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/error_text.hpp"
#include "support/ipa_marks.hpp"
#include "wexhollow-tts/src/lang-specific/german_letter_rules.hpp"
#include "wexhollow-tts/src/lang-specific/german_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/german_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"

namespace wexhollow_tts {
namespace {

using wexhollow::test::error_of;
using wexhollow::test::without_stress_marks;

TEST(GermanLetterRules, WordsWithAndWithoutStress) {
    // Each pair is a word and its stressed letter-rule IPA. Final b, d and g are devoiced, as in
    // "Tag" and "Zug". "ch" is x after a and u and ç after front vowels. Words joined by a hyphen
    // are read as one word with one mark. The accented letter of "Café" is dropped, and strings
    // with no letters give nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"Tag", "tˈak"},          {"Zug", "tsˈʊk"},           {"Bach", "bˈax"},         {"Buch", "bˈʊx"},
        {"ich", "ˈɪç"},           {"Mädchen", "mˈɛdçɛn"},     {"König", "kˈønɪç"},      {"Zeitung", "tsaɪ̯tˈʊŋ"},
        {"Nation", "natɪˈɔn"},    {"bekommen", "bəkˈɔmmɛn"},  {"verstehen", "fəʁstəˈɛn"}, {"Stein", "ʃtˈaɪ̯n"},
        {"Fenster", "fˈənstɛʁ"},  {"Auto-Stadt", "ˈaʊ̯tɔʃtadt"}, {"See", "sˈeː"},         {"Boot", "bˈoːt"},
        {"Liebe", "lˈiːbə"},      {"Vater", "fˈatɛʁ"},        {"ÄRGER", "ˈɛʁɡɛʁ"},      {"Café", "kˈaf"},
        {"brr", "ˈbʁʁ"},          {"Quote", "ˈkfɔtə"},        {"Celsius", "tsˈəlsɪʊs"}, {"123", ""},
        {"-", ""},                {"?!", ""},
        // An h before a vowel sounds at a start and after a consonant, but
        // not after a vowel or in th and ph.
        {"Haus", "hˈaʊ̯s"},        {"Theater", "tˈəatɛʁ"},     {"Philosoph", "pˈɪlɔsɔp"}, {"Krankenhaus", "kʁˈaŋkənhaʊ̯s"},
        {"erhalten", "əʁhaltˈɛn"}, {"Auto-Haus", "ˈaʊ̯tɔhaʊ̯s"},
    };
    for (const auto& [word, ipa] : cases) {
        EXPECT_EQ(german_letter_rules(word, true), ipa) << word;
        // The unstressed output must equal the stressed one with its marks removed, so the flag
        // changes nothing but the marks.
        EXPECT_EQ(german_letter_rules(word, false), without_stress_marks(ipa)) << word;
    }
}

TEST(GermanLetterRules, Pieces) {
    // Consonants between vowels go to the following syllable, giving "rste". Hyphens split
    // syllables without leaving empty ones.
    EXPECT_EQ(german_syllables(U"verstehen"), (std::vector<std::u32string>{U"ve", U"rste", U"hen"}));
    EXPECT_EQ(german_syllables(U"auto--stadt"), (std::vector<std::u32string>{U"au", U"to", U"stadt"}));
    EXPECT_TRUE(german_syllables(U"---").empty());
    // Nuclei are half-open index ranges: in "liebe", "ie" spans 1 to 3 as one nucleus and the
    // final "e" spans 4 to 5.
    EXPECT_EQ(german_vowel_nuclei(U"liebe"), (std::vector<std::pair<size_t, size_t>>{{1, 3}, {4, 5}}));
    EXPECT_EQ(german_vowel_nuclei(U"familie"), (std::vector<std::pair<size_t, size_t>>{{1, 2}, {3, 4}, {5, 7}}));
    EXPECT_EQ(german_unstressed_prefix_length(U"ver"), 0u);  // the prefix must be shorter than the word
    EXPECT_EQ(german_unstressed_prefix_length(U"entgegen"), 3u);  // "ent" is tried after "entgegen", which needs more
    // "ch" at the start of a word gives ç.
    EXPECT_EQ(german_ch_sound(U"chor", 0), "ç");
    // Index 4 follows the hyphen in "auto-stadt" and so starts a segment; in "autostadt" the same
    // index lies inside the word.
    EXPECT_TRUE(is_german_segment_start(U"auto-stadt", 4));
    EXPECT_FALSE(is_german_segment_start(U"autostadt", 4));
    // The last consonant is devoiced: ɡ becomes k, and the final v of "lov" becomes f.
    EXPECT_EQ(german_final_devoicing("ɡ"), "k");
    EXPECT_EQ(german_final_devoicing("lov"), "lof");
    // A primary mark standing before a consonant cluster moves to just before the vowel.
    EXPECT_EQ(german_mark_stressed_syllable("kˈfa"), "kfˈa");
}

TEST(GermanNumbers, Words) {
    // 100 is "hundert" without "ein", while 1000 is the single word "eintausend". From 2000 on,
    // "tausend" follows its count as a separate word. Leading zeros force a digit-by-digit
    // reading. One million and up, the empty string and strings holding a non-digit come back
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "null"},
        {"007", "null null sieben"},
        {"0815", "null acht eins fünf"},
        {"1", "eins"},
        {"21", "einundzwanzig"},
        {"31", "einunddreißig"},
        {"100", "hundert"},
        {"101", "hundert eins"},
        {"121", "hundert einundzwanzig"},
        {"200", "zweihundert"},
        {"1000", "eintausend"},
        {"1001", "eintausend eins"},
        {"1100", "eintausend hundert"},
        {"1990", "eintausend neunhundert neunzig"},
        {"2000", "zwei tausend"},
        {"2021", "zwei tausend einundzwanzig"},
        {"21000", "einundzwanzig tausend"},
        {"110000", "hundert zehn tausend"},
        {"999999", "neunhundert neunundneunzig tausend neunhundert neunundneunzig"},
        {"1000000", "1000000"},
        {"12345678901234567890", "12345678901234567890"},
        {"", ""},
        {"12a", "12a"},
    };
    for (const auto& [digits, words] : cases) EXPECT_EQ(german_number_words(digits), words) << digits;
}

TEST(GermanNumbers, TextAndRanges) {
    // A hyphen between two expanded numbers becomes "bis", but only once, so "16" in "12-14-16"
    // keeps its hyphen. A number touching a letter, "_" or a guillemet stays as digits, while "%"
    // does not block expansion. A dot splits "1.000" into two runs, the second read digit by
    // digit.
    const std::pair<const char*, const char*> cases[] = {
        {"1990-2000", "eintausend neunhundert neunzig bis zwei tausend"},
        {"12-14-16", "zwölf bis vierzehn-sechzehn"},
        {"ü12-14", "ü12-vierzehn"},
        {"5kg", "5kg"},
        {"A4", "A4"},
        {"10%", "zehn%"},
        {"«5»", "«5»"},
        {"007", "null null sieben"},
        {"1000000", "1000000"},
        {"12345678901234567890", "12345678901234567890"},
        {"1.000", "eins.null null null"},
        {"5_", "5_"},
        {"ohne Ziffern", "ohne Ziffern"},
    };
    for (const auto& [text, expanded] : cases) EXPECT_EQ(expand_german_cardinal_digits(text), expanded) << text;
}

TEST(GermanNumbers, RangeErrors) {
    std::vector<std::string> tokens;
    // Each helper throws std::out_of_range named after itself for a value outside its range. Zero
    // is rejected by the thousands helper and by the below-one-million helper.
    EXPECT_EQ(error_of([&] { german::append_german_below_1_000_000(1000000, tokens); }), "append_german_below_1_000_000");
    EXPECT_EQ(error_of([&] { german::append_german_tokens_thousands(0, tokens); }), "append_german_tokens_thousands");
    EXPECT_EQ(error_of([&] { german::append_german_tokens_1_999(1000, tokens); }), "append_german_tokens_1_999");
    EXPECT_EQ(error_of([&] { german::german_hundred_head(10); }), "german_hundred_head");
    EXPECT_EQ(error_of([&] { german::german_under_100_word(100); }), "german_under_100_word");
    EXPECT_THROW(german::append_german_below_1_000_000(0, tokens), std::out_of_range);
}

// The three bools fill the flags in order: with stress, vocoder stress, digit expansion.
GermanRuleG2p german(const std::string& lexicon, bool with_stress = true, bool vocoder = true, bool expand = true) {
    return GermanRuleG2p(lexicon, GermanRuleG2pFlags{with_stress, vocoder, expand});
}

TEST(GermanRuleG2p, FinishStressSwitches) {
    // The entry carries a secondary mark and a primary mark placed before the consonant ʃ.
    const std::string lexicon = "unterscheiden\tˌʊntəˈʃaɪ̯dn̩\n";
    // With both stress switches on, the primary mark moves to before the vowel. With vocoder
    // stress off, the lexicon marks stay as written. With stress off, all marks go, whatever the
    // vocoder switch says.
    const std::pair<GermanRuleG2pFlags, const char*> cases[] = {
        {{true, true, true}, "ˌʊntəʃˈaɪ̯dn̩"},
        {{true, false, true}, "ˌʊntəˈʃaɪ̯dn̩"},
        {{false, true, true}, "ʊntəʃaɪ̯dn̩"},
        {{false, false, true}, "ʊntəʃaɪ̯dn̩"},
    };
    for (const auto& [flags, ipa] : cases) {
        GermanRuleG2p g2p(lexicon, flags);
        EXPECT_EQ(g2p.text_to_ipa("unterscheiden", nullptr), ipa) << flags.with_stress << flags.vocoder_stress;
        // The voices' notation is applied in every setting.
        EXPECT_EQ(german_finish_stress(g2p, "t͡sʁ"), "tsɾ");
    }
}

TEST(GermanRuleG2p, LexiconAndSpellingVariants) {
    struct Case {
        const char* lexicon;
        const char* text;
        const char* ipa;
    };
    const Case cases[] = {
        {"strasse\tʃtʁˈaːsə\n", "Straße", "ʃtɾˈaːsə"},
        {"straße\tʃtʁˈaːsə\n", "Strasse", "ʃtɾˈaːsə"},
        {"schlossstrasse\tʃlˈɔsʃtʁaːsə\n", "Schlossstraße", "ʃlˈɔsʃtɾaːsə"},
        {"Weg\tveːk\nweg\tvɛk\n", "Weg", "vɛk"},
        {"weg\tvɛk\nWeg\tveːk\n", "Weg", "vɛk"},
        {"Haus\tˈhaʊ̯s\textra\n", "Haus", "hˈaʊ̯s\textra"},
        {"\xEF\xBB\xBFhaus\tX\n", "Haus", "X"},
        {"# haus\tX\n haus\tY\r\n", "Haus", "Y"},
        {"email\tˈiːmeɪ̯l\n", "E-Mail", "ˈiːmeɪ̯l"},
        {"", "E-Mail", "ˈəmaɪ̯l"},
        {"haus\t\n", "ein Haus da", "ˈaɪ̯n dˈa"},  // an empty pronunciation makes the word vanish
        {"", "Vater", "fˈatɛɾ"},
    };
    for (const Case& c : cases) EXPECT_EQ(german(c.lexicon).text_to_ipa(c.text, nullptr), c.ipa) << c.text;
}

TEST(GermanRuleG2p, TextWalk) {
    GermanRuleG2p g2p = german("hallo\thˈalo\nwelt\tvˈɛlt\ngeht\tɡˈeːt\n");
    // Punctuation stays in place, and runs of spaces, tabs and newlines shrink to one space, but a
    // no-break space is kept. A word in another script is dropped. 1234567 is past the speller and
    // stays as digits. "5_" is left alone by the text expansion, yet the walk still reads the lone
    // "5".
    const std::pair<const char*, const char*> cases[] = {
        {"Hallo,Welt", "hˈalo,vˈɛlt"},
        {"Hallo, Welt!", "hˈalo, vˈɛlt!"},
        {"geht's", "ɡˈeːt'sˈ"},
        {"  Hallo   Welt  ", "hˈalo vˈɛlt"},
        {"Hallo\t\nWelt", "hˈalo vˈɛlt"},
        {"Hallo\u00A0Welt", "hˈalo\u00A0vˈɛlt"},
        {"Hallo Δέλτα Welt", "hˈalo vˈɛlt"},
        {"1234567", "1234567"},
        {"5_", "fˈʏnf_"},
        {"", ""},
    };
    for (const auto& [text, ipa] : cases) EXPECT_EQ(g2p.text_to_ipa(text, nullptr), ipa) << text;

    // The vector starts with one entry, so the checks show new entries are added after it.
    std::vector<G2pWordTrace> trace(1);
    g2p.text_to_ipa("21, 5_", &trace);
    ASSERT_EQ(trace.size(), 3u);  // appended, never cleared
    // "21" is expanded before the walk, so both the surface and the normalized form are the number
    // word.
    EXPECT_EQ(trace[1].surface, "einundzwanzig");
    EXPECT_EQ(trace[1].normalized, "einundzwanzig");
    // The "5" kept by the expansion is traced as itself, with an empty normalized form, and the
    // walk reads it as a number.
    EXPECT_EQ(trace[2].surface, "5");
    EXPECT_EQ(trace[2].normalized, "");
    EXPECT_EQ(trace[2].source, 2);
    EXPECT_EQ(trace[2].ipa, "fˈʏnf");
}

TEST(GermanRuleG2p, WithoutDigitExpansion) {
    GermanRuleG2p g2p = german("d\tdeː\n", true, true, false);
    // With expansion off, the digits and the range keep their form. In "3D" the digit is dropped
    // and the rest is found under the key "d".
    EXPECT_EQ(g2p.text_to_ipa("12-14 und 2024", nullptr), "12-14 ˈʊnt 2024");
    EXPECT_EQ(g2p.text_to_ipa("3D", nullptr), "deː");
}

TEST(GermanRuleG2p, DialectsAndFiles) {
    EXPECT_EQ(german_dialect_ids(), (std::vector<std::string>{"de", "de-DE", "german"}));
    // As in French, case, surrounding spaces and "_" for "-" do not matter, while another region,
    // a three-letter code and an empty id fail.
    for (const char* id : {"de", " DE_de ", "German"}) EXPECT_TRUE(dialect_is_german(id)) << id;
    for (const char* id : {"de-AT", "deu", ""}) EXPECT_FALSE(dialect_is_german(id)) << id;
    EXPECT_EQ(error_of([] { GermanRuleG2p(std::filesystem::path("/nonexistent/de/dict.tsv"), GermanRuleG2pFlags{}); }),
              "German lexicon: cannot open /nonexistent/de/dict.tsv");
    // Keys lose the hyphen and are lowercased. A word in another script gives an empty key, and
    // everything after "Caf" is dropped from the last word.
    EXPECT_EQ(german_lexicon_key("Nord-Süd"), "nordsüd");
    EXPECT_EQ(german_lexicon_key("Δέλτα"), "");
    EXPECT_EQ(german_lexicon_key("Café\u1E9E3"), "caf");
}

}  // namespace
}  // namespace wexhollow_tts
