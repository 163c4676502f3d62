// The Portuguese converter: word key and fixed words, Roman numerals, letter
// rules of both dialects, number words, the lookup order and the walk.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/error_text.hpp"
#include "wexhollow-tts/src/lang-specific/portuguese_fixed_words.hpp"
#include "wexhollow-tts/src/lang-specific/portuguese_letter_rules.hpp"
#include "wexhollow-tts/src/lang-specific/portuguese_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/portuguese_roman_numerals.hpp"
#include "wexhollow-tts/src/lang-specific/portuguese_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"

namespace wexhollow_tts {
namespace {

using wexhollow::test::error_of;

// portuguese_word_key lowercases, including accented capitals, and turns the curly apostrophe into
// a straight one. It keeps hyphens and drops digits, the ordinal sign, underscores and letters
// such as Ñ. So "12ª" keys to the empty string and "2a" to "a".
TEST(PortugueseFixedWords, KeyAndTables) {
    const std::pair<const char*, const char*> keys[] = {
        {"Don\u2019t-Stop", "don't-stop"}, {"São", "são"}, {"12ª", ""}, {"2a", "a"}, {"ÀS_", "às"}, {"Ñu", "u"}};
    // Each failure message carries the token, so a broken row names itself.
    for (const auto& [token, key] : keys) EXPECT_EQ(portuguese_word_key(token), key) << token;
    const auto& br = portuguese_function_words_br();
    const auto& pt = portuguese_function_words_pt();
    // The two dialect tables must stay the same size, 38 entries each.
    EXPECT_EQ(br.size(), 38u);
    EXPECT_EQ(pt.size(), 38u);
    // One key, two readings: the Brazilian table ends in ʊs, the European one in uʃ.
    EXPECT_EQ(br.at(portuguese_word_key("Pelos")), "ˈpɛlʊs");
    EXPECT_EQ(pt.at(portuguese_word_key("Pelos")), "ˈpɛluʃ");
    // The apostrophe survives in the key, so "pelo's" never reaches the entry for "pelo".
    EXPECT_EQ(br.count(portuguese_word_key("pelo's")), 0u);
    EXPECT_EQ(br.at(portuguese_word_key("À")), "a");
    EXPECT_EQ(pt.at(portuguese_word_key("À")), "a");
    // The exempt words are looked up by raw strings below, so the set holds already-keyed,
    // lowercase spellings.
    EXPECT_EQ(portuguese_exception_words().size(), 3u);
    EXPECT_EQ(portuguese_esh_exempt_words().size(), 15u);
    for (const char* word : {"francês", "mês"}) EXPECT_EQ(portuguese_esh_exempt_words().count(word), 1u) << word;
    EXPECT_EQ(portuguese_esh_exempt_words().count("casas"), 0u);
}

// Each row holds a key, its Brazilian reading and its European one. The two readings differ only
// where a final unstressed vowel differs, as in xx.
TEST(PortugueseRomanNumerals, Readings) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"xx", "ˈvĩtʃi", "ˈvĩtʃɨ"},         {"xxi", "vĩˈtʃiˈeũ", "vĩˈtʃiˈeũ"}, {"vi", "ˈsejs", "ˈsejs"},
        {"c", "ˈsẽtʃi", "ˈsẽtʃi"},          {"l", "ˈsĩkwẽtɐ", "ˈsĩkwẽtɐ"},     {"i", "ˈũ", "ˈũ"},
        {"xl", "kwɐˈɾẽtɐ", "kwɐˈɾẽtɐ"},     {"xc", "ˈnɔvẽtʃi", "ˈnɔvẽtʃi"},    {"ix", "ˈnɔvi", "ˈnɔvi"},
        {"xiv", "kaɪˈɔɾzi", "kaɪˈɔɾzi"},    {"iiii", "ˈkwatɾʊ", "ˈkwatɾʊ"},    {"xviii", "dɛˈzejzj", "dɛˈzejzj"},
        {"v", "ˈsi\u0303kʊ", "ˈsi\u0303kʊ"}, {"xi", "ˈɔ\u0303zi", "ˈɔ\u0303zi"}};
    for (const auto& [key, br, pt] : cases) {
        // The second argument selects the European reading, so false is pt-BR and true is pt-PT.
        EXPECT_EQ(portuguese_roman_numeral_ipa(key, false), std::optional<std::string>(br)) << key;
        EXPECT_EQ(portuguese_roman_numeral_ipa(key, true), std::optional<std::string>(pt)) << key;
    }
    // These keys get no reading, even where they spell a valid numeral such as "d", "mm" or
    // "xxii". Only the forms in the reading table answer.
    for (const char* key : {"mil", "d", "mm", "civil", "mmmm", "xxii", "xx-xx", "d'x", "casa", ""})
        EXPECT_EQ(portuguese_roman_numeral_ipa(key, false), std::nullopt) << key;
    // Parsing is case-insensitive and subtracts a value placed before a larger one, so it accepts
    // non-canonical forms. IIV is 1 - 1 + 5 = 5, VX is -5 + 10 = 5, IM is -1 + 1000 = 999, and MIL
    // is 1000 - 1 + 50 = 1049.
    const std::pair<const char*, int> values[] = {{"IIV", 5}, {"VX", 5}, {"IM", 999}, {"MIL", 1049}, {"mmmcmxcix", 3999}};
    for (const auto& [text, value] : values) EXPECT_EQ(parse_roman_numeral(text), std::optional<int>(value)) << text;
}

// The arguments are the word, the European flag and the stress flag. The mark goes right before
// the stressed vowel, not at the syllable start. Input is trimmed and lowercased. A word with
// nothing readable, such as "y" or "12!", gives an empty string. A leading hyphen is dropped, and
// an inner hyphen keeps both halves, each with its own stress.
TEST(PortugueseLetterRules, BrazilianAndEuropean) {
    const std::pair<const char*, const char*> brazilian[] = {
        {"casa", "kˈasɐ"},        {"carro", "kˈaʁʊ"},       {"prato", "pʁˈatʊ"},       {"honra", "ˈonʁɐ"},
        {"quando", "kwˈandʊ"},    {"guerra", "ɡˈeʁɐ"},      {"queijo", "kɪˈiʒʊ"},      {"pão", "pˈɐ̃w̃"},
        {"nação", "nɐsˈɐ̃w̃"},      {"limões", "limo\u0303ˈes"}, {"irmã", "iɾmˈɐ\u0303"}, {"homem", "ˈomɪm"},
        {"papel", "pɐpˈel"},      {"cidade", "sidˈadɪ"},    {"rua", "ʁˈua"},           {"Brasil", "bʁɐsˈil"},
        {"xícara", "ʒˈikɐɾɐ"},    {"xadrez", "ksɐdʁˈez"},   {"próximo", "pʁˈɔʒimʊ"},   {"ciência", "sˈiɛnsiɐ"},
        {"português", "pʊɾtuɡˈɛs"}, {" ÁGUA ", "ˈaɡuɐ"},    {"y", ""},                 {"hmm", "ˈmm"},
        {"12!", ""},              {"-casa", "kˈasɐ"},       {"guarda-chuva", "ɡˈuaɾdɐ-ʃˈuvɐ"},
        {"camisola", "kɐmizˈolɐ"}, {"exame", "ɪʒˈamɪ"},     {"Táxi", "ˈtaksi"},        {"escola", "ɪskˈɔlɐ"}};
    for (const auto& [word, ipa] : brazilian) {
        EXPECT_EQ(portuguese_letter_rules(word, false, true), ipa) << word;
        // Turning stress off must remove every mark, not just move it.
        EXPECT_EQ(portuguese_letter_rules(word, false, false).find("ˈ"), std::string::npos) << word;
    }
    // The European rules differ from the Brazilian ones in several ways. Final unstressed e
    // becomes ɨ and final o becomes u. The s in camisola becomes ʒ, and the x in exame becomes ʃ.
    // Other words, such as ÁGUA and escola, read the same in both dialects.
    const std::pair<const char*, const char*> european[] = {
        {"carro", "kˈaʁu"}, {"cidade", "sidˈadɨ"}, {"homem", "ˈomɨm"}, {"exame", "ɨʃˈamɨ"},
        {"camisola", "kɐmiʒˈolɐ"}, {" ÁGUA ", "ˈaɡuɐ"}, {"escola", "ɪskˈɔlɐ"}};
    for (const auto& [word, ipa] : european) EXPECT_EQ(portuguese_letter_rules(word, true, true), ipa) << word;
    // Without stress every a, e and o is reduced.
    EXPECT_EQ(portuguese_letter_rules("casa", false, false), "kɐsɐ");
    EXPECT_EQ(portuguese_letter_rules("quando", false, false), "kwɐndʊ");
    // The written accent on á stops the reduction, so táxi keeps a plain a.
    EXPECT_EQ(portuguese_letter_rules("táxi", false, false), "taksi");
}

// apply_pt_pt_final_esh takes the rule IPA and the word key. The key lets it decide from the
// spelling, so exempt words, and endings such as -z, -ns or doubled s, keep their s. The flag in
// each row says whether the final IPA byte should become ʃ.
TEST(PortugueseLetterRules, EuropeanFinalEsh) {
    const std::pair<const char*, bool> words[] = {{"casas", true}, {"mães", true}, {"meses", true}, {"cais", false},
                                                  {"vírus", false}, {"três", false}, {"lápis", false}, {"luz", false},
                                                  {"homens", false}, {"oss", false}, {"passss", false}};
    for (const auto& [word, esh] : words) {
        const std::string ipa = portuguese_letter_rules(word, true, true);
        const std::string got = apply_pt_pt_final_esh(ipa, portuguese_word_key(word));
        // Only the last character is swapped. A final s is one byte in UTF-8, so substr(0, size -
        // 1) drops exactly that s.
        if (esh) EXPECT_EQ(got, ipa.substr(0, ipa.size() - 1) + "ʃ") << word;
        else EXPECT_EQ(got, ipa) << word;
    }
    // Full results: the ʃ follows ɐ, the nasal glide and ɨ without moving the stress mark.
    EXPECT_EQ(apply_pt_pt_final_esh(portuguese_letter_rules("casas", true, true), "casas"), "kˈasɐʃ");
    EXPECT_EQ(apply_pt_pt_final_esh(portuguese_letter_rules("mães", true, true), "mães"), "mˈɐ̃j̃ʃ");
    EXPECT_EQ(apply_pt_pt_final_esh(portuguese_letter_rules("meses", true, true), "meses"), "mˈesɨʃ");
}

// The last two columns are the Brazilian and European words. Leading zeros make the run read digit
// by digit. 16 and 19 differ between dialects. 100 alone is cem, but cento when more follows.
// Every group is joined with "e", as in 1234. From a million up, and for non-digit input, the text
// comes back unchanged.
TEST(PortugueseNumbers, WordsInBothDialects) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"0", "zero", "zero"},
        {"00", "zero zero", "zero zero"},
        {"007", "zero zero sete", "zero zero sete"},
        {"21", "vinte e um", "vinte e um"},
        {"10", "dez", "dez"},
        {"16", "dezesseis", "dezasseis"},
        {"14", "catorze", "catorze"},
        {"19", "dezenove", "dezanove"},
        {"100", "cem", "cem"},
        {"101", "cento e um", "cento e um"},
        {"110", "cento e dez", "cento e dez"},
        {"200", "duzentos", "duzentos"},
        {"250", "duzentos e cinquenta", "duzentos e cinquenta"},
        {"1000", "mil", "mil"},
        {"1001", "mil e um", "mil e um"},
        {"1100", "mil e cem", "mil e cem"},
        {"1234", "mil e duzentos e trinta e quatro", "mil e duzentos e trinta e quatro"},
        {"2000", "dois mil", "dois mil"},
        {"100000", "cem mil", "cem mil"},
        {"101000", "cento e um mil", "cento e um mil"},
        {"999999", "novecentos e noventa e nove mil e novecentos e noventa e nove",
         "novecentos e noventa e nove mil e novecentos e noventa e nove"},
        {"1000000", "1000000", "1000000"},
        {"123456789012345678901234", "123456789012345678901234", "123456789012345678901234"},
        {"12a", "12a", "12a"},
        {"", "", ""},
    };
    for (const auto& [digits, br, pt] : cases) {
        EXPECT_EQ(portuguese_number_words(digits, false), br) << digits;
        EXPECT_EQ(portuguese_number_words(digits, true), pt) << digits;
    }
    // Only the first hyphen between numbers becomes a spaced " - ". Later hyphens stay glued, and
    // "05" reads as zero cinco. Digits joined to letters or underscores are left alone. A number
    // too large to read stays as digits, while the range hyphen after it is still spaced.
    const std::pair<const char*, const char*> texts[] = {
        {"de 10-20 dias", "de dez - vinte dias"},
        {"1-2-3", "um - dois-três"},
        {"2023-10-05", "dois mil e vinte e três - dez-zero cinco"},
        {"abc123 x_12", "abc123 x_12"},
        {"1234567-5", "1234567 - cinco"},
    };
    for (const auto& [text, out] : texts) EXPECT_EQ(expand_portuguese_cardinal_digits(text, false), out) << text;
    // The helpers throw when the argument is past their range. error_of returns the message, and
    // the message is the helper's name. sink collects the words the helpers emit.
    std::vector<std::string> sink;
    EXPECT_EQ(error_of([&] { portuguese::below_1m(1000000, false, sink); }), "below_1m");
    EXPECT_EQ(error_of([&] { portuguese::below_1000(1000, false, sink); }), "below_1000");
    EXPECT_EQ(error_of([&] { portuguese::under_100(100, false, sink); }), "under_100");
    EXPECT_EQ(error_of([] { portuguese::teens(10, true); }), "teens");
}

// Builds a converter from lexicon text in memory. The defaults are the Brazilian dialect and
// default flags.
PortugueseRuleG2p portuguese_converter(const std::string& lexicon, bool european = false, PortugueseRuleG2pFlags flags = {}) {
    return PortugueseRuleG2p(lexicon, european, flags);
}

// Lexicon lines are word, tab, IPA. Syllable dots are removed on the default path, as xxii and
// cidade show. A word is tried as a Roman numeral first, then against the lexicon, then by the
// letter rules. Stray hyphens and underscores around or instead of a word read as nothing.
TEST(PortugueseConverter, LookupOrder) {
    const std::string lexicon =
        "vi\tLEXICON\nxxii\tˈvĩtʃi.ˈdojs\nbem\tˈbẽj̃\nguarda\tˈɡwaɾ.dɐ\nchuva\tˈʃu.vɐ\nmundo\tˈmundʊ\n"
        "cidade\tsi.ˈda.dʒi\n";
    PortugueseRuleG2p g2p = portuguese_converter(lexicon);
    const std::pair<const char*, const char*> cases[] = {
        {"vi", "ˈsejs"},                      // the numeral comes before the lexicon
        {"x2", "ˈdɛjs"},                      // digits leave the key "x"
        {"xxii", "ˈvĩtʃiˈdojs"},              // beyond the numeral table: the lexicon
        {"-bem", "ˈbẽj̃"},
        {"bem-", "ˈbẽj̃"},
        {"guarda-chuva", "ˈɡwaɾdɐ-ˈʃuvɐ"},     // lexicon marks stay where written
        {"guarda-roupa", "ɡˈuaɾdɐ-ʁˈowpɐ"},   // one piece missing: the letter rules
        {"mundo", "ˈmundʊ"},
        {"pelo", "pˈɛlʊ"},                    // function words are moved onto the vowel
        {"escola", "ɪskˈɔlɐ"},                // an exception keeps its mark
        {"cidade", "siˈdadʒi"},
        {"_", ""},
        {"-", ""},
        {"--", ""},
    };
    for (const auto& [word, ipa] : cases) EXPECT_EQ(g2p.text_to_ipa(word, nullptr), ipa) << word;

    // With vocoder_stress off, the function word pelo keeps its mark at the syllable start, as
    // written. keep_syllable_dots leaves the lexicon dots in place.
    PortugueseRuleG2pFlags in_place;
    in_place.vocoder_stress = false;
    in_place.keep_syllable_dots = true;
    PortugueseRuleG2p kept = portuguese_converter(lexicon, false, in_place);
    EXPECT_EQ(kept.text_to_ipa("cidade", nullptr), "si.ˈda.dʒi");
    EXPECT_EQ(kept.text_to_ipa("pelo", nullptr), "ˈpɛlʊ");

    // with_stress off strips marks from numeral, lexicon and rule readings alike. The letter rules
    // then also reduce the vowels of casa.
    PortugueseRuleG2pFlags unstressed;
    unstressed.with_stress = false;
    EXPECT_EQ(portuguese_converter(lexicon, false, unstressed).text_to_ipa("mundo vi pelo casa xxii", nullptr),
              "mundʊ sejs pɛlʊ kɐsɐ vĩtʃidojs");
}

// The final-ʃ step is applied after the letter rules only. A lexicon reading such as meses keeps
// its written s.
TEST(PortugueseConverter, EuropeanFinalEshOnlyForRuleWords) {
    PortugueseRuleG2p pt = portuguese_converter("meses\tˈmezɨs\n", true);
    EXPECT_EQ(pt.text_to_ipa("casas meses", nullptr), "kˈasɐʃ ˈmezɨs");
    PortugueseRuleG2pFlags no_esh;
    no_esh.apply_pt_pt_final_esh = false;
    // Turning off the flag, or choosing Brazilian, leaves the final s as the rules produce it.
    EXPECT_EQ(portuguese_converter("", true, no_esh).text_to_ipa("casas", nullptr), "kˈasɐs");
    EXPECT_EQ(portuguese_converter("", false).text_to_ipa("casas", nullptr), "kˈasɐs");
    // Uppercase XX still finds the numeral through the lowercase key, with the European final ɨ.
    EXPECT_EQ(portuguese_converter("", true).text_to_ipa("XX", nullptr), "ˈvĩtʃɨ");
}

// Runs of blanks collapse to one space and the ends are trimmed. Punctuation next to a word passes
// through in place.
TEST(PortugueseConverter, WalkOverTheText) {
    PortugueseRuleG2p g2p = portuguese_converter("dez\tdɛs\nvinte\tvĩtʃi\nágua\tˈaɡwɐ\nrio\tRIO_LOWER\nRio\tRIO_NAME\n");
    EXPECT_EQ(g2p.text_to_ipa("", nullptr), "");
    EXPECT_EQ(g2p.text_to_ipa(" \t\r\n", nullptr), "");
    EXPECT_EQ(g2p.text_to_ipa("  dez  \t\nvinte ", nullptr), "dɛs vĩtʃi");
    EXPECT_EQ(g2p.text_to_ipa("(dez), vinte.", nullptr), "(dɛs), vĩtʃi.");
    EXPECT_EQ(g2p.text_to_ipa("dez\u00A0vinte", nullptr), "dɛs\u00A0vĩtʃi");  // a no-break space is no blank here
    // Bare quote marks pass through. "dez'" keys with its apostrophe, misses the lexicon entry for
    // dez and is read by the rules.
    EXPECT_EQ(g2p.text_to_ipa("'' ' dez'", nullptr), "'' ' dˈez");  // "dez'" is a word of its own
    // The lexicon entry for água is not used, because the whole of d'água is the key.
    EXPECT_EQ(g2p.text_to_ipa("d'água", nullptr), "dˈaɡuɐ");  // one word, read by the rules
    // Both spellings share the key "rio". In either order of lines, the entry written in lower
    // case is the one read.
    EXPECT_EQ(g2p.text_to_ipa("Rio", nullptr), "RIO_LOWER");
    EXPECT_EQ(portuguese_converter("Rio\tRIO_NAME\nrio\tRIO_LOWER\n").text_to_ipa("rio", nullptr), "RIO_LOWER");
    // Lines without a tab, blank lines and lines that start with # add no entry.
    EXPECT_EQ(portuguese_converter("no tab\n\n# rio\tX\n").lexicon.size(), 0u);

    std::vector<G2pWordTrace> trace;
    // The digits expand to "dez - vinte", so the trace has three words. The hyphen is traced with
    // empty IPA and adds nothing to the output.
    EXPECT_EQ(g2p.text_to_ipa("10-20", &trace), "dɛs vĩtʃi");
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[1].surface, "-");
    EXPECT_EQ(trace[1].ipa, "");
    trace.clear();
    g2p.text_to_ipa("20", &trace);
    ASSERT_EQ(trace.size(), 1u);
    // The trace records the expanded word, not the digits the text held.
    EXPECT_EQ(trace[0].surface, "vinte");
    EXPECT_EQ(trace[0].source, 2);
    // Seven digits are past the number words, so they come back unchanged.
    EXPECT_EQ(g2p.text_to_ipa("1234567", nullptr), "1234567");

    PortugueseRuleG2pFlags digits_kept;
    digits_kept.expand_cardinal_digits = false;
    // With expansion off, digits and ranges are passed through as written.
    EXPECT_EQ(portuguese_converter("", false, digits_kept).text_to_ipa("12 10-20", nullptr), "12 10-20");
}

TEST(PortugueseConverter, DialectsAndLexiconFile) {
    // Dialect matching ignores case, surrounding blanks and the separator style.
    for (const char* id : {" PT_br ", "Brazil", "brazilian-portuguese", "portuguese_brazil"})
        EXPECT_TRUE(dialect_is_brazilian_portuguese(id)) << id;
    for (const char* id : {"Portugal", "pt_PT", "EuropeanPortuguese"}) EXPECT_TRUE(dialect_is_european_portuguese(id)) << id;
    // A bare "pt" names neither dialect.
    EXPECT_FALSE(dialect_is_brazilian_portuguese("pt"));
    EXPECT_FALSE(dialect_is_european_portuguese("pt"));
    EXPECT_EQ(portuguese_dialect_ids().size(), 9u);
    EXPECT_EQ(portuguese_converter("", true).dialect, "pt-PT");
    EXPECT_EQ(portuguese_converter("", false).dialect, "pt-BR");
    // A lexicon file that cannot be read throws, and the message includes the path.
    EXPECT_EQ(error_of([] { PortugueseRuleG2p(std::filesystem::path("/nonexistent/pt.tsv"), false, {}); }),
              "Portuguese G2P: cannot read lexicon /nonexistent/pt.tsv");
}

}  // namespace
}  // namespace wexhollow_tts
