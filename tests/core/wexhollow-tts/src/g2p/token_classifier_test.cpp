// The token classifiers' bundle: where its files are found, what refuses a
// bundle at load, the checks of a model run, and the cutting into chunks.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "support/build_folders.h"
#include "support/error_text.hpp"
#include "support/process.hpp"
#include "wexhollow-tts/src/g2p/token_classifier.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;
namespace test = wexhollow::test;
using test::error_of;

// Asset key under which in-memory files are looked up; join_asset_key puts it before each bundle
// file name.
const std::string kChineseKey = "zh_hans/roberta_chinese_base_upos_onnx";

fs::path classifier_fixture(const std::string& name) { return fs::path(build_fixtures_dir()) / "token-classifier" / name; }

// A copy of a fixture bundle that a test may change.
fs::path copy_bundle(const test::TempDir& dir, const std::string& name, const std::string& as = "bundle") {
    // The copy sits one level down inside dir, which leaves room beside it for the model.ort that
    // RefusedAtLoad places next to the folder.
    const fs::path target = dir / as;
    fs::copy(classifier_fixture(name), target, fs::copy_options::recursive);
    return target;
}

void write(const fs::path& path, const std::string& text) { test::write_file(path, text); }

// Binary mode keeps model.ort byte for byte; a file that cannot be opened reads as an empty
// string.
std::string token_read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(TokenClassifierBundle, FoundInMemoryOrOnDisk) {
    // Buffers under the key, with a folder that does not exist.
    std::vector<std::string> texts;
    WexhollowG2POptions options;
    for (const char* name : {"meta.json", "vocab.txt", "tokenizer_config.json", "model.ort"})
        texts.push_back(token_read(classifier_fixture("zh-single") / name));
    const char* names[] = {"meta.json", "vocab.txt", "tokenizer_config.json", "model.ort"};
    for (size_t i = 0; i < texts.size(); ++i) {
        // Each buffer is registered under key/name, so the model below finds all four files in
        // memory and never needs the folder.
        wexhollow::add_memory_file(options.files, wexhollow::join_asset_key(kChineseKey, names[i]),
                                   reinterpret_cast<const uint8_t*>(texts[i].data()), texts[i].size());
    }
    const TokenClassifierModel in_memory(kChineseTokPosKind, &options, kChineseKey, "/nonexistent/bundle");
    EXPECT_FALSE(in_memory.has_split_weights());
    EXPECT_EQ(in_memory.id2label().front(), "B-NOUN");
    EXPECT_EQ(in_memory.pad_token_id(), 0);
    EXPECT_EQ(in_memory.max_sequence_length(), 512);
    // The same key without options has nothing registered, so the disk fallback runs and the
    // message names the folder it tried.
    EXPECT_EQ(error_of([&] { TokenClassifierModel(kChineseTokPosKind, nullptr, kChineseKey, "/nonexistent/bundle"); }),
              "ChineseTokPosOnnx: missing meta.json (memory or disk under /nonexistent/bundle)");

    // The folder alone, split pair or single file; the defaults of meta.json.
    EXPECT_TRUE(TokenClassifierModel(kChineseTokPosKind, nullptr, "", classifier_fixture("zh")).has_split_weights());
    test::TempDir dir;
    const fs::path bundle = copy_bundle(dir, "ja");
    // A meta.json holding only labels takes the defaults, which for the Japanese kind are pad id 1
    // and length 512.
    write(bundle / "meta.json", R"({"id2label": ["A", "B", "C", "D", "E", "F", "G", "H", "I"]})");
    const TokenClassifierModel japanese(kJapaneseTokPosKind, nullptr, "", bundle);
    EXPECT_EQ(japanese.pad_token_id(), 1);
    EXPECT_EQ(japanese.max_sequence_length(), 512);
    EXPECT_FALSE(japanese.has_split_weights());

    // A file that cannot be opened is found, and empty.
    write(dir / "locked", "x");
    // With no permissions, opening fails for an ordinary user; where it still opens, such as under
    // a superuser, the check is skipped.
    fs::permissions(dir / "locked", fs::perms::none);
    std::string text = "before";
    if (!std::ifstream(dir / "locked").is_open()) {
        // A file that exists but cannot be read is reported as found, with the text emptied from
        // "before".
        EXPECT_TRUE(read_bundle_file(nullptr, "", "locked", dir.path(), text));
        EXPECT_EQ(text, "");
    }
    // Absent files, folders and paths beneath a file are all reported as not found.
    EXPECT_FALSE(read_bundle_file(nullptr, "", "absent", dir.path(), text));
    EXPECT_FALSE(read_bundle_file(nullptr, "", "bundle", dir.path(), text));  // a folder
    EXPECT_FALSE(read_bundle_file(nullptr, "", "x", dir / "locked", text));   // under a file
}

TEST(TokenClassifierBundle, LabelLists) {
    // Values are taken in the JSON object's key order, which sorts keys as strings, so "10" comes
    // before "2" and C lands third.
    EXPECT_EQ(read_id2label(nlohmann::json::parse(R"({"0": "A", "1": "B", "10": "C", "2": "D"})")),
              (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(read_id2label(nlohmann::json::parse(R"(["x", "y"])")), (std::vector<std::string>{"x", "y"}));
    // A lone string becomes a one-label list and a null JSON an empty one, while a non-string
    // element throws.
    EXPECT_EQ(read_id2label(nlohmann::json::parse(R"("only")")), (std::vector<std::string>{"only"}));
    EXPECT_TRUE(read_id2label(nlohmann::json()).empty());
    EXPECT_THROW(read_id2label(nlohmann::json::parse("[1]")), nlohmann::json::exception);

    // Only a name with neither separator and not "", "." or ".." is plain; "..ort" passes because
    // it is neither dot name.
    const std::pair<const char*, bool> names[] = {{"model.ort", true}, {"", false}, {".", false}, {"..", false},
                                                  {"../model.ort", false}, {"sub/model.ort", false},
                                                  {"sub\\model.ort", false}, {"/etc/passwd", false}, {"..ort", true}};
    for (const auto& [name, plain] : names) EXPECT_EQ(is_plain_file_name(name), plain) << name;
}

TEST(TokenClassifierBundle, RefusedAtLoad) {
    struct Case {
        const char* what;
        const char* fixture;
        const TokenClassifierKind* kind;
        const char* remove;      // a file taken out, or ""
        const char* meta;        // meta.json written instead, or ""
        std::string message;     // with {D} for the folder
    };
    const Case cases[] = {
        {"no meta.json", "zh-single", &kChineseTokPosKind, "meta.json", "",
         "ChineseTokPosOnnx: missing meta.json (memory or disk under {D})"},
        {"no vocab.txt", "zh-single", &kChineseTokPosKind, "vocab.txt", "", "ChineseTokPosOnnx: missing vocab.txt"},
        {"no tokenizer settings", "ja", &kJapaneseTokPosKind, "tokenizer_config.json", "",
         "JapaneseTokPosOnnx: missing tokenizer_config.json"},
        {"no Chinese model", "zh-single", &kChineseTokPosKind, "model.ort", "",
         "ChineseTokPosOnnx: missing {D}/model.ort (no split ORT pair and no .ort found)"},
        {"no Japanese model", "ja", &kJapaneseTokPosKind, "model.ort", "", "JapaneseTokPosOnnx: missing {D}/model.ort"},
        {"a model outside the folder", "zh-single", &kChineseTokPosKind, "", R"({"id2label": ["A"], "onnx_model_file": "../model.ort"})",
         "ChineseTokPosOnnx: onnx_model_file must be a plain file name"},
        {"an absolute model name", "ja", &kJapaneseTokPosKind, "", R"({"id2label": ["A"], "onnx_model_file": "/x/model.ort"})",
         "JapaneseTokPosOnnx: onnx_model_file must be a plain file name"},
        {"no labels", "zh-single", &kChineseTokPosKind, "", R"({"id2label": []})", "ChineseTokPosOnnx: id2label is empty"},
        {"null labels", "ja", &kJapaneseTokPosKind, "", R"({"id2label": null})", "JapaneseTokPosOnnx: id2label is empty"},
        {"a pad id as text", "zh-single", &kChineseTokPosKind, "", R"({"id2label": ["A"], "pad_token_id": "0"})",
         "ChineseTokPosOnnx: meta.json: \"pad_token_id\" is not a whole number from -2147483648 to 2147483647: \"0\""},
        {"a length past every integer", "ja", &kJapaneseTokPosKind, "", R"({"id2label": ["A"], "max_sequence_length": 1e30})",
         "JapaneseTokPosOnnx: meta.json: \"max_sequence_length\" is not a whole number from -2147483648 to 2147483647: 1e+30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path bundle = copy_bundle(dir, c.fixture);
        // A usable model beside the folder, which a path in meta.json would reach.
        fs::copy_file(classifier_fixture(c.fixture) / "model.ort", dir / "model.ort");
        // An empty remove or meta string means that step is skipped.
        if (*c.remove) fs::remove(bundle / c.remove);
        if (*c.meta) write(bundle / "meta.json", c.meta);
        std::string message = c.message;
        // Only the first {D} is replaced, which suffices since each message has at most one.
        if (const size_t at = message.find("{D}"); at != std::string::npos) message.replace(at, 3, bundle.string());
        EXPECT_EQ(error_of([&] { TokenClassifierModel(*c.kind, nullptr, "", bundle); }), message);
    }

    // The JSON library's errors pass through; the tokenizer texts are only
    // read at load, and refused by the first call.
    test::TempDir dir;
    const fs::path bundle = copy_bundle(dir, "zh-single");
    // A meta.json without an id2label key throws the JSON library's own error, unlike a null
    // id2label, which gives the "id2label is empty" message.
    write(bundle / "meta.json", R"({"labels": ["A"]})");
    EXPECT_THROW(TokenClassifierModel(kChineseTokPosKind, nullptr, "", bundle), nlohmann::json::exception);
    // Restores the fixture's meta.json so the later loads get past meta.
    fs::copy_file(classifier_fixture("zh-single") / "meta.json", bundle / "meta.json", fs::copy_options::overwrite_existing);
    write(bundle / "tokenizer_config.json", R"({"cls_token": "[CLS]", "sep_token": "[SEP]"})");
    // Construction succeeds though the settings lack unk_token: they are parsed only when
    // tokenizer_settings() is called.
    const TokenClassifierModel without_unk(kChineseTokPosKind, nullptr, "", bundle);
    EXPECT_THROW(without_unk.tokenizer_settings(), nlohmann::json::exception);
    // An empty vocab.txt still loads, and vocabulary() then refuses it as not loaded.
    write(bundle / "vocab.txt", "");
    const TokenClassifierModel empty_vocab(kChineseTokPosKind, nullptr, "", bundle);
    EXPECT_EQ(error_of([&] { empty_vocab.vocabulary(); }), "ChineseTokPosOnnx: tokenizer assets not loaded");
}

TEST(TokenClassifierRun, ChecksTheLogits) {
    const std::vector<int64_t> ids = {2, 4, 5, 3};
    // Each fixture's graph runs but yields logits of the wrong rank, batch, width or element type;
    // each fault has its own message.
    const std::pair<const char*, std::string> faults[] = {
        {"zh-rank4", "ChineseTokPosOnnx: unexpected logits shape"},
        {"zh-batch2", "ChineseTokPosOnnx: unexpected logits shape"},
        {"zh-wide", "ChineseTokPosOnnx: logits last dim != id2label size"},
        {"zh-int64", "ChineseTokPosOnnx: unexpected logits type"},
    };
    for (const auto& [name, message] : faults) {
        const TokenClassifierModel model(kChineseTokPosKind, nullptr, "", classifier_fixture(name));
        EXPECT_EQ(error_of([&] { model.run_encoding(ids); }), message) << name;
    }
    for (const char* name : {"zh", "zh-single"}) {
        const TokenClassifierModel model(kChineseTokPosKind, nullptr, "", classifier_fixture(name));
        const TokenClassifierModel::Scores scores = model.run_encoding(ids);
        ASSERT_EQ(scores.labels, model.id2label().size());
        // vocab.txt line 4 is 你, scripted B-PRON.
        const size_t pron = 4;
        // Scores are laid out row by row, labels floats per position, so position 1's label 4 is
        // at 1 * labels + 4.
        EXPECT_EQ(scores.data[1 * scores.labels + pron], 1.0f) << name;
        EXPECT_EQ(scores.data[1 * scores.labels + 0], 0.0f) << name;
    }
}

TEST(TokenClassifierRun, PadsToThirtyTwoWithSplitWeights) {
    const std::vector<int64_t> twenty(20, 4);
    const std::vector<int64_t> thirty_two(32, 4);
    // Graphs that take exactly 32 positions: the split pair gets 20 ids
    // padded, the single file gets them as they are.
    const TokenClassifierModel split(kChineseTokPosKind, nullptr, "", classifier_fixture("zh-fixed32"));
    const TokenClassifierModel single(kChineseTokPosKind, nullptr, "", classifier_fixture("zh-fixed32-single"));
    // The split pair pads 20 ids up to the fixed 32, but 33 ids exceed it and ORT throws; the
    // single file gets no padding, so 20 ids fail in ORT and exactly 32 run.
    EXPECT_EQ(error_of([&] { split.run_encoding(twenty); }), "");
    EXPECT_THROW(split.run_encoding(std::vector<int64_t>(33, 4)), Ort::Exception);
    EXPECT_THROW(single.run_encoding(twenty), Ort::Exception);
    EXPECT_EQ(error_of([&] { single.run_encoding(thirty_two); }), "");
    // Padding carries attention 0, so its scores are zero.
    const TokenClassifierModel::Scores padded = split.run_encoding(twenty);
    // The output keeps all 32 positions, padding included.
    EXPECT_EQ(padded.outputs.at(0).shape(), (std::vector<int64_t>{1, 32, static_cast<int64_t>(padded.labels)}));
    // Position 19, the last real id, scores 1 on label 4; position 20, the first padding, scores
    // 0.
    EXPECT_EQ(padded.data[19 * padded.labels + 4], 1.0f);
    EXPECT_EQ(padded.data[20 * padded.labels + 4], 0.0f);
}

TEST(TokenClassifierRun, ChunkEnds) {
    const TokenClassifierModel model(kChineseTokPosKind, nullptr, "", classifier_fixture("zh-single"));
    // As the cases show, zh-short fits only 6 characters beside CLS and SEP.
    const TokenClassifierModel short_model(kChineseTokPosKind, nullptr, "", classifier_fixture("zh-short"));
    struct Case {
        const TokenClassifierModel* model;
        const char* text;
        size_t start;
        size_t end;
    };
    // Ends are code point indices: even when all fits, the cut falls after the last break, so
    // 你好，世界 ends at 3 from 0 and at 5 from 3; a start at the text's end returns it unchanged; in
    // 我们，是学生我们 the 8 characters overflow zh-short and the cut lands after the comma.
    const Case cases[] = {
        {&model, "你好，世界", 0, 3},          // cut after the comma though all fits
        {&model, "你好，世界", 3, 5},
        {&model, "，你好", 0, 3},              // a break as the first character does not count
        {&model, "你好", 2, 2},
        {&short_model, "我们是学生我们是学生", 0, 6},  // 6 characters and the two added ids
        {&short_model, "我们，是学生我们", 0, 3},
        {&short_model, "我们是学生", 3, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const WordPieceVocab vocab = c.model->vocabulary();
        const WordPieceSettings settings = c.model->tokenizer_settings();
        EXPECT_EQ(c.model->longest_fitting_prefix(utf8_to_u32(c.text), c.start, vocab, settings), c.end);
    }
    // Space, comma, ideographic full stop, full-width comma, ellipsis and a closing bracket break
    // chunks; "!", full-width colon and semicolon, and opening brackets do not.
    for (const uint32_t cp : {0x20u, 0x2Cu, 0x3002u, 0xFF0Cu, 0x2026u, 0x3011u})
        EXPECT_TRUE(is_chunk_break(cp)) << cp;
    for (const uint32_t cp : {0x21u, 0xFF1Au, 0xFF1Bu, 0x28u, 0x300Cu}) EXPECT_FALSE(is_chunk_break(cp)) << cp;
}

}  // namespace
}  // namespace wexhollow_tts
