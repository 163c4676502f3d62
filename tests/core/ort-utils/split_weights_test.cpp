// Split weights: collected from the weights graph, bound after a run's own
// inputs, and the model pair loader over a test asset source and the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "ort-utils/ort_model_pair.hpp"
#include "ort-utils/split_weights.hpp"
#include "ort_test_support.hpp"
#include "wexhollow-tts/src/g2p/g2p_options.hpp"
#include "support/process.hpp"

namespace wexhollow {
namespace {

using test::fixture;
using test::fixture_bytes;
using test::test_env;

// Every split-weights session in these tests is built from these same options.
Ort::SessionOptions one_thread() { return make_session_options({}, "", 1, 1); }

// y = x * w_scale + w_bias with the fixture's weights (2, 3, 4) and 0.5.
std::vector<float> run_split_model(const Ort::Session& session, const std::vector<SplitWeightTensor>& weights) {
    // Puts the run's own input x first, then lets bind_split_weights append each weight by name,
    // so the graph's weight inputs are fed from the kept tensors.
    Ort::MemoryInfo memory = Ort::MemoryInfo::cpu();
    float x[] = {1.0f, 2.0f, 3.0f};
    const int64_t shape[] = {3};
    std::vector<Ort::Value> values;
    std::vector<const char*> names{"x"};
    // x is wrapped in place and must stay alive until session.run returns.
    values.push_back(Ort::Value::tensor(memory, x, sizeof x, shape, 1, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT));
    bind_split_weights(weights, memory, values, names);
    const char* out[] = {"y"};
    std::vector<Ort::Value> y = session.run(names, values, out);
    const auto* data = static_cast<const float*>(y[0].mutable_data());
    return std::vector<float>(data, data + 3);
}

// x*w_scale+w_bias with x=(1,2,3) gives 1*2+0.5=2.5, 2*3+0.5=6.5 and 3*4+0.5=12.5.
const std::vector<float> kSplitResult{2.5f, 6.5f, 12.5f};

// Weights come back in load order, w_scale first and then w_bias; the ASSERT on the count stops
// the test before it indexes past the end.
void expect_fixture_weights(const std::vector<SplitWeightTensor>& weights) {
    ASSERT_EQ(weights.size(), 2u);
    EXPECT_EQ(weights[0].name, "w_scale");
    EXPECT_EQ(weights[0].shape, (std::vector<int64_t>{3}));
    EXPECT_EQ(weights[0].data, (std::vector<float>{2.0f, 3.0f, 4.0f}));
    // A scalar keeps its empty shape and one value.
    EXPECT_EQ(weights[1].name, "w_bias");
    EXPECT_TRUE(weights[1].shape.empty());
    EXPECT_EQ(weights[1].data, (std::vector<float>{0.5f}));
}

TEST(SplitWeights, FromAPathAndFromMemory) {
    // The path loader and the memory loader must yield the same two tensors.
    expect_fixture_weights(load_split_weights_from_path(test_env(), fixture("split.weights.ort"), one_thread()));
    const std::vector<uint8_t> bytes = fixture_bytes("split.weights.ort");
    expect_fixture_weights(load_split_weights_from_memory(test_env(), bytes.data(), bytes.size(), one_thread()));
}

TEST(SplitWeights, BoundAfterTheRunsOwnInputs) {
    const auto weights = load_split_weights_from_path(test_env(), fixture("split.weights.ort"), one_thread());
    Ort::MemoryInfo memory = Ort::MemoryInfo::cpu();
    // Two empty placeholders stand in for a run's own inputs.
    std::vector<Ort::Value> values(2);
    std::vector<const char*> names{"input", "input_lengths"};
    // An empty weight list appends nothing to either vector.
    bind_split_weights({}, memory, values, names);
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(names.size(), 2u);
    // Weights are appended after the existing entries in their load order, so names 2 and 3 come
    // after input and input_lengths.
    bind_split_weights(weights, memory, values, names);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_STREQ(names[2], "w_scale");
    EXPECT_STREQ(names[3], "w_bias");
    // The bound value reads the kept floats in place.
    EXPECT_EQ(values[2].mutable_data(), weights[0].data.data());

    // The graph half of the pair, whose inputs include the weight names.
    const Ort::Session session(test_env(), fixture("split.model.ort"), one_thread());
    EXPECT_EQ(run_split_model(session, weights), kSplitResult);
}

TEST(SplitWeights, Refusals) {
    try {
        // A weight that is not float32 is refused by name with a runtime_error, and no weights are
        // returned.
        load_split_weights_from_path(test_env(), fixture("bad_split.weights.ort"), one_thread());
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "split weight w_index is not float32");
    }
    // A missing file and bytes that are not a model fail inside the runtime and surface as
    // Ort::Exception, not as runtime_error.
    EXPECT_THROW(load_split_weights_from_path(test_env(), fixture("missing.weights.ort"), one_thread()), Ort::Exception);
    const std::string junk = "no model";
    EXPECT_THROW(load_split_weights_from_memory(test_env(), junk.data(), junk.size(), one_thread()), Ort::Exception);
}

// ---- the model pair loader

TEST(OrtModelPair, PartNames) {
    struct Case {
        const char* name;
        const char* model;
        const char* weights;
    };
    // The part name drops everything after the last dot in the whole string, even a dot inside a
    // folder name, then adds ".model.ort" or ".weights.ort"; a name with no dot is kept whole.
    const Case cases[] = {
        {"model.onnx", "model.model.ort", "model.weights.ort"},
        {"model", "model.model.ort", "model.weights.ort"},
        {"tagger.v2.ort", "tagger.v2.model.ort", "tagger.v2.weights.ort"},
        {"v1.2/model", "v1.model.ort", "v1.weights.ort"},  // the last dot, wherever it is
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ort_model_part_name(c.name), c.model);
        EXPECT_EQ(ort_weights_part_name(c.name), c.weights);
    }
}

// Assets by key, in memory; remembers what was asked for.
class TestAssets : public ModelAssetSource {
public:
    // Keys are the bundle key, a "/", then the file name, as the tests below register and expect
    // them.
    std::map<std::string, std::vector<uint8_t>> assets;
    // This is mutable because asset_exists is const yet records every key it is asked about.
    mutable std::set<std::string> asked;
    bool asset_exists(const std::string& key) const override {
        asked.insert(key);
        return assets.count(key) > 0;
    }
    // at() throws std::out_of_range for a key that was never registered.
    std::vector<uint8_t> read_asset_bytes(const std::string& key) const override { return assets.at(key); }
};

class ModelFolder : public ::testing::Test {
protected:
    // Copies a fixture into the test's folder under the name the loader looks for.
    void put(const std::string& name, const std::string& fixture_name) {
        std::filesystem::copy_file(fixture(fixture_name), dir / name);
    }
    OrtModelPair load(const ModelAssetSource* assets = nullptr, const std::string& key = "") {
        // With no asset source or an empty key, only the folder on disk is searched; the last
        // argument labels error messages.
        return load_ort_model_pair(test_env(), assets, key, "model.onnx", dir.path(), {}, "", "ChineseTokPosOnnx");
    }
    test::TempDir dir;
};

TEST_F(ModelFolder, SplitPairOnDisk) {
    // The split pair and a single model.ort are both present, and the pair is chosen.
    put("model.model.ort", "split.model.ort");
    put("model.weights.ort", "split.weights.ort");
    put("model.ort", "add.ort");
    const OrtModelPair pair = load();
    expect_fixture_weights(pair.weights);
    // model_bytes holds the bytes of the graph part, not those of the single file.
    EXPECT_EQ(pair.model_bytes, fixture_bytes("split.model.ort"));
    EXPECT_EQ(run_split_model(pair.session, pair.weights), kSplitResult);
}

TEST_F(ModelFolder, SingleFileWhenThePairIsIncomplete) {
    struct Case {
        const char* what;
        bool weights_empty;  // false: no weights part at all
    };
    // A missing weights part and a zero-byte one both make the loader fall back to model.ort.
    for (const Case& c : {Case{"no weights part", false}, Case{"an empty weights part", true}}) {
        SCOPED_TRACE(c.what);
        test::TempDir folder;
        std::filesystem::copy_file(fixture("split.model.ort"), folder / "model.model.ort");
        std::filesystem::copy_file(fixture("add.ort"), folder / "model.ort");
        if (c.weights_empty) test::write_file(folder / "model.weights.ort", "");
        const OrtModelPair pair =
            load_ort_model_pair(test_env(), nullptr, "", "model.onnx", folder.path(), {}, "", "ChineseTokPosOnnx");
        EXPECT_TRUE(pair.weights.empty());
        EXPECT_EQ(pair.model_bytes, fixture_bytes("add.ort"));
        // Inputs a and b show that the session came from the add graph, not from the split one.
        EXPECT_EQ(pair.session.input_names(), (std::vector<std::string>{"a", "b"}));
    }
}

TEST_F(ModelFolder, NothingFound) {
    // A folder named model.ort is not taken as the single file.
    std::filesystem::create_directories(dir / "model.ort");  // a folder is no model
    try {
        load();
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        // The message gives the label and the .onnx name within the folder, not the .ort names
        // that were sought.
        EXPECT_EQ(std::string(e.what()), "ChineseTokPosOnnx: missing " + (dir / "model.onnx").string() +
                                             " (no split ORT pair and no .ort found)");
    }
}

TEST_F(ModelFolder, SuppliedAssetsComeFirst) {
    TestAssets assets;
    assets.assets["zh/tagger/model.model.ort"] = fixture_bytes("split.model.ort");
    assets.assets["zh/tagger/model.weights.ort"] = fixture_bytes("split.weights.ort");
    // Nothing on disk: the folder does not even exist.
    const OrtModelPair pair = load_ort_model_pair(test_env(), &assets, "zh/tagger", "model.onnx", dir / "absent", {},
                                                  "", "ChineseTokPosOnnx");
    // The pair came from the assets alone, since the folder dir/absent does not exist.
    expect_fixture_weights(pair.weights);
    EXPECT_EQ(run_split_model(pair.session, pair.weights), kSplitResult);

    // The single file is sought under its name as given among the assets.
    TestAssets single;
    // The single file is registered under the given .onnx name, even though it holds ORT bytes.
    single.assets["ar/diac/model.onnx"] = fixture_bytes("add.ort");
    const OrtModelPair one = load_ort_model_pair(test_env(), &single, "ar/diac", "model.onnx", dir / "absent", {}, "",
                                                 "ArabicDiacOnnx");
    EXPECT_TRUE(one.weights.empty());
    // Only the graph-part key and the given name are checked; the weights key is not checked when
    // the graph part is missing.
    EXPECT_EQ(single.asked, (std::set<std::string>{"ar/diac/model.model.ort", "ar/diac/model.onnx"}));
    // Without a bundle key the assets are not asked.
    TestAssets unused;
    put("model.ort", "add.ort");
    // An empty key skips the asset source even when one is passed.
    load(&unused, "");
    EXPECT_TRUE(unused.asked.empty());
}

TEST_F(ModelFolder, TheG2pOptionsAreTheAssetSource) {
    // Buffers registered under the bundle's keys, with no folder on disk.
    wexhollow_tts::WexhollowG2POptions options;
    const std::vector<uint8_t> graph = fixture_bytes("split.model.ort");
    const std::vector<uint8_t> weights = fixture_bytes("split.weights.ort");
    // add_memory_file registers each buffer in options.files under a bundle key, so the loader
    // finds the pair there.
    add_memory_file(options.files, "zh/tagger/model.model.ort", graph.data(), graph.size());
    add_memory_file(options.files, "zh/tagger/model.weights.ort", weights.data(), weights.size());
    const OrtModelPair pair = load_ort_model_pair(test_env(), &options, "zh/tagger", "model.onnx", dir / "absent", {},
                                                  "", "ChineseTokPosOnnx");
    EXPECT_EQ(run_split_model(pair.session, pair.weights), kSplitResult);

    // A key without an entry is a file under the asset root.
    wexhollow_tts::WexhollowG2POptions rooted;
    // A key with no entry in files is read from g2p_root joined with the key and the name, here
    // dir/ar/diac/model.onnx.
    rooted.g2p_root = dir.path();
    std::filesystem::create_directories(dir / "ar/diac");
    std::filesystem::copy_file(fixture("add.ort"), dir / "ar/diac/model.onnx");
    const OrtModelPair one = load_ort_model_pair(test_env(), &rooted, "ar/diac", "model.onnx", dir / "absent", {}, "",
                                                 "ArabicDiacOnnx");
    EXPECT_EQ(one.model_bytes, fixture_bytes("add.ort"));
}

TEST_F(ModelFolder, ProviderErrorsReachTheCaller) {
    put("model.ort", "add.ort");
    // Asking for the "cuda" provider makes the load throw Ort::Exception, which reaches the caller
    // uncaught.
    EXPECT_THROW(load_ort_model_pair(test_env(), nullptr, "", "model.onnx", dir.path(), {"cuda"}, "", "X"),
                 Ort::Exception);
}

TEST(WholeModelFile, Reads) {
    test::TempDir dir;
    // The vector starts non-empty, so the empty-file case shows its contents are replaced rather
    // than appended to.
    std::vector<uint8_t> bytes{9};
    // A missing file returns false.
    EXPECT_FALSE(read_whole_model_file(dir / "missing", bytes));
    test::write_file(dir / "empty", "");
    EXPECT_TRUE(read_whole_model_file(dir / "empty", bytes));
    EXPECT_TRUE(bytes.empty());
    test::write_file(dir / "three", "abc");
    EXPECT_TRUE(read_whole_model_file(dir / "three", bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 'b', 'c'}));
}

}  // namespace
}  // namespace wexhollow
