// The Arabic diacritizer on fixture bundles whose scores come from a table
// per token id (see tools/fixtures/token_classifier_bundles.py: ش shadda and
// fatha, م sukun, س damma, ت fatha, ب kasra, ط tatweel, ز a label the table
// lacks, a word-initial ا fatha, [UNK] fatha, everything else "X"), its
// loading refusals, and the converter over its lexicon and the diacritizer.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/build_folders.h"
#include "support/error_text.hpp"
#include "support/process.hpp"
#include "wexhollow-tts/src/lang-specific/arabic_diacritizer.hpp"
#include "wexhollow-tts/src/lang-specific/arabic_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;
using wexhollow::test::error_of;

fs::path bundle(const std::string& name) { return fs::path(build_fixtures_dir()) / "token-classifier" / name; }

ArabicDiacOnnx diacritizer(const std::string& name) { return ArabicDiacOnnx(nullptr, "", bundle(name)); }

TEST(ArabicDiacOnnx, Diacritize) {
    const ArabicDiacOnnx ar = diacritizer("ar");
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {" \t", ""},
        {"\u064E\u0651", ""},                                   // marks only
        {"كتب", "كتب"},                                         // a word token labelled "X"
        {"كَتَبَ", "كتب"},                                      // the marks present are replaced
        {"الشمس", "الش\u064E\u0651م\u0652س\u064F"},              // shadda and fatha reach the caller in NFC order
        {"زك", "زك"},                                           // a label the table lacks, and "X"
        {"كتب.", "كتب."},                                       // a token of punctuation has no letter to mark
        {"12", "12"},
        {"بط", "ب\u0650ط\u0640"},                                // the tatweel label writes U+0640
        {"كتبA", "كتب\u064EA"},                                 // a Latin capital tokenizes (as [UNK])
        // Over the limit of 8 ids: the first 6 tokens are marked, the rest bare.
        {"بتبتبتبتبت", "ب\u0650ت\u064Eب\u0650ت\u064Eب\u0650ت\u064Eبتبت"},
    };
    for (const auto& [word, vocalized] : cases) EXPECT_EQ(ar.diacritize(word), vocalized) << word;
    // A combining hamza above an alef is read like the precomposed letter.
    EXPECT_EQ(ar.diacritize("\u0627\u0654ب"), ar.diacritize("\u0623ب"));
    EXPECT_EQ(ar.model().max_sequence_length(), 8);
    EXPECT_TRUE(ar.model().has_split_weights());
}

// Seven ids: padded to 32 with split weights (a graph of fixed length 32
// takes them), as they are without; the same marks either way.
TEST(ArabicDiacOnnx, PaddingAndModelForms) {
    const std::string word = "شمسشم";
    const std::string expected = diacritizer("ar").diacritize(word);
    EXPECT_EQ(expected, "ش\u064E\u0651م\u0652س\u064Fش\u064E\u0651م\u0652");
    EXPECT_EQ(diacritizer("ar-fixed32").diacritize(word), expected);
    EXPECT_EQ(diacritizer("ar-single").diacritize(word), expected);
    EXPECT_FALSE(diacritizer("ar-single").model().has_split_weights());
}

// The diacritizer's tokens under its vocabulary and settings (no lower-casing).
TEST(ArabicDiacOnnx, Tokens) {
    const ArabicDiacOnnx ar = diacritizer("ar");
    const WordPieceVocab vocab = ar.model().vocabulary();
    const WordPieceSettings settings = ar.model().tokenizer_settings();
    const auto ids_of = [&](const std::u32string& text) { return ar.model().tokenize(text, vocab, settings).input_ids; };
    const int64_t cls = vocab.at("[CLS]"), sep = vocab.at("[SEP]"), unk = vocab.at("[UNK]");
    EXPECT_EQ(ids_of(U""), (std::vector<int64_t>{cls, sep}));
    EXPECT_EQ(ids_of(U"گ"), (std::vector<int64_t>{cls, unk, sep}));  // a letter the vocabulary lacks
    EXPECT_EQ(ids_of(U"كتب."), (std::vector<int64_t>{cls, vocab.at("كتب"), unk, sep}));
    EXPECT_EQ(ids_of(U"الشمس"),
              (std::vector<int64_t>{cls, vocab.at("ال"), vocab.at("##ش"), vocab.at("##م"), vocab.at("##س"), sep}));
    EXPECT_EQ(ids_of(std::u32string(100, U'ب')).size(), 102u);  // 100 code points are split into pieces
    EXPECT_EQ(ids_of(std::u32string(101, U'ب')), (std::vector<int64_t>{cls, unk, sep}));
    EXPECT_EQ(ids_of(U"كتبA"), (std::vector<int64_t>{cls, unk, sep}));
}

TEST(ArabicDiacOnnx, RunErrors) {
    const std::pair<const char*, const char*> cases[] = {
        {"ar-rank2", "ArabicDiacOnnx: unexpected logits shape"},
        {"ar-batch2", "ArabicDiacOnnx: unexpected logits shape"},
        {"ar-wide", "ArabicDiacOnnx: logits last dim != id2label size"},
        {"ar-int64", "ArabicDiacOnnx: unexpected logits type"},
    };
    for (const auto& [name, message] : cases) {
        const ArabicDiacOnnx faulty = diacritizer(name);
        EXPECT_EQ(error_of([&] { faulty.diacritize("كتب"); }), message) << name;
        EXPECT_EQ(faulty.diacritize("\u064E"), "") << name;  // no run for a word of marks
    }
}

TEST(ArabicDiacOnnx, LoadRefusals) {
    wexhollow::test::TempDir dir;
    const auto copy_of = [&](const std::string& name) {
        const fs::path to = dir / name;
        fs::copy(bundle("ar-single"), to, fs::copy_options::recursive);
        return to;
    };
    const auto load = [](const fs::path& folder) {
        return error_of([&] { ArabicDiacOnnx(nullptr, "", folder); });
    };
    for (const char* file : {"vocab.txt", "tokenizer_config.json"}) {
        const fs::path folder = copy_of(std::string("no-") + file);
        fs::remove(folder / file);
        EXPECT_EQ(load(folder), std::string("ArabicDiacOnnx: missing ") + file);
    }
    const fs::path no_meta = copy_of("no-meta");
    fs::remove(no_meta / "meta.json");
    EXPECT_EQ(load(no_meta), "ArabicDiacOnnx: missing meta.json (memory or disk under " + no_meta.string() + ")");
    const fs::path escape = copy_of("escape");
    wexhollow::test::write_file(escape / "meta.json", R"({"id2label": ["X"], "onnx_model_file": "../model.ort"})");
    EXPECT_EQ(load(escape), "ArabicDiacOnnx: onnx_model_file must be a plain file name");
    const fs::path unlabelled = copy_of("unlabelled");
    wexhollow::test::write_file(unlabelled / "meta.json", R"({"id2label": []})");
    EXPECT_EQ(load(unlabelled), "ArabicDiacOnnx: id2label is empty");
    EXPECT_EQ(load(bundle("ar-short")), "ArabicDiacOnnx: max_sequence_length must be at least 2");
    // Files that read as empty load, and the run refuses.
    const fs::path empty_vocab = copy_of("empty-vocab");
    wexhollow::test::write_file(empty_vocab / "vocab.txt", "");
    const ArabicDiacOnnx hollow(nullptr, "", empty_vocab);
    EXPECT_EQ(error_of([&] { hollow.diacritize("كتب"); }), "ArabicDiacOnnx: tokenizer assets not loaded");
}

TEST(ArabicRuleG2p, Text) {
    ArabicRuleG2p g2p(bundle("ar"), std::string("# c\r\n  \t# indented\tx\r\nقلم\tqa.lam qalam2\r\nقلم\tsecond\r\n"
                                                 "نقاط\t...\r\nكَتَبَ\tnever\r\nno tab\r\n"));
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"  \n", ""},
        {"hello 123 ...", ""},                   // nothing of the Arabic block
        {"hello كتب 12", "kataba"},
        {"قلم", "qalam"},                        // the first form, dots gone, the first line
        {"قَلَمٌ", "qalam"},                     // a diacritized word meets its bare key
        {"نقاط قلم", "qalam"},                   // a reading of dots only says nothing
        {"كَتَبَ", "kataba"},                    // an entry written with marks is never found
        {"قلم.", "qalamu"},                      // a glued full stop misses the lexicon
        {"الشمس", "aʃʃamsu"},
    };
    for (const auto& [text, ipa] : cases) EXPECT_EQ(g2p.text_to_ipa(text, nullptr), ipa) << text;
    std::vector<G2pWordTrace> trace{{"a", "b", 1, "c"}};
    EXPECT_EQ(g2p.text_to_ipa("قلم", &trace), "qalam");
    EXPECT_EQ(trace.size(), 1u);
    // One failing word fails the whole text.
    ArabicRuleG2p faulty(bundle("ar-rank2"), std::string("قلم\tqalam\n"));
    EXPECT_EQ(faulty.text_to_ipa("قلم", nullptr), "qalam");
    EXPECT_EQ(error_of([&] { faulty.text_to_ipa("قلم كتب", nullptr); }), "ArabicDiacOnnx: unexpected logits shape");
}

// The diacritizer marks the alef when it is a token of its own: the article
// still assimilates to the sun letter.
TEST(ArabicRuleG2p, MarkedAlefOfTheArticle) {
    const ArabicDiacOnnx letters = diacritizer("ar-letters");
    EXPECT_EQ(letters.diacritize("الشمس"), "ا\u064Eلش\u064E\u0651م\u0652س\u064F");
    ArabicRuleG2p g2p(bundle("ar-letters"), fs::path("/nonexistent/dict.tsv"));  // an unreadable lexicon is empty
    EXPECT_TRUE(g2p.lexicon.empty());
    EXPECT_EQ(g2p.text_to_ipa("الشمس", nullptr), "aʃʃamsu");
}

TEST(ArabicRuleG2p, DialectIds) {
    for (const char* id : {"MSA", "Arabic", " AR_MSA ", "ar"}) EXPECT_TRUE(dialect_is_arabic(id)) << id;
    for (const char* id : {"ar-SA", "arab", ""}) EXPECT_FALSE(dialect_is_arabic(id)) << id;
    EXPECT_EQ(arabic_dialect_ids(), (std::vector<std::string>{"ar", "ar-MSA", "arabic", "msa"}));
}

}  // namespace
}  // namespace wexhollow_tts
