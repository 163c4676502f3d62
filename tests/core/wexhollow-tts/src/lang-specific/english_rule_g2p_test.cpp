// The English converter: which source reads each word, what the output and
// the word traces hold, and its construction errors.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "core/ort-utils/ort_test_support.hpp"
#include "support/build_folders.h"
#include "support/process.hpp"
#include "wexhollow-tts/src/lang-specific/english_rule_g2p.hpp"

namespace wexhollow_tts {
namespace {

namespace test = wexhollow::test;

namespace fs = std::filesystem;

// The dictionary holds (2) variants for read and tomato, a contraction, and 3.14 as a word.
const std::string kDictionary =
    "hello\thəlˈoʊ\nworld\twˈɝld\nread\tɹˈɛd\nread(2)\tɹˈid\ntomato\ttəmˈeɪtˌoʊ\ntomato(2)\ttəmˈɑtˌoʊ\n"
    "don't\tdˈoʊnt\n3.14\tpaɪ\na\tə\nb\tbˈi\n";

fs::path english_oov_fixture(const std::string& name) { return fs::path(build_fixtures_dir()) / "oov" / name / "model.ort"; }

// Every test converter shares this in-memory dictionary; only the model path and the British
// switch vary.
EnglishRuleG2p english_converter(std::optional<fs::path> model = std::nullopt, bool british = false) {
    return EnglishRuleG2p(kDictionary, std::move(model), false, std::nullopt, british, {}, "");
}

// Word is one expected trace entry, compared field by field with what the converter recorded.
struct Word {
    std::string surface, normalized;
    int32_t source;
    std::string ipa;
    bool operator==(const G2pWordTrace& t) const {
        return surface == t.surface && normalized == t.normalized && source == t.source && ipa == t.ipa;
    }
};

// Formats a trace entry for failure messages.
std::string text_of(const G2pWordTrace& t) {
    return "{" + t.surface + ", " + t.normalized + ", " + std::to_string(t.source) + ", " + t.ipa + "}";
}

TEST(EnglishRuleG2p, Conversions) {
    struct Case {
        std::string text;
        std::string ipa;
        std::vector<Word> trace;
    };
    // The expected sources are 3 for a single dictionary entry, 5 where variants exist, 9 for
    // numbers, 10 for the letter rules and 0 for a letterless token. Numbers win over the
    // dictionary, so 3.14 is spelled instead of read as its entry. Signs and currency marks leave
    // the normalized form, and capitals are lowercased before lookup.
    const Case cases[] = {
        {"", "", {}},
        {" \t\n ", "", {}},
        {"Hello, world.", "həlˈoʊ wˈɝld", {{"Hello,", "hello", 3, "həlˈoʊ"}, {"world.", "world", 3, "wˈɝld"}}},
        {"-- ...", "", {{"--", "", 0, ""}, {"...", "", 0, ""}}},
        {"-5 $5", "fˈaɪv fˈaɪv", {{"-5", "5", 9, "fˈaɪv"}, {"$5", "5", 9, "fˈaɪv"}}},
        {"3.14", "θɹˈiˌˈpɔɪntˌˈwʌnˌˈfɔɹ", {{"3.14", "3.14", 9, "θɹˈiˌˈpɔɪntˌˈwʌnˌˈfɔɹ"}}},
        {"READ tomato", "ɹˈid təmˈeɪtˌoʊ", {{"READ", "read", 5, "ɹˈid"}, {"tomato", "tomato", 5, "təmˈeɪtˌoʊ"}}},
        // The closing bracket goes with the punctuation, so the variant marker is not cut.
        {"read(2)", "ɹˈiːd", {{"read(2)", "read(2", 10, "ɹˈiːd"}}},
        {"don't", "dˈoʊnt", {{"don't", "don't", 3, "dˈoʊnt"}}},
        // Typographic quotation marks and apostrophes reach the dictionary.
        {"\xE2\x80\x9CHello,\xE2\x80\x9D don\xE2\x80\x99t", "həlˈoʊ dˈoʊnt",
         {{"\xE2\x80\x9CHello,\xE2\x80\x9D", "hello", 3, "həlˈoʊ"}, {"don\xE2\x80\x99t", "don't", 3, "dˈoʊnt"}}},
        {"cat", "kˈæt", {{"cat", "cat", 10, "kˈæt"}}},
        // A word without letters says nothing: no empty word between the others.
        {"a 日本 b", "ə bˈi", {{"a", "a", 3, "ə"}, {"日本", "日本", 10, ""}, {"b", "b", 3, "bˈi"}}},
        // Past the signed 64-bit range a number still reads, digit by digit.
        {"99999999999999999999 a", "ˈnaɪnˌˈnaɪnˌˈnaɪnˌˈnaɪnˌˈnaɪnˌˈnaɪnˌˈnaɪnˌˈnaɪnˌˈnaɪnˌˈnaɪnˌˈnaɪnˌˈnaɪnˌˈnaɪnˌˈnaɪnˌˈnaɪnˌ"
                                    "ˈnaɪnˌˈnaɪnˌˈnaɪnˌˈnaɪnˌˈnaɪn ə", {}},
    };
    EnglishRuleG2p g2p = english_converter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<G2pWordTrace> trace;
        // Cases with no expected trace pass a null pointer, so both paths run.
        EXPECT_EQ(g2p.text_to_ipa(c.text, c.trace.empty() ? nullptr : &trace), c.ipa);
        if (c.trace.empty()) continue;
        ASSERT_EQ(trace.size(), c.trace.size());
        for (size_t i = 0; i < trace.size(); ++i) EXPECT_TRUE(c.trace[i] == trace[i]) << text_of(trace[i]);
    }
    // The British switch picks the ɑ tomato variant, where the default keeps eɪ.
    EXPECT_EQ(english_converter(std::nullopt, true).text_to_ipa("tomato", nullptr), "təmˈɑtˌoʊ");
    EXPECT_FALSE(g2p.has_oov_model());
}

TEST(EnglishRuleG2p, OutOfVocabularyModel) {
    // The copy fixture returns each unknown word's lowercased spelling.
    EnglishRuleG2p g2p = english_converter(english_oov_fixture("copy"));
    ASSERT_TRUE(g2p.has_oov_model());
    std::vector<G2pWordTrace> trace;
    EXPECT_EQ(g2p.text_to_ipa("Hello xyz! XYZ ab", &trace), "həlˈoʊ xyz xyz ab");
    ASSERT_EQ(trace.size(), 4u);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(trace[i].source, 6) << i;  // the repeat read again, from memory
    EXPECT_EQ(trace[1].normalized, "xyz");

    // A model that decodes nothing leaves the word to the letter rules.
    test::TempDir dir;
    fs::copy_file(english_oov_fixture("copy"), dir / "model.ort");
    auto config = nlohmann::json::parse(test::read_file(fs::path(build_fixtures_dir()) / "oov/copy/onnx-config.json"));
    // A zero phoneme limit makes the model produce nothing, so the word goes to the letter rules
    // and is traced with source 10.
    config["oov_index"]["max_phoneme_len"] = 0;
    std::ofstream(dir / "onnx-config.json") << config.dump();
    trace.clear();
    EXPECT_EQ(english_converter(dir / "model.ort").text_to_ipa("cat", &trace), "kˈæt");
    EXPECT_EQ(trace.at(0).source, 10);
}

TEST(EnglishRuleG2p, AFailingModelFallsBackToTheLetterRules) {
    test::TempDir dir;
    fs::copy_file(english_oov_fixture("short"), dir / "model.ort");  // fails at every word's second step
    fs::copy_file(fs::path(build_fixtures_dir()) / "oov/copy/onnx-config.json", dir / "onnx-config.json");
    EnglishRuleG2p g2p = english_converter(dir / "model.ort");
    std::string ipa;
    const std::string err = wexhollow::test::stderr_of([&] { ipa = g2p.text_to_ipa("cat hello dog", nullptr); });
    EXPECT_EQ(ipa, "kˈæt həlˈoʊ dˈɒɡ");
    const std::string line = "English G2P: the OOV model failed (logits of shape [1, 1, 32] hold no scores for "
                             "decoder position 1); such words use the letter rules";
    // The failure is reported once with its cause, each word still gets a letter-rule reading, and
    // a later call prints nothing.
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line), err.rfind(line));  // once per converter
    EXPECT_EQ(wexhollow::test::stderr_of([&] { g2p.text_to_ipa("cat", nullptr); }), "");
}

TEST(EnglishRuleG2p, Construction) {
    // Returns the exception text, or an empty string when the call does not throw.
    const auto error_of = [](const std::function<void()>& build) -> std::string {
        try {
            build();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    test::TempDir dir;
    EXPECT_EQ(error_of([] { english_converter().text_to_ipa("x", nullptr); }), "");
    EXPECT_EQ(error_of([] { EnglishRuleG2p(std::string(), std::nullopt, false, std::nullopt, false, {}, ""); }),
              "English G2P: empty dictionary buffer");
    // A missing file and a directory give the same not-found message.
    for (const fs::path& path : {dir / "absent.tsv", dir.path()}) {
        EXPECT_EQ(error_of([&] { EnglishRuleG2p(path, std::nullopt, false, std::nullopt, false, {}, ""); }),
                  "English G2P: dictionary not found at " + path.string());
    }
    test::write_file(dir / "dict.tsv", kDictionary);
    // A model path that does not exist leaves the converter without a model instead of failing.
    EnglishRuleG2p from_path(dir / "dict.tsv", dir / "no-model.ort", false, std::nullopt, false, {}, "");
    EXPECT_FALSE(from_path.has_oov_model());
    EXPECT_EQ(from_path.text_to_ipa("hello", nullptr), "həlˈoʊ");

    // Model and config can come from memory; the scripted fixture reads zzz as hɛloʊ.
    EnglishOovBuffers buffers{wexhollow::test::fixture_bytes("oov/scripted/model.ort"),
                              test::read_file(fs::path(build_fixtures_dir()) / "oov/scripted/onnx-config.json")};
    EnglishRuleG2p from_buffers(kDictionary, std::nullopt, false, buffers, false, {}, "");
    EXPECT_EQ(from_buffers.text_to_ipa("zzz", nullptr), "hɛloʊ");
    // Trailing text after the JSON object makes parsing fail, and construction throws with the
    // parser's message.
    buffers.config = "{\"config_schema_version\": 1} trailing";
    EXPECT_NE(error_of([&] { EnglishRuleG2p(kDictionary, std::nullopt, false, buffers, false, {}, ""); }).find("parse error"),
              std::string::npos);
}

TEST(EnglishRuleG2p, DialectsAndHelpers) {
    // dialect_is_english ignores case and outer spaces and accepts hyphen or underscore, but
    // rejects en-au, eng and longer ids.
    EXPECT_EQ(english_dialect_ids(), (std::vector<std::string>{"en_us", "english", "en", "en_gb", "british"}));
    for (const char* id : {"en", "EN_us", " en-GB ", "English", "british"}) EXPECT_TRUE(dialect_is_english(id)) << id;
    for (const char* id : {"", "en-au", "eng", "en_us_x"}) EXPECT_FALSE(dialect_is_english(id)) << id;
    EXPECT_TRUE(is_british_english("en_GB"));
    EXPECT_FALSE(is_british_english("en"));
    // Any run of whitespace splits words, and no empty words are yielded.
    EXPECT_EQ(split_english_words(" a\tb\n\nc "), (std::vector<std::string_view>{"a", "b", "c"}));
    using L = std::vector<std::string>;
    EXPECT_EQ(pick_dialect_pronunciation({}, false), "");
    EXPECT_EQ(pick_dialect_pronunciation(L{"ɹˈɛd", "ɹˈid"}, false), "ɹˈid");  // sorted first
    // Among the tomato variants, the American pick takes eɪ and the British pick takes ɑ.
    EXPECT_EQ(pick_dialect_pronunciation(L{"təmˈɑtˌoʊ", "təmˈeɪtˌoʊ"}, false), "təmˈeɪtˌoʊ");
    EXPECT_EQ(pick_dialect_pronunciation(L{"təmˈɑtˌoʊ", "təmˈeɪtˌoʊ"}, true), "təmˈɑtˌoʊ");
    EXPECT_EQ(pick_dialect_pronunciation(L{"bˈeɪ", "bˈɑˈeɪ"}, true), "bˈeɪ");  // no broad-a-only entry: not split
}

}  // namespace
}  // namespace wexhollow_tts
