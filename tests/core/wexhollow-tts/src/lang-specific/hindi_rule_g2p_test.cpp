// The Hindi converter: the Devanagari letter rules, the number words and
// their expansions, and the conversion of a text with its lexicon and flags.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "support/error_text.hpp"
#include "support/process.hpp"
#include "support/unreadable_file.hpp"
#include "wexhollow-tts/src/lang-specific/devanagari_letter_rules.hpp"
#include "wexhollow-tts/src/lang-specific/hindi_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/hindi_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"

namespace wexhollow_tts {
namespace {

using wexhollow::test::error_of;

// Every expected string for a thousand in the number tests joins this constant with spaces through
// operator+, so a change in how the converter spells that word is made here once.
const std::string kThousand = "\u0939\u091C\u093C\u093E\u0930";  // with the nukta as a mark of its own

// Removes every primary stress mark so one stressed expectation also gives the unstressed one; the
// mark takes more than one byte in UTF-8, so erase uses its byte size, and "nə.mə.ˈsteː" becomes
// "nə.mə.steː".
std::string without_stress(std::string ipa) {
    for (size_t at; (at = ipa.find("ˈ")) != std::string::npos;) ipa.erase(at, std::string("ˈ").size());
    return ipa;
}

// Each word goes through two converters that differ only in the stress flag, which shows that the
// syllable dots come from the rules either way and the flag only adds marks; one-syllable words
// such as "मैं" get no mark at all.
TEST(DevanagariLetterRules, WordsWithAndWithoutStress) {
    const std::pair<const char*, const char*> cases[] = {
        {"कमल", "ˈkə.mə.l"},       {"भारत", "ˈbʰaː.rə.t"},     {"नमस्ते", "nə.mə.ˈsteː"},  {"हिंदी", "ɦɪn.ˈdiː"},
        {"हिन्दी", "ɦɪ.ˈndiː"},      {"ज़िंदगी", "zɪn.də.ˈgiː"},   {"संबंध", "ˈsəm.bən.dʰ"},  {"कंठ", "ˈkəɳ.ʈʰ"},
        {"अंग", "ˈəŋ.g"},          {"मैं", "mɛː̃"},             {"हाँ", "ɦaː̃"},            {"एवं", "ˈeː.ʋ̃"},
        {"दुःख", "ˈdʊɦ.kʰ"},        {"क्षमा", "kʂə.ˈmaː"},       {"ज्ञान", "ˈdʒɲaː.n"},      {"समझ", "ˈsə.m.dʒʰ"},
        {"बच्चा", "b.ˈtʃtʃaː"},      {"सच", "s.tʃ"},             {"आइए", "ˈaː.ɪ.eː"},       {"पढ़ाई", "pə.ˈɽʰaː.iː"},
        {"क़िला", "qɪ.ˈlaː"},        {"य़ा", "jaː"},              {"कृपा", "kə.ˈpaː"},        {"ऋषि", "ʂɪ"},
        {"क्", "k"},
    };
    // Arguments: empty lexicon text, stress on, and digit expansion on (the Text test below shows
    // the third flag turning digits into words).
    const HindiRuleG2p stressed(std::string(), true, true);
    const HindiRuleG2p plain(std::string(), false, true);
    for (const auto& [word, ipa] : cases) {
        EXPECT_EQ(stressed.hindi_word_to_ipa(word), ipa) << word;
        EXPECT_EQ(plain.hindi_word_to_ipa(word), without_stress(ipa)) << word;
    }
}

// Different spellings of one letter must meet in one result, joiners act on clusters differently
// from syllables, and a word that has a Devanagari digit or only skipped letters gives an empty
// string rather than a partial reading.
TEST(DevanagariLetterRules, SpellingsJoinersAndSkippedLetters) {
    const HindiRuleG2p g2p(std::string(), true, true);
    const std::pair<const char*, const char*> cases[] = {
        {"\u0958िला", "qɪ.ˈlaː"},                // precomposed qa
        {"\u0915\u093Cिला", "qɪ.ˈlaː"},          // ka and nukta
        {"क्ष", "kʂə"},
        {"क्\u200Dष", "kʂə"},                    // a joiner after the virama keeps the cluster
        {"क्\u200Cष", "kʂə"},
        {"क\u200Dा", "kə"},                      // one between consonant and sign breaks the syllable
        {"क", "kə"},                             // one syllable keeps its vowel
        {"कमल१", ""},                            // a Devanagari digit anywhere
        {"ॐ", ""},                               // skipped letters only
        {"\u0928\u093C", ""},                    // NFC makes this U+0929, which the rules skip
        {"abcनमस्ते", "nə.mə.ˈsteː"},             // Latin letters inside are skipped
        {"क्ः", "kɦ"},                           // a visarga after a bare cluster
    };
    for (const auto& [word, ipa] : cases) EXPECT_EQ(g2p.hindi_word_to_ipa(word), ipa) << word;
    // The syllabifier itself yields nothing for the two inputs that come out empty above, which is
    // where the empty IPA comes from.
    EXPECT_FALSE(hindi_syllabify("कमल१"));
    EXPECT_FALSE(hindi_syllabify("ॐ"));
}

// Leading zeros make the number read digit by digit ("007" gives three words), 100 and 100000 are
// read without a word for one, and anything from a million up, an empty string, a sign or any
// non-digit comes back unchanged.
TEST(HindiNumbers, Words) {
    const std::pair<std::string, std::string> cases[] = {
        {"0", "शून्य"},
        {"00", "शून्य शून्य"},
        {"007", "शून्य शून्य सात"},
        {"7", "सात"},
        {"100", "सौ"},
        {"101", "सौ एक"},
        {"345", "तीन सौ पैंतालीस"},
        {"1000", kThousand},
        {"1001", kThousand + " एक"},
        {"1100", kThousand + " सौ"},
        {"2000", "दो " + kThousand},
        {"100000", "सौ " + kThousand},
        {"250000", "दो सौ पचास " + kThousand},
        {"999999", "नौ सौ निन्यानवे " + kThousand + " नौ सौ निन्यानवे"},
        {"1000000", "1000000"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"", ""},
        {"12a", "12a"},
        {"-5", "-5"},
    };
    for (const auto& [digits, words] : cases) EXPECT_EQ(hindi_number_words(digits), words) << digits;
}

// Only the first hyphen between two numbers gets spaces ("1-2-3"), a leading minus stays attached,
// and a decimal point is kept with each side read alone. A run that touches a Latin letter is left
// as digits, while one that touches Devanagari letters is replaced with no space inserted ("कमल12"
// gives "कमलबारह").
TEST(HindiNumbers, Expansions) {
    const std::pair<const char*, const char*> ascii[] = {
        {"5-7", "पाँच - सात"},  {"10-20", "दस - बीस"}, {"1-2-3", "एक - दो-तीन"}, {"-5", "-पाँच"},
        {"3.5", "तीन.पाँच"},    {"A4", "A4"},          {"4A", "4A"},            {"कमल12", "कमलबारह"},
        {"12 कमल", "बारह कमल"},
    };
    for (const auto& [text, out] : ascii) EXPECT_EQ(expand_hindi_cardinal_digits(text), out) << text;
    // A Devanagari run worth a million or more is not spoken and comes back in ASCII digits, as
    // with "१२३४५६७".
    const std::pair<std::string, std::string> devanagari[] = {
        {"१२३४", kThousand + " दो सौ चौंतीस"},
        {"क१२", "कबारह"},
        {"०७ और १२", "शून्य सात और बारह"},
        {"१२३४५६७", "1234567"},
    };
    for (const auto& [text, out] : devanagari) EXPECT_EQ(devanagari_digits_to_words(text), out) << text;
}

TEST(HindiRuleG2p, Text) {
    const std::string namaste = "nə.mə.ˈsteː";
    // The lexicon has an entry with an empty IPA, a key given twice, a key in the precomposed
    // nukta form, an IPA that already carries a stress mark, and a key made of Devanagari digits;
    // "hello" is listed too, yet the cases show that a Latin word gives nothing.
    HindiRuleG2p g2p(std::string("hello\thɛloː\nलेख\t\nदोहरा\tpəhlaː\nदोहरा\tduːsraː\n\u0958िला\tqɪlaː\n"
                     "अभी\tə.ˈbʱiː\n१२\tbaːrəɦ\n"),
                     true, true);
    // With expansion on, "१२" becomes this rules reading and not the lexicon's "baːrəɦ", because
    // the digits turn into a word before the lexicon is looked up.
    const std::string twelve = "ˈbaː.rə.ɦ";  // बारह by the rules
    struct Case {
        std::string text;
        std::string ipa;
    };
    // Brackets, commas and the danda are dropped, and the IPA of the words left is joined by
    // single spaces.
    const Case cases[] = {
        {"", ""},
        {" \t\n", ""},
        {"नमस्ते", namaste},
        {"(नमस्ते),", namaste},
        {"।", ""},
        {"नमस्ते । नमस्ते", namaste + " " + namaste},
        {"नमस्ते hello", namaste},               // a Latin word gives nothing, listed or not
        {"12", twelve},
        {"१२", twelve},                          // expanded before the lexicon is asked
        {"(12),", twelve},
        {"लेख नमस्ते", namaste},                 // an empty lexicon IPA
        {"दोहरा", "pəhlaː"},                     // the first line wins
        {"\u0915\u093Cिला", "qɪlaː"},            // both nukta spellings meet the entry
        {"\u0958िला", "qɪlaː"},
        {"अभी", "ə.ˈbʱiː"},
    };
    for (const Case& c : cases) EXPECT_EQ(g2p.text_to_ipa(c.text, nullptr), c.ipa) << c.text;

    // With stress and expansion off, ASCII digits vanish, Devanagari digits can only be found as a
    // lexicon key, the rules give unmarked IPA, and a mark written in a lexicon value is kept.
    HindiRuleG2p literal(std::string("१२\tbaːrəɦ\nअभी\tə.ˈbʱiː\n"), false, false);
    EXPECT_EQ(literal.text_to_ipa("12", nullptr), "");
    EXPECT_EQ(literal.text_to_ipa("१२", nullptr), "baːrəɦ");      // only the lexicon reads it
    EXPECT_EQ(literal.text_to_ipa("कमल", nullptr), "kə.mə.l");
    EXPECT_EQ(literal.text_to_ipa("अभी", nullptr), "ə.ˈbʱiː");   // lexicon marks stay
    // Stress on, expansion off and no lexicon: both digit runs drop out and only the word remains.
    HindiRuleG2p bare(std::string(), true, false);
    EXPECT_EQ(bare.text_to_ipa("१२ 12 कमल", nullptr), "ˈkə.mə.l");

    // The trace starts with one entry, and after the call it still holds just that entry with its
    // surface unchanged, so this converter neither clears nor appends to a trace it is given.
    std::vector<G2pWordTrace> trace{{"a", "b", 1, "c"}};
    EXPECT_EQ(g2p.text_to_ipa("नमस्ते", &trace), namaste);
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].surface, "a");
}

// A digit run far longer than any number: left as digits, which the letter
// rules do not speak, on a thread with the default stack.
TEST(HindiRuleG2p, LongDigitRunOnAThread) {
    // 1 + 199999 gives a 200000-digit run, far past a million, so it stays digits, and the letter
    // rules make nothing of it.
    const std::string run = "7" + std::string(199999, '3');
    HindiRuleG2p g2p(std::string(), true, true);
    // Starting from "x" means an empty result proves the worker thread really assigned it.
    std::string alone = "x";
    std::string between;
    // Both results are captured by reference and read only after join, so the main thread never
    // reads them while the worker writes.
    std::thread worker([&] {
        alone = g2p.text_to_ipa(run, nullptr);
        // The silent run leaves no gap: the two words' IPA is joined by a single space.
        between = g2p.text_to_ipa("नमस्ते " + run + " कमल", nullptr);
    });
    worker.join();
    EXPECT_EQ(alone, "");
    EXPECT_EQ(between, "nə.mə.ˈsteː ˈkə.mə.l");
}

TEST(HindiRuleG2p, LexiconFiles) {
    wexhollow::test::TempDir dir;
    // The file mixes a comment, a blank CRLF line, a line without a TAB and padded fields, and
    // only the two real entries must survive, with their keys and values trimmed.
    wexhollow::test::write_file(dir / "dict.tsv", "# comment\r\n\r\nनमस्ते\tnəməsteː\r\nno tab\n  कमल  \t  kəməl \n");
    HindiRuleG2p g2p(dir / "dict.tsv");
    EXPECT_EQ(g2p.lexicon.size(), 2u);
    EXPECT_EQ(g2p.text_to_ipa("नमस्ते कमल", nullptr), "nəməsteː kəməl");
    // The free function reaches the same lexicon result when given the file path directly.
    EXPECT_EQ(hindi_text_to_ipa("नमस्ते", true, nullptr, true, dir / "dict.tsv"), "nəməsteː");
    // The lexicon path is the given root plus "hi/dict.tsv".
    EXPECT_EQ(hindi_lexicon_path_under("/data"), std::filesystem::path("/data/hi/dict.tsv"));

    const std::string missing = (dir / "none.tsv").string();
    EXPECT_EQ(error_of([&] { HindiRuleG2p{std::filesystem::path(missing)}; }),
              "Hindi G2P: lexicon not found at " + missing);
    // A directory at the path is reported as not found, just like a missing file, rather than as a
    // file that cannot be opened.
    EXPECT_EQ(error_of([&] { HindiRuleG2p{dir.path()}; }), "Hindi G2P: lexicon not found at " + dir.path().string());
    const auto locked = wexhollow::test::unreadable_file(dir);
    // The "cannot open" message can only be checked where a regular file can be made unreadable,
    // so the check is skipped elsewhere.
    if (!locked) GTEST_SKIP() << "no unreadable regular file on this machine";
    EXPECT_EQ(error_of([&] { HindiRuleG2p{*locked}; }), "Hindi G2P: cannot open " + locked->string());
}

TEST(HindiRuleG2p, DialectIds) {
    // Ids match regardless of case, with underscore or hyphen and with surrounding white space; a
    // three-letter code, an extra subtag or an empty id does not match.
    for (const char* id : {"hi", "HI", "Hindi", "hi_IN", " hi-IN "}) EXPECT_TRUE(dialect_is_hindi(id)) << id;
    for (const char* id : {"hin", "hi-IN-x", ""}) EXPECT_FALSE(dialect_is_hindi(id)) << id;
    EXPECT_EQ(hindi_dialect_ids(), (std::vector<std::string>{"hi", "hi-IN", "hindi"}));
}

}  // namespace
}  // namespace wexhollow_tts
