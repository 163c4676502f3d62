// The out-of-vocabulary model: onnx-config.json and its refusals, and the
// greedy loop over the synthetic graphs and the real model.
#include <gtest/gtest.h>

#include <fstream>

#include "core/ort-utils/ort_test_support.hpp"
#include "support/build_folders.h"
#include "support/process.hpp"
#include "wexhollow-tts/src/g2p/english_oov_onnx.hpp"

namespace wexhollow_tts {
namespace {

namespace test = wexhollow::test;

namespace fs = std::filesystem;
using nlohmann::json;
using Tokens = std::vector<std::string>;

// Each fixture graph lives in its own folder under the build's fixtures/oov directory. The "copy"
// folder also supplies the onnx-config.json every test starts from.
fs::path oov_fixture(const std::string& name) { return fs::path(build_fixtures_dir()) / "oov" / name; }

json english_fixture_config() { return read_json_file(oov_fixture("copy") / "onnx-config.json"); }

// Returns the message of whatever parse_onnx_config throws, or "" when the config is accepted.
// "test origin" is the name the messages report.
std::string english_config_error(const json& config) {
    try {
        parse_onnx_config(config, "test origin");
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Each case edits a fresh copy of the fixture config, and the expected error is matched as a
// substring. Cases whose message comes from the JSON library or a standard container are checked
// by that text only. Shown limits: max_seq_len from 0 to 4096, phoneme ids up to 1048575, a
// fractional schema version read as its whole part, and ids that must be whole numbers.
TEST(EnglishOovConfig, Refusals) {
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        std::string error;  // a part of the message; empty: accepted
    };
    const Case cases[] = {
        {"the fixture", [](json&) {}, ""},
        {"schema 2", [](json& j) { j["config_schema_version"] = 2; }, "unsupported config_schema_version in test origin"},
        {"schema missing", [](json& j) { j.erase("config_schema_version"); },
         "unsupported config_schema_version in test origin"},
        {"schema as text", [](json& j) { j["config_schema_version"] = "1"; },
         "unsupported config_schema_version in test origin"},
        {"schema past 32 bits", [](json& j) { j["config_schema_version"] = 4294967297LL; },
         "unsupported config_schema_version in test origin"},
        {"schema 1.5 is read as 1", [](json& j) { j["config_schema_version"] = 1.5; }, ""},
        {"no kind", [](json& j) { j.erase("model_kind"); }, "model_kind mismatch in test origin"},
        {"another kind", [](json& j) { j["model_kind"] = "g2p"; }, "model_kind mismatch in test origin"},
        {"kind as a number", [](json& j) { j["model_kind"] = 5; }, "type must be string, but is number"},
        {"no char_vocab", [](json& j) { j.erase("char_vocab"); }, "key 'char_vocab' not found"},
        {"train_config an array", [](json& j) { j["train_config"] = json::array(); }, "cannot use at() with array"},
        {"no max_seq_len", [](json& j) { j["train_config"] = json::object(); }, "key 'max_seq_len' not found"},
        {"empty oov_index", [](json& j) { j["oov_index"] = json::object(); }, "oov_index missing max_phoneme_len"},
        {"negative max_seq_len", [](json& j) { j["train_config"]["max_seq_len"] = -1; },
         "max_seq_len -1 out of range (at most 4096) in test origin"},
        {"huge max_seq_len", [](json& j) { j["train_config"]["max_seq_len"] = 10000000000LL; },
         "max_seq_len 10000000000 out of range"},
        {"max_seq_len past every integer", [](json& j) { j["train_config"]["max_seq_len"] = 1e30; },
         "max_seq_len 1e+30 out of range (at most 4096) in test origin"},
        {"huge max_phoneme_len", [](json& j) { j["oov_index"]["max_phoneme_len"] = 5000; },
         "max_phoneme_len 5000 out of range"},
        {"max_phoneme_len 0 decodes nothing", [](json& j) { j["oov_index"]["max_phoneme_len"] = 0; }, ""},
        {"a huge phoneme id", [](json& j) { j["phoneme_vocab"]["x"] = 1LL << 40; },
         "phoneme id 1099511627776 of 'x' out of range (at most 1048575) in test origin"},
        {"a negative phoneme id is skipped", [](json& j) { j["phoneme_vocab"]["x"] = -3; }, ""},
        {"an id as text", [](json& j) { j["char_vocab"]["a"] = "4"; },
         "id \"4\" of 'a' is not a whole number in test origin"},
        {"an id past every integer", [](json& j) { j["phoneme_vocab"]["x"] = -1e30; },
         "id -1e+30 of 'x' is not a whole number in test origin"},
        {"a vocabulary array", [](json& j) { j["char_vocab"] = json::array({1}); },
         "cannot use key() for non-object iterators"},
        {"no <pad> character", [](json& j) { j["char_vocab"].erase("<pad>"); }, "invalid unordered_map<K, T> key"},
        {"no <eos> phoneme", [](json& j) { j["phoneme_vocab"].erase("<eos>"); }, "invalid unordered_map<K, T> key"},
        {"not an object", [](json& j) { j = json::array(); }, "unsupported config_schema_version in test origin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json config = english_fixture_config();
        c.change(config);
        const std::string error = english_config_error(config);
        if (c.error.empty()) EXPECT_EQ(error, "");
        else EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // The fixture's phoneme vocabulary yields 32 ids, with <bos> at 2 and <eos> at 3.
    // id_to_phoneme is indexed by id.
    const OnnxOovConfig config = parse_onnx_config(english_fixture_config(), "x");
    EXPECT_EQ(config.id_to_phoneme.size(), 32u);
    EXPECT_EQ(config.id_to_phoneme[31], "oʊ");
    EXPECT_EQ(config.bos_id, 2);
    EXPECT_EQ(config.eos_id, 3);
}

// A fixture graph in a folder of its own, with the copy config changed.
class OovModel : public ::testing::Test {
protected:
    // Copies the named graph into a new folder and writes the fixture config beside it, changed
    // when a change is given. The serial keeps folders apart when one test uses the same graph
    // twice. Returns the model path, whose folder the loader searches for onnx-config.json.
    fs::path with_config(const std::string& graph, const std::function<void(json&)>& change = {}) {
        const fs::path folder = dir / (graph + std::to_string(serial_++));
        fs::create_directories(folder);
        fs::copy_file(oov_fixture(graph) / "model.ort", folder / "model.ort");
        json config = english_fixture_config();
        if (change) change(config);
        std::ofstream(folder / "onnx-config.json") << config.dump();
        return folder / "model.ort";
    }
    // Builds a fresh model for every call, so a config change never carries over to the next case.
    Tokens predict(const std::string& graph, const std::string& word, const std::function<void(json&)>& change = {}) {
        const EnglishOovOnnx model(wexhollow::test::test_env(), with_config(graph, change), {}, "");
        return model.predict(word);
    }
    // Returns the exception text, or "" when predict succeeded.
    std::string predict_error(const std::string& graph, const std::string& word,
                              const std::function<void(json&)>& change = {}) {
        try {
            predict(graph, word, change);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    test::TempDir dir;
    int serial_ = 0;
};

// A config change that sets oov_index.max_phoneme_len to n.
std::function<void(json&)> phoneme_len(int n) {
    return [n](json& j) { j["oov_index"]["max_phoneme_len"] = n; };
}

// The "copy" graph gives back the characters of its input, and "scripted" gives a fixed sequence.
// Shown limits: a max_phoneme_len of 3 leaves two phonemes, 1 still gives one, and 0 or below
// gives none. Special tokens and ids missing from the vocabulary produce no spoken or an empty
// token. An empty word returns nothing even with the "rank2" graph, which fails on any real run.
TEST_F(OovModel, GreedyLoop) {
    struct Case {
        const char* what;
        const char* graph;
        std::string word;
        std::function<void(json&)> change;
        Tokens expected;
    };
    const Case cases[] = {
        {"the script, then <eos>", "scripted", "abc", {}, {"h", "ɛ", "l", "oʊ"}},
        {"each step reads the position after the last token", "copy", "cab", {}, {"c", "a", "b"}},
        {"padding stops it", "copy", "ab", {}, {"a", "b"}},
        {"a word cut to max_seq_len", "copy", "abcdefgh", {}, {"a", "b", "c", "d", "e", "f"}},
        {"at most max_phoneme_len - 1 phonemes", "scripted", "abc", phoneme_len(3), {"h", "ɛ"}},
        {"one phoneme at max_phoneme_len 1", "copy", "abc", phoneme_len(1), {"a"}},
        {"none at 0", "scripted", "abc", phoneme_len(0), {}},
        {"none below 0", "scripted", "abc", phoneme_len(-4), {}},
        {"<eos> first gives nothing", "copy", "#ab", {}, {}},
        {"unknown characters read as <unk>", "copy", "é\xFF", {}, {"?", "?"}},
        {"special tokens are never spoken", "copy", "ab",
         [](json& j) { j["phoneme_vocab"]["<bos>"] = 5; j["phoneme_vocab"].erase("b"); }, {"a"}},
        {"an id without a token is silent", "copy", "ab", [](json& j) { j["phoneme_vocab"].erase("a"); }, {"", "b"}},
        {"an empty word is not run", "rank2", "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(predict(c.graph, c.word, c.change), c.expected);
    }
}

// Each broken graph violates one expectation about the logits output: too few decoder positions,
// the wrong element type, or the wrong rank. Removing <unk> from char_vocab passes parsing here
// but fails at prediction, when the lookup runs.
TEST_F(OovModel, RunFailures) {
    EXPECT_EQ(predict_error("short", "abc"), "logits of shape [1, 1, 32] hold no scores for decoder position 1");
    EXPECT_EQ(predict_error("double", "abc"), "unexpected logits type");
    EXPECT_EQ(predict_error("rank2", "abc"), "unexpected logits rank");
    EXPECT_EQ(predict_error("copy", "abc", [](json& j) { j["char_vocab"].erase("<unk>"); }),
              "invalid unordered_map<K, T> key");
}

// The in-memory constructor takes model bytes and an already parsed config. Its errors name the
// origin "onnx-config (memory)". The path constructor needs onnx-config.json beside model.ort and
// reports the full path it expected.
TEST_F(OovModel, FromMemoryAndMissingConfig) {
    const std::vector<uint8_t> bytes = wexhollow::test::fixture_bytes("oov/scripted/model.ort");
    const EnglishOovOnnx model(wexhollow::test::test_env(), bytes, english_fixture_config(), {}, "");
    EXPECT_EQ(model.predict("x"), (Tokens{"h", "ɛ", "l", "oʊ"}));
    try {
        json bad = english_fixture_config();
        bad["model_kind"] = "tts";
        EnglishOovOnnx(wexhollow::test::test_env(), bytes, bad, {}, "");
        ADD_FAILURE() << "accepted another kind";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "model_kind mismatch in onnx-config (memory)");
    }
    fs::create_directories(dir / "bare");
    fs::copy_file(oov_fixture("copy") / "model.ort", dir / "bare" / "model.ort");
    try {
        EnglishOovOnnx(wexhollow::test::test_env(), dir / "bare" / "model.ort", {}, "");
        ADD_FAILURE() << "loaded without a configuration";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "onnx-config.json not found at " + (dir / "bare" / "onnx-config.json").string());
    }
}

// The real model from the build's g2p root. Its config reports a max_phoneme_len of 21, and its
// output attaches stress marks to vowel tokens, as in "ˈɔ".
TEST(EnglishOovRealModel, ReadsAWordTheDictionaryLacks) {
    const fs::path model_path = fs::path(build_g2p_root()) / "en_us/oov/model.ort";
    const EnglishOovOnnx model(wexhollow::test::test_env(), model_path, {}, "");
    EXPECT_EQ(model.config().max_phoneme_len, 21);
    EXPECT_EQ(model.predict("groschen"), (Tokens{"ɡ", "ɹ", "ˈɔ", "ʃ", "ə", "n"}));
    EXPECT_EQ(model.predict("rattay"), (Tokens{"ɹ", "ˈæ", "t", "eɪ"}));
}

}  // namespace
}  // namespace wexhollow_tts
