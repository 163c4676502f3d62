// How the English, French and Portuguese assets and the ONNX model bundles
// are found and vetted before a converter is built.
#include <gtest/gtest.h>

#include "support/build_folders.h"
#include "support/error_text.hpp"
#include "support/process.hpp"
#include "wexhollow-tts/src/g2p/g2p_asset_bundles.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;
namespace test = wexhollow::test;

// The first line of a Git LFS pointer file.
const std::string kLfsLine = "version https://git-lfs.github.com/spec/v1";

using wexhollow::test::error_of;

// Creates the parent folders first, so a key with a subfolder such as "fr/x.csv" can be written in
// one call.
void put_bundle_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    test::write_file(path, text);
}

// join_asset_key puts one "/" between the parts without trimming either side. An empty prefix
// therefore gives "/x", and a trailing slash gives "a//x".
TEST(G2pAssetBundles, SmallHelpers) {
    EXPECT_EQ(join_asset_key("zh_hans/roberta_chinese_base_upos_onnx", "meta.json"),
              "zh_hans/roberta_chinese_base_upos_onnx/meta.json");
    EXPECT_EQ(join_asset_key("", "x"), "/x");
    EXPECT_EQ(join_asset_key("a/", "x"), "a//x");

    test::TempDir dir;
    // A file is a pointer when it starts with the whole spec line, whatever follows. A shorter
    // prefix, or the line placed after other text, is not a pointer.
    const std::pair<std::string, bool> pointers[] = {
        {kLfsLine + "\noid sha256:00\n", true}, {kLfsLine + "\r\n", true}, {kLfsLine + "x", true},
        {"", false}, {kLfsLine.substr(0, 41) + "\n", false}, {"{}\n" + kLfsLine + "\n", false}};
    for (const auto& [text, pointer] : pointers) {
        test::write_file(dir / "f", text);
        EXPECT_EQ(is_git_lfs_pointer(dir / "f"), pointer) << text;
    }
    // A missing file is simply not a pointer, and no error is raised.
    EXPECT_FALSE(is_git_lfs_pointer(dir / "absent"));
    // read_whole_file returns the bytes unchanged, CR and NUL included. On failure it throws with
    // the path.
    test::write_file(dir / "bytes", std::string("a\r\n\0b", 5));
    EXPECT_EQ(read_whole_file(dir / "bytes"), std::string("a\r\n\0b", 5));
    EXPECT_EQ(error_of([&] { read_whole_file(dir / "absent"); }), "Failed to read file: " + (dir / "absent").string());
}

// A bundle needs meta.json plus a model: either a single model.ort or both the .model.ort and
// .weights.ort halves. meta.json may name the model in onnx_model_file, and a ".onnx" name is
// looked up as ".ort". The bundle counts as incomplete when that name holds a path part, is "..",
// is not a string, or when the metadata is not JSON.
TEST(G2pAssetBundles, OnnxBundleComplete) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // in the folder
        bool complete;
    };
    const Case cases[] = {
        {"a pair and the default model name", {{"meta.json", "{}"}, {"model.model.ort", "m"}, {"model.weights.ort", "w"}}, true},
        {"half a pair and no single file", {{"meta.json", "{}"}, {"model.model.ort", "m"}}, false},
        {"a single file", {{"meta.json", "{}"}, {"model.ort", "m"}}, true},
        {"an .onnx name read as .ort", {{"meta.json", R"({"onnx_model_file": "model.onnx"})"}, {"model.ort", "m"}}, true},
        {"metadata that is not JSON", {{"meta.json", "not json"}, {"model.ort", "m"}}, false},
        {"a model name of the wrong type", {{"meta.json", R"({"onnx_model_file": 3})"}, {"model.ort", "m"}}, false},
        {"no metadata", {{"model.ort", "m"}}, false},
        {"a model name that is a path", {{"meta.json", R"({"onnx_model_file": "sub/model.ort"})"}, {"sub/model.ort", "m"}}, false},
        {"a model name that is '..'", {{"meta.json", R"({"onnx_model_file": ".."})"}, {"model.ort", "m"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        for (const auto& [name, text] : c.files) put_bundle_file(dir / name, text);
        // Default options register no memory files, so only the folder decides.
        const WexhollowG2POptions options;
        EXPECT_EQ(onnx_bundle_complete(options, "zh/b", dir.path()), c.complete);
    }
    // Buffers under the bundle key count, whatever the folder holds.
    WexhollowG2POptions options;
    // Buffers registered under "<key>/meta.json" and "<key>/model.ort" complete the bundle even
    // when the folder does not exist.
    static const uint8_t meta[] = {'{', '}'};
    static const uint8_t model[] = {'m'};
    wexhollow::add_memory_file(options.files, "ar/b/meta.json", meta, 2);
    wexhollow::add_memory_file(options.files, "ar/b/model.ort", model, 1);
    EXPECT_TRUE(onnx_bundle_complete(options, "ar/b", "/nonexistent"));
}

TEST(G2pAssetBundles, FrenchWordLists) {
    test::TempDir root;
    for (const char* name : {"adj", "adv", "conj", "det", "noun", "prep", "pron", "verb", "x"})
        put_bundle_file(root / "fr" / (std::string(name) + ".csv"), name);
    put_bundle_file(root / "fr/.csv", "short");
    put_bundle_file(root / "fr/y.CSV", "case");
    WexhollowG2POptions options;
    options.g2p_root = root.path();
    // From disk only eight of the lists load. "x.csv", the nameless ".csv" and the upper-case
    // "y.CSV" are left out.
    EXPECT_EQ(load_french_pos_csvs(options).size(), 8u);
    // Registered in the files map, "fr/x.csv" adds a ninth list, keyed by its upper-cased stem
    // "X". The nameless and ".CSV" keys add none. Each list holds its file's text.
    for (const char* key : {"fr/x.csv", "fr/.csv", "fr/y.CSV"}) add_path_file(options.files, key, key);
    const auto lists = load_french_pos_csvs(options);
    EXPECT_EQ(lists.size(), 9u);
    EXPECT_EQ(lists.at("X"), "x");
    EXPECT_EQ(lists.at("PRON"), "pron");

    // Without the lists on disk the converter gets their folder.
    test::TempDir bare;
    // With no lists on disk, word_lists is empty and word_list_folder points to the fr folder
    // under g2p_root. The lexicon arrives as the text of dict.tsv.
    put_bundle_file(bare / "fr/dict.tsv", "mot\tmo\n");
    WexhollowG2POptions without;
    without.g2p_root = bare.path();
    const FrenchAssets assets = resolve_french_assets(without);
    EXPECT_TRUE(assets.word_lists.empty());
    EXPECT_EQ(assets.word_list_folder, bare / "fr");
    EXPECT_EQ(std::get<std::string>(assets.lexicon), "mot\tmo\n");
    // A missing lexicon fails with the path it tried and the two options that can supply it.
    without.g2p_root = "/nonexistent";
    EXPECT_EQ(error_of([&] { resolve_french_assets(without); }),
              "French G2P: lexicon not found at /nonexistent/fr/dict.tsv (set WexhollowG2POptions::files / "
              "french_dict_path)");
}

TEST(G2pAssetBundles, PortugueseLexicon) {
    test::TempDir root;
    put_bundle_file(root / "mine.tsv", "casa\tkazɐ\n");
    WexhollowG2POptions options;
    // A portuguese_dict_path option overrides the lexicon for both the Brazilian and the European
    // variant.
    options.parse_options({{"portuguese_dict_path", (root / "mine.tsv").string()}});
    for (bool european : {false, true}) EXPECT_EQ(std::get<std::string>(resolve_portuguese_lexicon(options, european)), "casa\tkazɐ\n");
    // A files entry with neither a path nor a buffer is an error rather than a reason to fall back
    // to the default place.
    options.files["portuguese_dict_path"] = wexhollow::FileInformation();
    EXPECT_EQ(error_of([&] { resolve_portuguese_lexicon(options, false); }),
              "Portuguese G2P: portuguese_dict_path map entry has no path and no in-memory buffer (set a path or "
              "register bytes under that key)");
    // Without the option, the European variant looks for pt_pt/dict.tsv under g2p_root.
    WexhollowG2POptions plain;
    plain.g2p_root = "/nonexistent";
    EXPECT_EQ(error_of([&] { resolve_portuguese_lexicon(plain, true); }),
              "Portuguese G2P: lexicon not found at /nonexistent/pt_pt/dict.tsv (set WexhollowG2POptions::files / "
              "portuguese_dict_path)");
}

// An English root: the dictionary and, unless told otherwise, the copy model.
class EnglishRoot : public ::testing::Test {
protected:
    // Writes the default English dictionary under en_us and points g2p_root at the temporary root.
    // Each test adds the model it needs.
    void SetUp() override {
        put_bundle_file(root / "en_us/dict_filtered_heteronyms.tsv", "hello\thəlˈoʊ\n");
        options.g2p_root = root.path();
    }
    // Copies the copy fixture's model.ort into the folder, plus its onnx-config.json unless
    // with_config is false.
    void add_model(const fs::path& folder, bool with_config = true) {
        fs::create_directories(folder);
        fs::copy_file(fs::path(build_fixtures_dir()) / "oov/copy/model.ort", folder / "model.ort");
        if (with_config)
            fs::copy_file(fs::path(build_fixtures_dir()) / "oov/copy/onnx-config.json", folder / "onnx-config.json");
    }
    test::TempDir root;
    WexhollowG2POptions options;
};

// With model and config both in the packaged en_us/oov folder, the model is read into buffers and
// model_path stays unset. The lexicon comes back as file text.
TEST_F(EnglishRoot, ModelUnderTheRootIsReadIntoMemory) {
    add_model(root / "en_us/oov");
    const EnglishAssets assets = resolve_english_assets(options);
    ASSERT_TRUE(assets.buffers.has_value());
    EXPECT_FALSE(assets.model_path.has_value());
    EXPECT_EQ(assets.buffers->model.size(), fs::file_size(root / "en_us/oov/model.ort"));
    EXPECT_EQ(std::get<std::string>(assets.lexicon), "hello\thəlˈoʊ\n");
}

// The override is resolved against g2p_root and used as a path with no buffers. Here it loads
// without a config beside it. A ".onnx" name is refused with a hint to convert the model.
TEST_F(EnglishRoot, OverridePath) {
    add_model(root / "elsewhere", false);
    options.parse_options({{"oov_onnx_override", "elsewhere/model.ort"}});
    const EnglishAssets assets = resolve_english_assets(options);
    EXPECT_FALSE(assets.buffers.has_value());
    EXPECT_EQ(assets.model_path, root / "elsewhere/model.ort");

    options.parse_options({{"oov_onnx_override", "elsewhere/model.onnx"}});
    EXPECT_EQ(error_of([&] { resolve_english_assets(options); }),
              "English OOV model override: Wexhollow loads ORT-format models only. Convert it with "
              "scripts/convert-models-to-ort.py. Got: " + (root / "elsewhere/model.onnx").string());
}

// When english_dict_path points elsewhere, g2p-config.json is read from that dictionary's folder.
// No file, or {}, is accepted, and uses_oov_model false is refused. A pointer stub gets its own
// message, and JSON type errors come through in the library's words.
TEST_F(EnglishRoot, Configurations) {
    // A dictionary elsewhere: its folder holds the configuration and the model.
    put_bundle_file(root / "lex/dict.tsv", "hello\thəlˈoʊ\n");
    options.parse_options({{"english_dict_path", (root / "lex/dict.tsv").string()}});
    add_model(root / "lex/oov");
    const fs::path config = root / "lex/g2p-config.json";
    struct Case {
        const char* what;
        const char* text;  // null: no file
        std::string error;
    };
    const Case cases[] = {
        {"none", nullptr, ""},
        {"empty object", "{}", ""},
        {"on", R"({"uses_oov_model": true})", ""},
        {"off", R"({"uses_oov_model": false})", "English G2P: " + config.string() + " must set uses_oov_model true"},
        {"a pointer stub", "version https://git-lfs.github.com/spec/v1\noid sha256:1\n",
         "English G2P: " + config.string() +
             " is a Git LFS pointer stub, not JSON. From the wexhollow-tts directory run: git lfs pull"},
        {"not an object", "[1]", "cannot use at() with array"},
        {"not a boolean", R"({"uses_oov_model": 1})", "type must be boolean, but is number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no config file, so a file left by an earlier case cannot leak in.
        fs::remove(config);
        if (c.text) test::write_file(config, c.text);
        const std::string error = error_of([&] { resolve_english_assets(options); });
        if (c.error.empty()) EXPECT_EQ(error, "");
        else EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    fs::remove(config);
    // At its packaged place the configuration is an asset, named as bundled.
    put_bundle_file(root / "en_us/g2p-config.json", R"({"uses_oov_model": false})");
    // At the packaged place the message says "bundled" instead of giving a path.
    EXPECT_EQ(error_of([&] { resolve_english_assets(options); }),
              "English G2P: bundled g2p-config.json must set uses_oov_model true");
    static const std::string stub = kLfsLine + "\n";
    // A buffer under the same key is read instead of the file on disk, and its message says
    // "in-memory".
    wexhollow::add_memory_file(options.files, "en_us/g2p-config.json", reinterpret_cast<const uint8_t*>(stub.data()),
                               stub.size());
    EXPECT_EQ(error_of([&] { resolve_english_assets(options); }),
              "English G2P: in-memory g2p-config.json is a Git LFS pointer stub, not JSON. From the wexhollow-tts "
              "directory run: git lfs pull");
}

TEST_F(EnglishRoot, MissingPieces) {
    // With no model anywhere, the error lists both ways to supply one.
    EXPECT_EQ(error_of([&] { resolve_english_assets(options); }),
              "English G2P: OOV ONNX missing (place model.onnx or model.ort and onnx-config.json under en_us/oov/ "
              "beneath g2p_root, or register buffers for keys en_us/oov/model.ort and en_us/oov/onnx-config.json)");
    // A model.ort without onnx-config.json is still accepted, but only as a path, not read into
    // buffers.
    add_model(root / "en_us/oov", false);
    EXPECT_EQ(resolve_english_assets(options).model_path, root / "en_us/oov/model.ort");  // no buffers without config
    // Once the dictionary is removed, resolution fails with the lexicon's expected path.
    fs::remove(root / "en_us/dict_filtered_heteronyms.tsv");
    EXPECT_EQ(error_of([&] { resolve_english_assets(options); }),
              "English G2P: lexicon not found at " + (root / "en_us/dict_filtered_heteronyms.tsv").string() +
                  " (set WexhollowG2POptions::files / english_dict_path)");
}

}  // namespace
}  // namespace wexhollow_tts
