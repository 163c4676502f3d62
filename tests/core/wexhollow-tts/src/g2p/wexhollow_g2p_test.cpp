// The G2P front: dialect handling, its messages and profiling lines, the two
// predicates, and the real English assets end to end.
#include <gtest/gtest.h>

#include "core/ort-utils/ort_test_support.hpp"
#include "g2p_test_roots.hpp"
#include "wexhollow-tts/src/g2p/wexhollow_g2p.hpp"

namespace wexhollow_tts {
namespace {

using wexhollow::test::stderr_of;

// Every other option keeps its default.
WexhollowG2POptions small_root_options(const std::filesystem::path& root, bool profiling = false) {
    WexhollowG2POptions options;
    options.g2p_root = root;
    options.log_profiling = profiling;
    return options;
}

// Returns the constructor's exception text, or "" when construction succeeds.
std::string wexhollow_construction_error(const std::string& dialect, const WexhollowG2POptions& options) {
    try {
        WexhollowG2P g2p(dialect, options);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

class G2pFront : public ::testing::Test {
protected:
    // Besides hello, two words whose pronunciations are 500 and 501 'a's sit on either side of the
    // output cap that ProfilingLines checks; SetUp runs per test, so each test gets a fresh root.
    void SetUp() override {
        testing_roots::make_small_english_root(root.path(), "hello\thəlˈoʊ\nlong\t" + std::string(500, 'a') +
                                                                "\nlonger\t" + std::string(501, 'a') + "\n");
    }
    wexhollow::test::TempDir root;
};

TEST_F(G2pFront, Dialects) {
    const WexhollowG2POptions options = small_root_options(root.path());
    // The id is trimmed and lowercased but keeps its underscore, and the "!" leaves no trace in
    // the IPA.
    WexhollowG2P g2p(" EN_us ", options);
    EXPECT_EQ(g2p.dialect(), "en_us");
    EXPECT_EQ(g2p.language(), G2pLanguage::English);
    EXPECT_EQ(g2p.text_to_ipa("Hello!"), "həlˈoʊ");
    // A language name is accepted too, "British" giving en_gb.
    EXPECT_EQ(WexhollowG2P("British", options).dialect(), "en_gb");

    // Shared tail of the unsupported-dialect message; only the id before it differs between cases.
    const std::string unsupported =
        "\". Only rule-based locales are supported (e.g. en_us, en_gb, es-MX, de, fr, nl, it, ru, zh, ko, vi, ja, ar, "
        "pt_br, tr, uk, hi); see dialect_uses_rule_based_g2p() and rule_based_g2p_dialect_catalog().";
    EXPECT_EQ(wexhollow_construction_error("klingon", options), "WexhollowG2P: unsupported dialect \"klingon" + unsupported);
    // The id quoted in the message is trimmed.
    EXPECT_EQ(wexhollow_construction_error(" klingon\n", options), "WexhollowG2P: unsupported dialect \"klingon" + unsupported);
    // A blank id gets its own message, thrown as std::invalid_argument, as the next line checks.
    EXPECT_EQ(wexhollow_construction_error(" \t\v", options), "empty dialect id");
    EXPECT_THROW(WexhollowG2P(" \t", options), std::invalid_argument);
    // A factory's own error passes through.
    EXPECT_EQ(wexhollow_construction_error("de", options), "German G2P: lexicon not found at " + root.path().string() +
                                                  "/de/dict.tsv (set WexhollowG2POptions::files / german_dict_path)");

    // The moved-to front keeps working, and the moved-from one throws logic_error.
    WexhollowG2P moved(std::move(g2p));
    EXPECT_EQ(moved.text_to_ipa("hello"), "həlˈoʊ");
    EXPECT_THROW(g2p.text_to_ipa("hello"), std::logic_error);
}

// A front built for a dialect other than English, which needs no asset.
TEST_F(G2pFront, SpanishSentence) {
    // Spanish needs no file under the root; "21" is spelled out as a word and stress marks are
    // placed on vowels.
    const WexhollowG2P g2p("es_mx", small_root_options(root.path()));
    EXPECT_EQ(g2p.dialect(), "es-MX");
    EXPECT_EQ(g2p.language(), G2pLanguage::Spanish);
    EXPECT_EQ(g2p.text_to_ipa("Tengo 21 años."), "tˈenɡo beintˈiuno ˈaɲos.");
}

TEST_F(G2pFront, FrenchSentence) {
    // The lexicon's entries carry no stress, yet the output puts a mark before each word's last
    // vowel and spells out "2".
    testing_roots::put(root / "fr/dict.tsv", "bonjour\tbɔ̃ʒuʁ\nles\tle\n");
    const WexhollowG2P g2p("fr", small_root_options(root.path()));
    EXPECT_EQ(g2p.dialect(), "fr-FR");
    EXPECT_EQ(g2p.language(), G2pLanguage::French);
    EXPECT_EQ(g2p.text_to_ipa("Bonjour, les 2 amis."), "bɔ̃ʒˈuʁ, lˈe dˈø amˈi.");
}

TEST_F(G2pFront, ProfilingLines) {
    // Without log_profiling nothing reaches stderr, even across a conversion.
    EXPECT_EQ(stderr_of([&] { WexhollowG2P("en", small_root_options(root.path())).text_to_ipa("hello"); }), "");

    // With profiling on, construction alone logs the source file, the chosen dialect and backend,
    // and the init time.
    std::string err = stderr_of([&] { WexhollowG2P g2p("en", small_root_options(root.path(), true)); });
    EXPECT_NE(err.find(":wexhollow_g2p.cpp:"), std::string::npos) << err;
    EXPECT_NE(err.find(":WexhollowG2P(): WexhollowG2P: dialect='en_us', rule backend=English\n"), std::string::npos) << err;
    EXPECT_NE(err.find("WexhollowG2P(): g2p_init took "), std::string::npos) << err;

    const WexhollowG2P g2p("en", small_root_options(root.path(), true));
    struct Case {
        std::string text;
        std::string input_line, output_line;
    };
    // Logged input keeps 200 characters and gets "..." only when longer; the IPA output is cut at
    // 500 in the same way.
    const std::string a200(200, 'x');
    const Case cases[] = {
        {a200 + "y", "input='" + a200 + "'...\n", ""},
        {a200, "input='" + a200 + "'\n", ""},
        {"long", "input='long'\n", "IPA output='" + std::string(500, 'a') + "'\n"},
        {"longer", "input='longer'\n", "IPA output='" + std::string(500, 'a') + "'...\n"},
    };
    for (const Case& c : cases) {
        err = stderr_of([&] { g2p.text_to_ipa(c.text); });
        EXPECT_NE(err.find("text_to_ipa(): WexhollowG2P: text_to_ipa " + c.input_line), std::string::npos) << err;
        if (!c.output_line.empty()) {
            EXPECT_NE(err.find("text_to_ipa(): WexhollowG2P: text_to_ipa " + c.output_line), std::string::npos) << err;
        }
        EXPECT_NE(err.find("text_to_ipa(): g2p_text_to_ipa took "), std::string::npos) << err;
    }
}

TEST(G2pPredicates, Dialects) {
    const WexhollowG2POptions options;
    // Regional Spanish ids pass in any case, with underscores or surrounding spaces; bare "es",
    // unknown regions and names do not.
    for (const char* id : {"es-MX", "ES_es", "es-419", " es_es_distincion "}) EXPECT_TRUE(dialect_is_spanish(id, true)) << id;
    for (const char* id : {"", "es-XX", "es", "spanish", "en"}) EXPECT_FALSE(dialect_is_spanish(id, true)) << id;
    // Language names and three-letter codes such as "vie" and "msa" count as rule-based, while
    // bare "pt", "es" and "en-au" do not.
    for (const char* id : {"en-GB", "pt_BR", "tr", "es_ar", "zh-Hans", "vie", "msa", "europeanportuguese"})
        EXPECT_TRUE(dialect_uses_rule_based_g2p(id, options)) << id;
    for (const char* id : {"xx", "  ", "pt", "es", "en-au"}) EXPECT_FALSE(dialect_uses_rule_based_g2p(id, options)) << id;
    EXPECT_STREQ(language_name(G2pLanguage::Hindi), "Hindi");
    EXPECT_STREQ(language_name(G2pLanguage::English), "English");
    // Enum values out of range, above or negative, are named "Unknown".
    EXPECT_STREQ(language_name(static_cast<G2pLanguage>(16)), "Unknown");
    EXPECT_STREQ(language_name(static_cast<G2pLanguage>(-1)), "Unknown");
}

TEST(G2pRealEnglish, ANpcLine) {
    WexhollowG2POptions options;
    options.g2p_root = testing_roots::real_root();
    const WexhollowG2P g2p("en_us", options);
    std::vector<G2pWordTrace> trace;
    EXPECT_EQ(g2p.text_to_ipa("Hello, the miller owes me 12 groschen.", &trace),
              "həlˈoʊ ðə mˈɪlɚ ˈoʊz mˈi twˈɛlv ɡɹˈɔʃən");
    // Punctuation yields neither IPA nor a trace entry, so the seven words give seven entries,
    // "12" among them.
    ASSERT_EQ(trace.size(), 7u);
    // Hello and the hold one pronunciation each; groschen is no dictionary word.
    const int32_t sources[] = {3, 3, 3, 3, 3, 9, 6};
    for (size_t i = 0; i < trace.size(); ++i) EXPECT_EQ(trace[i].source, sources[i]) << trace[i].surface;
    // Dialect-split words read by the dialect.
    trace.clear();
    EXPECT_EQ(g2p.text_to_ipa("tomato", &trace), "təmˈeɪtˌoʊ");
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].source, 5);
    // The en_gb front reads the same word with ɑ.
    EXPECT_EQ(WexhollowG2P("en_gb", options).text_to_ipa("tomato"), "təmˈɑtˌoʊ");
}

// The build's part-of-speech lists make liaison: a determiner before a noun
// links, an aspirated h blocks it, and a verb after a noun does not.
TEST(G2pRealFrench, LiaisonFromTheBuiltLists) {
    WexhollowG2POptions options;
    options.g2p_root = testing_roots::real_root();
    const WexhollowG2P g2p("fr-FR", options);
    // Each word converted alone, so the sentence checks see only what joins the words.
    const auto alone = [&](const char* word) { return g2p.text_to_ipa(word); };
    EXPECT_EQ(g2p.text_to_ipa("les amis"), alone("les") + "z " + alone("amis"));
    EXPECT_EQ(g2p.text_to_ipa("des enfants"), alone("des") + "z " + alone("enfants"));
    EXPECT_EQ(g2p.text_to_ipa("les héros"), alone("les") + " " + alone("héros"));
    EXPECT_EQ(g2p.text_to_ipa("Pierre arrive"), alone("Pierre") + " " + alone("arrive"));
}

}  // namespace
}  // namespace wexhollow_tts
