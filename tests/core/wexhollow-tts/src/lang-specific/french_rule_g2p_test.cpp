// The French converter: its readers, character and stress helpers, number
// words and their table, the letter rules, liaison, and whole sentences.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/process.hpp"
#include "support/error_text.hpp"
#include "wexhollow-tts/src/lang-specific/french_liaison.hpp"
#include "wexhollow-tts/src/lang-specific/french_number_ipa.hpp"
#include "wexhollow-tts/src/lang-specific/french_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/french_oov_rules.hpp"
#include "wexhollow-tts/src/lang-specific/french_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/french_text.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;
using wexhollow::test::error_of;

// Feeds a literal through an in-memory stream so the reader can be tested without files; the
// filled lexicon is returned by value.
FrenchLexicon lexicon_of(const std::string& text) {
    FrenchLexicon lexicon;
    std::istringstream in(text);
    parse_french_lexicon(in, lexicon);
    return lexicon;
}

TEST(FrenchLexicon, Reader) {
    // Each pair is a lexicon text and the pronunciation "paris" must end with. An all-lowercase
    // spelling wins over a capitalised one in either line order. Among capitalised spellings, or
    // among repeats of the lowercase one, the first line wins: "Paris A, PARIS B" keeps A, and a
    // second "paris C" does not replace B. The "\r" of a CRLF line does not reach the value.
    const std::pair<const char*, const char*> orders[] = {{"Paris\tA\nparis\tB\n", "B"},
                                                          {"paris\tA\nParis\tB\n", "A"},
                                                          {"Paris\tA\nPARIS\tB\n", "A"},
                                                          {"Paris\tA\nparis\tB\nparis\tC\n", "B"},
                                                          {"paris\tA\r\nParis\tB\r\n", "A"}};
    for (const auto& [text, ipa] : orders) EXPECT_EQ(lexicon_of(text).at("paris"), ipa) << text;
    // One line per edge case: an empty pronunciation, a "#" comment at column zero, a key with a
    // leading space, a line with no tab, spaces around a pronunciation, an empty key, an all-digit
    // key, and the one-letter and apostrophe keys used by the lookups below.
    const FrenchLexicon lexicon = lexicon_of(
        "muet\t\n#comment\tx\n #espace\ty\nsans tab\nchat\t ʃa \t x \r\n\tnokey\n42\tdigits\nl\tl\n'\tquote\n");
    EXPECT_EQ(lexicon.at("muet"), "");
    EXPECT_EQ(lexicon.count("#comment"), 0u);
    EXPECT_EQ(lexicon.at("espace"), "y");  // a space before "#" is no comment; "#" is dropped from the key
    // Only the ends of the pronunciation are trimmed; the tab and spaces between "ʃa" and "x"
    // survive.
    EXPECT_EQ(lexicon.at("chat"), "ʃa \t x");
    EXPECT_EQ(lexicon.size(), 5u);  // muet, espace, chat, l, '; nothing for "" or "42"
    // "l'" has no entry of its own, so the lookup falls back to the "l" key, while a key that
    // exists, such as "'", is found directly.
    EXPECT_EQ(french_lexicon_lookup(lexicon, "l'"), "l");
    EXPECT_EQ(french_lexicon_lookup(lexicon, "'"), "quote");
    EXPECT_EQ(french_lexicon_lookup(lexicon_of("x\ty\n"), "'"), std::nullopt);  // a lone apostrophe is not retried
    // "sans" appears only on the line without a tab, which the reader dropped.
    EXPECT_EQ(french_lexicon_lookup(lexicon, "sans"), std::nullopt);
}

TEST(FrenchLexicon, ListReader) {
    // Each pair is a CSV line and its first field. Quotes let a field hold commas, and a doubled
    // quote inside quotes stands for one quote. An unclosed quote runs to the end of the line. A
    // leading byte order mark and surrounding spaces are dropped, and text between a closing quote
    // and the comma is discarded.
    const std::pair<const char*, const char*> fields[] = {
        {"", ""},          {"Le,le", "Le"},  {"\"a,b\",c", "a,b"}, {"\"say \"\"hi\"\"\",x", "say \"hi\""},
        {"\"open", "open"}, {"\xEF\xBB\xBF" "bom,x", "bom"}, {"  spaced ,x", "spaced"}, {"\"q\"tail", "q"}};
    for (const auto& [line, field] : fields) EXPECT_EQ(csv_first_field(line), field) << line;
    // Wraps parse_french_pos_csv so every list in these checks lands under the tag "DET".
    const auto forms_of = [](const std::string& text) {
        FrenchPosForms forms;
        std::istringstream in(text);
        parse_french_pos_csv(in, "DET", forms);
        return forms;
    };
    // Under a "form" header only the first column counts. "Le" is lowercased, while a lone "-" and
    // a form containing spaces are skipped, leaving one entry.
    EXPECT_EQ(forms_of("form,lemma\nLe,le\n-,x\npomme de terre,x\n").at("DET"),
              (std::unordered_set<std::string>{"le"}));
    EXPECT_EQ(forms_of("form\n\"\"\"Quoted\"\",yes\"\nÉTÉ\n").at("DET"),
              (std::unordered_set<std::string>{"\"quoted\",yes", "ÉtÉ"}));  // accented capitals stay
    // None of these adds a tag: a header other than "form", a blank line before the header, empty
    // input, or a list whose only form is "-".
    for (const char* ignored : {"lemma\nle\n", "\nform\nle\n", "", "form\n-\n"})
        EXPECT_TRUE(forms_of(ignored).empty()) << ignored;
    FrenchPosForms forms;
    // The VERB list has a "lemma" header and so yields nothing, which is why the map holds one
    // tag, not two.
    parse_french_pos_lists({{"NOUN", "form\nchat\n"}, {"VERB", "lemma\nêtre\n"}}, forms);
    EXPECT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms.at("NOUN").count("chat"), 1u);
}

// The directory mixes files that must be read with ones that must not: a non-CSV file, a file
// named only ".csv", a directory whose name ends in ".csv", and a CSV inside a subdirectory.
TEST(FrenchLexicon, ListDirectory) {
    wexhollow::test::TempDir dir;
    wexhollow::test::write_file(dir / "noun.csv", "form\nchat\n");
    wexhollow::test::write_file(dir / "NOTES.txt", "form\nnotes\n");
    wexhollow::test::write_file(dir / ".csv", "form\nhidden\n");
    fs::create_directories(dir / "verb.csv");
    wexhollow::test::write_file(dir / "adj.csv", "form\nfirst\n");
    fs::create_directories(dir / "sub");
    wexhollow::test::write_file(dir / "sub/Adj.csv", "form\nnested\n");
    FrenchPosForms forms;
    load_french_pos_dir(dir.path(), forms);
    // Only noun.csv and adj.csv count, each under its upper-cased file stem. The nested
    // sub/Adj.csv does not replace "first", so subdirectories are not read.
    EXPECT_EQ(forms.size(), 2u);
    EXPECT_EQ(forms.at("NOUN"), (std::unordered_set<std::string>{"chat"}));
    EXPECT_EQ(forms.at("ADJ"), (std::unordered_set<std::string>{"first"}));
    // Two files of one tag: the later in path order wins when it has forms.
    wexhollow::test::write_file(dir / "noun.csv.csv", "form\n");
    wexhollow::test::write_file(dir / "nouN.csv", "form\nlater\n");
    // The same map is loaded again. Since "nouN.csv" is read before "noun.csv", the later file's
    // "chat" is what NOUN keeps.
    load_french_pos_dir(dir.path(), forms);
    EXPECT_EQ(forms.at("NOUN"), (std::unordered_set<std::string>{"chat"}));  // "nouN.csv" sorts before "noun.csv"
    // A missing directory leaves the map empty, so what the earlier loads put there is not kept.
    load_french_pos_dir(dir / "missing", forms);
    EXPECT_TRUE(forms.empty());
}

TEST(FrenchRuleG2p, Construction) {
    wexhollow::test::TempDir dir;
    // This overload takes lexicon text and a map of list texts. It records no directory, and the
    // dialect defaults to "fr-FR".
    const FrenchRuleG2p empty(std::string(), std::unordered_map<std::string, std::string>{}, {});
    EXPECT_TRUE(empty.lexicon.empty());
    EXPECT_TRUE(empty.pos_forms.empty());
    EXPECT_EQ(empty.dialect_id, "fr-FR");
    EXPECT_TRUE(empty.csv_dir.empty());
    const FrenchRuleG2pFlags flags;
    // The five switches shown default to on.
    EXPECT_TRUE(flags.with_stress && flags.liaison && flags.liaison_optional && flags.oov_rules &&
                flags.expand_cardinal_digits);
    // Lexicon text with a directory path: a directory that does not exist is still recorded but
    // gives no tags, and nothing is thrown.
    const FrenchRuleG2p missing_dir(std::string("chat\tʃa\n"), dir / "none", {});
    EXPECT_EQ(missing_dir.csv_dir, dir / "none");
    EXPECT_TRUE(missing_dir.pos_forms.empty());
    EXPECT_EQ(missing_dir.lexicon.size(), 1u);
    // The path overload throws the same message for a path that is a directory and for one that
    // does not exist.
    for (const fs::path& bad : {dir.path(), dir / "absent.tsv"}) {
        EXPECT_EQ(error_of([&] { FrenchRuleG2p(bad, dir.path(), {}); }),
                  "French G2P: cannot read lexicon " + bad.string());
    }
    // The file ends its line in CRLF; the "\r" must not reach "ʃa" checked below.
    wexhollow::test::write_file(dir / "dict.tsv", "chat\tʃa\r\n");
    wexhollow::test::write_file(dir / "noun.csv", "form\nchat\n");
    const FrenchRuleG2p from_file(dir / "dict.tsv", dir.path(), {});
    EXPECT_EQ(from_file.lexicon.at("chat"), "ʃa");
    EXPECT_EQ(from_file.pos_forms.at("NOUN").size(), 1u);
    EXPECT_EQ(french_dialect_ids(), (std::vector<std::string>{"fr", "fr-FR", "french"}));
    // Matching ignores case and surrounding spaces and takes "_" as "-", so " FR_fr " counts.
    // Another region, the three-letter code and the empty id do not.
    for (const char* id : {"fr", " FR_fr ", "French"}) EXPECT_TRUE(dialect_is_french(id)) << id;
    for (const char* id : {"fr-CA", "fra", ""}) EXPECT_FALSE(dialect_is_french(id)) << id;
}

TEST(FrenchHelpers, NormaliseAndStress) {
    // Accented capitals are lowercased as well as ASCII ones, and the apostrophe and hyphen are
    // kept. "ñ" and digits are removed, so "12345" becomes empty.
    const std::pair<const char*, const char*> keys[] = {
        {"Été", "été"}, {"L'Homme", "l'homme"}, {"señor", "seor"}, {"12345", ""}, {"ŒUVRE-Ÿ", "œuvre-ÿ"}, {"ÀÖ", "à"}};
    for (const auto& [word, key] : keys) EXPECT_EQ(french_normalize_word(word), key) << word;
    // ascii_lower touches only A to Z, leaving "É" as it is.
    EXPECT_EQ(ascii_lower("ÉtÉ AB"), "ÉtÉ ab");
    // Each pair is IPA and its stressed form. Existing marks are removed first. A primary mark
    // then goes before the last vowel of each hyphen-separated part, taking a nasal vowel together
    // with its tilde. A part with no vowel gets the mark at its start. Empty parts between hyphens
    // disappear, so "-a--b-" becomes "ˈa-ˈb". Blank, empty and mark-only input come back
    // unchanged.
    const std::pair<const char*, const char*> stresses[] = {
        {"bɔ̃ʒuʁ", "bɔ̃ʒˈuʁ"}, {"pø-ɛtʁ", "pˈø-ˈɛtʁ"}, {"ˈbɔ̃ʒˌuʁ", "bɔ̃ʒˈuʁ"}, {"pst", "ˈpst"}, {"  ", "  "},
        {"", ""},           {"-a--b-", "ˈa-ˈb"},   {"ˈ", "ˈ"},             {"ʃɑ̃", "ʃˈɑ̃"}};
    for (const auto& [ipa, stressed] : stresses) EXPECT_EQ(french_final_stress(ipa), stressed) << ipa;
    EXPECT_EQ(french_strip_stress("ʃa"), "ʃa");
    // Both the primary and the secondary mark are removed.
    EXPECT_EQ(french_strip_stress("ˈaˌb"), "ab");
}

TEST(FrenchNumbers, Words) {
    // These cases fix the spelling rules. "et" joins 21, 31 and 71 but not 61 or 81. "vingts" and
    // "cents" take their plural only when nothing but "mille" follows. Values from one million up,
    // and strings holding a non-digit, come back unchanged. A run with a leading zero is read
    // digit by digit, so "0042" gives four words.
    const std::pair<const char*, const char*> cases[] = {
        {"21", "vingt-et-un"},
        {"31", "trente-et-un"},
        {"61", "soixante-un"},
        {"71", "soixante-et-onze"},
        {"77", "soixante-dix-sept"},
        {"80", "quatre-vingts"},
        {"81", "quatre-vingt-un"},
        {"91", "quatre-vingt-onze"},
        {"99", "quatre-vingt-dix-neuf"},
        {"80000", "quatre-vingts mille"},
        {"100", "cent"},
        {"200", "deux cents"},
        {"201", "deux cent un"},
        {"200000", "deux cents mille"},
        {"1000", "mille"},
        {"1001", "mille un"},
        {"1999", "mille neuf cent quatre-vingt-dix-neuf"},
        {"999999", "neuf cent quatre-vingt-dix-neuf mille neuf cent quatre-vingt-dix-neuf"},
        {"1000000", "1000000"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"0", "zéro"},
        {"00", "zéro zéro"},
        {"0042", "zéro zéro quatre deux"},
        {"", ""},
        {"4a", "4a"}};
    for (const auto& [digits, words] : cases) EXPECT_EQ(french_number_words(digits), words) << digits;
    // A digit run touching an ASCII letter or underscore is left alone, as in "1er" and "x_2". A
    // space or comma separates runs, so "1 000" is read as "1" and then "000" digit by digit. An
    // "é" after "2" does not stop the expansion.
    const std::pair<const char*, const char*> texts[] = {
        {"1 000", "un zéro zéro zéro"}, {"1er et 12h30", "1er et 12h30"}, {"3,5", "trois,cinq"}, {"x_2 2é", "x_2 deuxé"}};
    for (const auto& [text, out] : texts) EXPECT_EQ(expand_french_cardinal_digits(text), out) << text;
    // Each helper throws std::out_of_range, with its own name as the message, when given the first
    // value past its range.
    EXPECT_EQ(error_of([] { french::below_1_000_000(1'000'000); }), "below_1_000_000");
    EXPECT_EQ(error_of([] { french::below_1000(1000); }), "below_1000");
    EXPECT_EQ(error_of([] { french::below_100(100); }), "below_100");
    EXPECT_THROW(french::below_100(100), std::out_of_range);
}

TEST(FrenchNumbers, IpaTable) {
    const auto& table = french_number_ipa_table();
    // The 83 rows are the 82 words for 17 to 99 other than 60, checked by the loop at the end,
    // plus "soixante-onze".
    EXPECT_EQ(table.size(), 83u);
    // Each hyphen-separated part carries its own stress mark. The final t of "vingt" is sounded
    // before a following part only in some compounds: "vingt-trois" and "quatre-vingt-huit" have
    // it, while "quatre-vingt-un" and "quatre-vingt-dix" do not.
    const std::pair<const char*, const char*> rows[] = {
        {"quarante-deux", "kaʁˈɑ̃tdˈø"},          {"vingt", "vˈɛ̃"},
        {"vingt-trois", "vˈɛ̃ttʁwˈa"},            {"vingt-et-un", "vˈɛ̃teˈœ̃"},
        {"soixante-un", "swasˈɑ̃tˈœ̃"},            {"soixante-et-onze", "swasˈɑ̃teˈɔ̃z"},
        {"soixante-onze", "swasˈɑ̃tˈɔ̃z"},         {"soixante-dix-sept", "swasˈɑ̃tdˈisˈɛt"},
        {"quatre-vingts", "kˈatʁvˈɛ̃"},           {"quatre-vingt-un", "kˈatʁvˈɛ̃ˈœ̃"},
        {"quatre-vingt-huit", "kˈatʁvˈɛ̃tyˈit"},  {"quatre-vingt-onze", "kˈatʁvˈɛ̃tˈɔ̃z"},
        {"quatre-vingt-dix", "kˈatʁvˈɛ̃dˈis"},    {"quatre-vingt-quatorze", "kˈatʁvˈɛ̃katˈɔʁz"},
        {"quatre-vingt-dix-huit", "kˈatʁvˈɛ̃dˈizyˈit"}, {"dix-neuf", "dˈiznˈœf"},
        {"quatre-vingt-six", "kˈatʁvˈɛ̃tsˈis"},   {"cinquante-cinq", "sɛ̃kˈɑ̃tsˈɛ̃k"}};
    for (const auto& [key, ipa] : rows) EXPECT_EQ(table.at(key), ipa) << key;
    // Lone words, "cent", "mille" and the "et" forms of 61 and 81, which the speller above does
    // not use, are not keys.
    for (const char* absent : {"soixante", "quatre-vingt", "soixante-et-un", "quatre-vingt-et-un", "cent", "mille",
                               "un", "dix", "onze"})
        EXPECT_EQ(table.count(absent), 0u) << absent;
    // Every number word of 17 to 99 but 60 is a key.
    for (uint32_t n = 17; n < 100; ++n) {
        if (n != 60) {
            // below_100 returns a sequence whose first word is the hyphenated form looked up here.
            // 60 is skipped because "soixante" alone is not a row.
            EXPECT_EQ(table.count(french::below_100(n).front()), 1u) << n;
        }
    }
}

TEST(FrenchOovRules, Table) {
    // Each row is a word, then its rules output without stress and with stress. Input with no
    // letters, a lone "e", a lone "ÿ" and "hh" give nothing, and one empty part empties a
    // hyphenated word, as "a-hh" shows. A double hyphen collapses to one. Among the letter rules:
    // "tion" gives sjɔ̃, "en" and "an" give ɑ̃, "aient" gives ɛ, the final x of "prix" and
    // "heureux" is silent, and "x" is z between vowels and ɡz at the start.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"", "", ""},
        {"   ", "", ""},
        {"-", "", ""},
        {"--", "", ""},
        {"42", "", ""},
        {"e", "", ""},
        {"ÿ", "", ""},
        {"ee", "e", "ˈe"},
        {"nation", "nasjɔ̃", "nasjˈɔ̃"},
        {"enfant", "ɑ̃fɑ̃", "ɑ̃fˈɑ̃"},
        {"parlaient", "paʁlɛ", "paʁlˈɛ"},
        {"porte-monnaie", "poʁ-mɔ̃nɛ", "pˈoʁ-mˈɔ̃nɛ"},
        {"a--b", "a-b", "ˈa-ˈb"},
        {"petite", "pəti", "pətˈi"},
        {"sept", "səpt", "sˈəpt"},
        {"champ", "ʃɑ̃", "ʃˈɑ̃"},
        {"quand", "kɑ̃", "kˈɑ̃"},
        {"anne", "ɑ̃n", "ˈɑ̃n"},
        {"guerre", "ɡəʁʁ", "ɡˈəʁʁ"},
        {"taxi", "tazi", "tazˈi"},
        {"xylophone", "ɡzilofon", "ɡzilofˈon"},
        {"prix", "pʁi", "pʁˈi"},
        {"heureux", "øʁø", "øʁˈø"},
        {"l'homme", "lɔ̃m", "lˈɔ̃m"},
        {"Château", "ʃato", "ʃatˈo"},
        {"moyen", "moiɛ̃", "moiˈɛ̃"},
        {"pst", "pst", "ˈpst"},
        {"öl", "øl", "ˈøl"},
        {"Öl", "øl", "ˈøl"},
        {"\xE9", "e", "ˈe"},
        {"hh", "", ""},
        {"a-hh", "", ""},
    };
    for (const auto& [word, plain, stressed] : cases) {
        EXPECT_EQ(french_oov_rules(word, false), plain) << word;
        EXPECT_EQ(french_oov_rules(word, true), stressed) << word;
    }
}

TEST(FrenchLiaison, Classes) {
    using C = FrenchLiaisonClass;
    using Tag = std::optional<std::string>;
    // The arguments are the left tag, right tag, left word and whether optional links are allowed.
    // Determiner before noun is Required either way. Preposition before noun is Optional, or None
    // with optional links off. With no left tag, "les" is still Required before a noun or
    // adjective. "Et" and "ET" tagged CONJ are Required even with no right tag. "mais", nouns and
    // verbs on the left give None.
    const std::tuple<Tag, Tag, const char*, bool, C> cases[] = {
        {"DET", "NOUN", "les", true, C::Required},   {"DET", "NOUN", "les", false, C::Required},
        {"PREP", "NOUN", "en", true, C::Optional},   {"PREP", "NOUN", "en", false, C::None},
        {"DET", "ADV", "les", true, C::Optional},    {"ADJ", "NOUN", "grand", true, C::Optional},
        {{}, "NOUN", "les", true, C::Required},      {{}, "ADJ", "Les", true, C::Required},
        {{}, "VERB", "les", true, C::None},          {{}, {}, "les", true, C::None},
        {{}, {}, "et", true, C::None},               {"CONJ", "NOUN", "Et", true, C::Required},
        {"CONJ", {}, "ET", false, C::Required},      {"CONJ", "NOUN", "mais", true, C::None},
        {"PRON", {}, "ils", true, C::Required},      {"NOUN", {}, "chat", true, C::None},
        {"PRON", "VERB", "ils", true, C::Required},  {"NOUN", "VERB", "chats", true, C::None},
        {"VERB", "NOUN", "sont", true, C::None}};
    for (const auto& [left, right, word, optional, expected] : cases)
        EXPECT_EQ(french_liaison_class(left, right, word, optional), expected) << word;
}

TEST(FrenchLiaison, LeftWordRewrite) {
    const auto R = FrenchLiaisonClass::Required;
    // Each row is left IPA, right IPA, left spelling, right spelling and the rewritten left IPA
    // under Required. A final "s" adds z. A final "n" adds n and removes the nasal from ɔ̃, œ̃ and
    // ɑ̃, but not from ɛ̃. A final "t" or "d" adds t unless the IPA already ends in a consonant.
    // There is no link before "héros", or before a right IPA starting with a consonant; j counts
    // only with a vowel after it. Empty left IPA, an already linked "lez", and "à" stay as they
    // are.
    const std::tuple<const char*, const char*, const char*, const char*, const char*> cases[] = {
        {"le", "ami", "les", "amis", "lez"},
        {"le", "eʁo", "les", "héros", "le"},
        {"le", "o", "les", "Haut", "le"},
        {"le", "o", "les", "hauts", "lez"},
        {"mɔ̃", "ami", "mon", "ami", "mɔn"},
        {"ˈœ̃", "ami", "un", "ami", "ˈœn"},
        {"okœ̃", "ami", "aucun", "ami", "okœn"},
        {"ɑ̃", "ɛtɛ", "en", "été", "ɑn"},
        {"ɛ̃", "ami", "un", "ami", "ɛ̃n"},
        {"sɛt", "ami", "cet", "ami", "sɛt"},
        {"sɔ̃", "ami", "sont", "amis", "sɔ̃t"},
        {"ɡʁɑ̃d", "ami", "grande", "amie", "ɡʁɑ̃d"},
        {"ɡʁɑ̃", "ami", "grande", "amie", "ɡʁɑ̃t"},
        {"le", "jø", "les", "yeux", "lez"},
        {"le", "j", "les", "y", "le"},
        {"le", "pɛʁ", "les", "pères", "le"},
        {"", "ami", "les", "amis", ""},
        {"lez", "ami", "les", "amis", "lez"},
        {"a", "ami", "à", "ami", "a"},
    };
    for (const auto& [left, right, lw, rw, out] : cases) EXPECT_EQ(apply_french_liaison(left, right, lw, rw, R), out) << lw << " " << rw;
    // Class None returns the left IPA unchanged.
    EXPECT_EQ(apply_french_liaison("le", "ami", "les", "amis", FrenchLiaisonClass::None), "le");
}

// Builds a converter from lexicon text and list texts; the lists are moved in.
FrenchRuleG2p make(const std::string& lexicon, std::unordered_map<std::string, std::string> lists = {},
                   FrenchRuleG2pFlags flags = {}) {
    return FrenchRuleG2p(lexicon, std::move(lists), flags);
}

// "silence" has an empty pronunciation and "c'" is a key with its apostrophe; both are used by the
// sentence cases.
const char* const kFrenchLexicon =
    "bonjour\tbɔ̃ʒuʁ\nle\tlə\nmonde\tmɔ̃d\nles\tle\nami\tami\namis\tami\nhéros\teʁo\nhomme\tɔm\n"
    "l'homme\tlɔm\naujourd'hui\toʒuʁdɥi\nsilence\t\nc'\ts\nmon\tmɔ̃\net\te\nil\til\nest\tɛ\n";

TEST(FrenchRuleG2p, Sentences) {
    FrenchRuleG2p g2p = make(kFrenchLexicon);
    // Words are joined by single spaces, with punctuation kept beside them. A lone "-" is dropped
    // but an em dash stays, and curly apostrophes match the straight ones in the lexicon.
    // "silence" vanishes, and words outside the lexicon go through the letter rules. With no POS
    // lists no liaison is made, so "les amis" keeps "le". A number of one million or more reads as
    // nothing, and "1er" loses its digit and is read as "er".
    const std::pair<const char*, const char*> cases[] = {
        {"Bonjour, le  monde !", "bɔ̃ʒˈuʁ, lˈə mˈɔ̃d !"},
        {"\n\t Bonjour \r\n monde \n", "bɔ̃ʒˈuʁ mˈɔ̃d"},
        {"", ""},
        {" \t ", ""},
        {"il est", "ˈil ˈɛ"},
        {"a", "ˈa"},
        {"42", "kaʁˈɑ̃tdˈø"},
        {"Quarante-Deux", "kaʁˈɑ̃tdˈø"},
        {"21 amis", "vˈɛ̃teˈœ̃ amˈi"},
        {"le - monde", "lˈə mˈɔ̃d"},
        {"le \u2014 monde", "lˈə \u2014 mˈɔ̃d"},
        {"silence monde", "mˈɔ̃d"},
        {"señor", "seˈoʁ"},
        {"l'homme", "lˈɔm"},
        {"l\u2019homme", "lˈɔm"},
        {"aujourd\u2019hui", "oʒuʁdɥˈi"},
        {"c'", "ˈs"},
        {"\u2019le\u2019", "\u2019lˈə\u2019"},
        {"et ami", "ˈet amˈi"},
        {"les amis", "lˈe amˈi"},
        {"mon ami", "mˈɔ̃ amˈi"},  // no tags, no link
        {"1000000 monde", "mˈɔ̃d"},
        {"1er", "ˈəʁ"},
    };
    for (const auto& [text, ipa] : cases) EXPECT_EQ(g2p.text_to_ipa(text, nullptr), ipa) << text;
    FrenchRuleG2pFlags plain;
    // With stress and digit expansion off, "42" vanishes, while the spelled "quarante-deux" is
    // still read from the number table, now without marks.
    plain.with_stress = false;
    plain.expand_cardinal_digits = false;
    FrenchRuleG2p unstressed = make(kFrenchLexicon, {}, plain);
    const std::string out = unstressed.text_to_ipa("Bonjour 42 quarante-deux mon ami", nullptr);
    EXPECT_EQ(out, "bɔ̃ʒuʁ kaʁɑ̃tdø mɔ̃ ami");
    // With letter rules and liaison also off, the unknown "xyzzy" is dropped.
    plain.oov_rules = false;
    plain.liaison = false;
    EXPECT_EQ(make(kFrenchLexicon, {}, plain).text_to_ipa("xyzzy mon ami", nullptr), "mɔ̃ ami");
}

TEST(FrenchRuleG2p, LiaisonWithLists) {
    // These lists tag the lexicon words so the liaison classes can apply.
    const std::unordered_map<std::string, std::string> lists = {
        {"DET", "form\nles\n"}, {"NOUN", "form\nami\namis\nhéros\n"}, {"ADJ", "form\npetit\n"}, {"PREP", "form\nen\n"},
        {"CONJ", "form\net\n"}};
    FrenchRuleG2p g2p = make(kFrenchLexicon, lists);
    // "les" links to a noun even across a comma, but not to "héros". "en ami" links because
    // optional links are on by default. "petit" takes t before "ami", while "les" does not link to
    // the consonant-initial "petit". "et amis" stays unlinked.
    const std::pair<const char*, const char*> cases[] = {
        {"les amis", "lˈez amˈi"},   {"les héros", "lˈe eʁˈo"}, {"les, amis", "lˈez, amˈi"},
        {"et amis", "ˈet amˈi"},     {"en ami", "ˈɑn amˈi"},    {"les petit ami", "lˈe pətˈit amˈi"}};
    for (const auto& [text, ipa] : cases) EXPECT_EQ(g2p.text_to_ipa(text, nullptr), ipa) << text;
    FrenchRuleG2pFlags required_only;
    // With optional links off, "en ami" keeps its nasal ɑ̃, while the required "les amis" still
    // links.
    required_only.liaison_optional = false;
    EXPECT_EQ(make(kFrenchLexicon, lists, required_only).text_to_ipa("en ami les amis", nullptr), "ˈɑ̃ amˈi lˈez amˈi");
}

TEST(FrenchRuleG2p, Trace) {
    FrenchRuleG2p g2p = make(kFrenchLexicon);
    std::vector<G2pWordTrace> trace;
    // One trace entry is added per spoken word; "," and "!" add none.
    g2p.text_to_ipa("L\u2019homme, 2 !", &trace);
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].surface, "L\u2019homme");
    EXPECT_EQ(trace[0].normalized, "l'homme");
    EXPECT_EQ(trace[0].ipa, "lˈɔm");
    // Digits are expanded before the walk, so the traced surface is the number word, not "2".
    EXPECT_EQ(trace[1].surface, "deux");
    // Both entries carry the same source value.
    for (const G2pWordTrace& t : trace) EXPECT_EQ(t.source, 2);
    FrenchRuleG2pFlags flags;
    flags.expand_cardinal_digits = false;
    trace.clear();
    // With expansion off, "42" still gets a trace entry, with an empty normalized form and IPA,
    // though nothing of it reaches the output.
    EXPECT_EQ(make(kFrenchLexicon, {}, flags).text_to_ipa("le 42", &trace), "lˈə");
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[1].surface, "42");
    EXPECT_EQ(trace[1].normalized, "");
    EXPECT_EQ(trace[1].ipa, "");
}

// A model reply with a huge digit run once overflowed the regex matcher's stack.
TEST(FrenchRuleG2p, LongDigitRunOnAThread) {
    // A run of 200,000 digits, far past the one-million limit of the speller.
    const std::string run = "1" + std::string(199999, '0');
    FrenchRuleG2p g2p = make(kFrenchLexicon);
    std::string alone, between;
    // The calls run on a separate std::thread, so the test covers a stack that may be smaller than
    // the main thread's.
    std::thread worker([&] {
        alone = g2p.text_to_ipa(run, nullptr);
        between = g2p.text_to_ipa("bonjour " + run + " monde", nullptr);
    });
    worker.join();
    // The run is neither spelled nor read, so it contributes nothing, whether alone or between
    // words.
    EXPECT_EQ(alone, "");
    EXPECT_EQ(between, "bɔ̃ʒˈuʁ mˈɔ̃d");
}

}  // namespace
}  // namespace wexhollow_tts
