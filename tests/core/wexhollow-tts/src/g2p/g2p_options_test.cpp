// The G2P options: option pairs with their messages, and the asset access
// that every converter reads through.
#include <gtest/gtest.h>

#include "support/process.hpp"
#include "wexhollow-tts/src/g2p/g2p_options.hpp"

namespace wexhollow_tts {
namespace {

namespace test = wexhollow::test;

namespace fs = std::filesystem;

// Returns the message of any std::exception that parse_options throws, or "" on success. The
// options are changed in place, so the caller can still inspect whatever was applied before the
// throw.
std::string parse_error(WexhollowG2POptions& options, const G2pOptionPairs& pairs) {
    try {
        options.parse_options(pairs);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(G2pOptions, Defaults) {
    const WexhollowG2POptions options;
    // A default object is prefilled with the 39 built-in asset keys of the catalogue.
    EXPECT_EQ(options.files.size(), 39u);
    // With no root set, an asset path is just the relative key.
    EXPECT_EQ(options.asset_path("fr/dict.tsv"), fs::path("fr/dict.tsv"));
    EXPECT_TRUE(options.g2p_root.empty());
    EXPECT_FALSE(options.portuguese_keep_syllable_dots);
    EXPECT_TRUE(options.hindi_expand_cardinal_digits);
    EXPECT_FALSE(options.log_profiling);
}

// Each case gives its pairs, the expected message ("" means no throw) and an optional check. The
// check also runs after a throw, to see what stayed applied.
TEST(G2pOptions, Parsing) {
    struct Case {
        const char* what;
        G2pOptionPairs pairs;
        std::string error;
        std::function<void(const WexhollowG2POptions&)> check;
    };
    // Comparing cases: an unknown key throws before any pair is applied, since german_with_stress
    // stays true. A bad boolean throws only when it is reached, so earlier pairs such as
    // hindi_with_stress=0 remain. Booleans accept "TRUE", "1", "False" and "0" but neither "yes"
    // nor padded values. Paths are trimmed, "CPUExecutionProvider" becomes "cpu", and
    // coreml_cache_dir is expected to lose its leading tab but keep "/c \n".
    const Case cases[] = {
        {"keys in any case", {{"LOG_PROFILING", "TRUE"}}, "", [](auto& o) { EXPECT_TRUE(o.log_profiling); }},
        {"a switch", {{"Portuguese_Keep_Syllable_Dots", "1"}, {"german_with_stress", "False"}}, "",
         [](auto& o) {
             EXPECT_TRUE(o.portuguese_keep_syllable_dots);
             EXPECT_FALSE(o.german_with_stress);
         }},
        {"values are not trimmed", {{"use_cuda", " true"}}, "Invalid boolean string: ' true'", nullptr},
        {"an unknown key applies nothing", {{"german_with_stress", "0"}, {"lang", "en_us"}},
         "Unknown G2P option: 'lang'", [](auto& o) { EXPECT_TRUE(o.german_with_stress); }},
        {"the unknown key as given", {{"Log_API_Calls", "1"}}, "Unknown G2P option: 'Log_API_Calls'", nullptr},
        {"pairs before a bad value stay", {{"hindi_with_stress", "0"}, {"use_cuda", "yes"}},
         "Invalid boolean string: 'yes'", [](auto& o) { EXPECT_FALSE(o.hindi_with_stress); }},
        {"the second of two wins", {{"dutch_with_stress", "0"}, {"dutch_with_stress", "1"}}, "",
         [](auto& o) { EXPECT_TRUE(o.dutch_with_stress); }},
        {"a path trimmed of blanks and tabs", {{"german_dict_path", "  /data/de.tsv\t"}}, "",
         [](auto& o) { EXPECT_EQ(o.files.at("de/dict.tsv").path, fs::path("/data/de.tsv")); }},
        {"an empty path removes the entry", {{"german_dict_path", "/data/de.tsv"}, {"german_dict_path", ""}}, "",
         [](auto& o) {
             EXPECT_EQ(o.files.count("de/dict.tsv"), 0u);
             EXPECT_EQ(o.asset_path("de/dict.tsv"), fs::path("de/dict.tsv"));
         }},
        {"an entry under the option's own name", {{"portuguese_dict_path", "/lex/pt.tsv"}}, "",
         [](auto& o) { EXPECT_EQ(o.registered_asset_path("portuguese_dict_path"), fs::path("/lex/pt.tsv")); }},
        {"a blank root is empty", {{"g2p_root", "   "}}, "", [](auto& o) { EXPECT_TRUE(o.g2p_root.empty()); }},
        {"the root's other names", {{"model_root", " /models "}}, "",
         [](auto& o) { EXPECT_EQ(o.g2p_root, fs::path("/models")); }},
        {"accepted and ignored", {{"allow_builtin_g2p_data", "whatever"}}, "",
         [](auto& o) { EXPECT_EQ(o.files.size(), 39u); }},
        {"providers", {{"ORT_PROVIDER", " CPUExecutionProvider , cpu"}}, "",
         [](auto& o) { EXPECT_EQ(o.ort_providers, (std::vector<std::string>{"cpu", "cpu"})); }},
        {"an empty provider name", {{"ort_providers", "cpu,,x"}}, "ort_providers contains an empty provider name",
         nullptr},
        {"coreml folder", {{"coreml_cache_dir", "\t/c \n"}}, "",
         [](auto& o) { EXPECT_EQ(o.coreml_cache_dir, "/c \n"); }},
    };
    // Each case gets a fresh options object, so values from one case never reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WexhollowG2POptions options;
        EXPECT_EQ(parse_error(options, c.pairs), c.error);
        if (c.check) c.check(options);
    }
    G2pOptionPairs every;
    // The root's names, the provider option in both spellings and the accepted-but-ignored switch
    // all count as known.
    for (const char* key : {"g2p_root", "path_root", "model_root", "use_cuda", "ort_providers", "ort_provider",
                            "coreml_cache_dir", "allow_builtin_g2p_data", "log_profiling"})
        EXPECT_TRUE(is_known_g2p_option(key)) << key;
    EXPECT_FALSE(is_known_g2p_option("language"));
}

// Under a temporary root, fr/dict.tsv is a real file, while de/dict.tsv is a folder that must not
// count.
TEST(G2pOptions, AssetAccess) {
    test::TempDir root;
    fs::create_directories(root / "fr");
    test::write_file(root / "fr/dict.tsv", "bonjour\tbɔ̃ʒuʁ\n");
    fs::create_directories(root / "de/dict.tsv");  // a folder is no asset
    WexhollowG2POptions options;
    // Without a root, the key resolves against the process's current folder, where no fr/dict.tsv
    // is expected.
    EXPECT_FALSE(options.asset_exists("fr/dict.tsv"));  // relative to the current folder
    options.g2p_root = root.path();
    EXPECT_TRUE(options.asset_exists("fr/dict.tsv"));
    EXPECT_EQ(options.read_asset_text("fr/dict.tsv"), "bonjour\tbɔ̃ʒuʁ\n");
    // The entry exists and the path exists, but it is a directory, so asset_exists is false.
    EXPECT_FALSE(options.asset_exists("de/dict.tsv"));
    // A key without an entry is its own relative path.
    test::write_file(root / "loose.txt", "x");
    EXPECT_TRUE(options.asset_exists("loose.txt"));
    // The file is found by its key alone, but no entry was registered under it, so no registered
    // path is reported.
    EXPECT_FALSE(options.registered_asset_path("loose.txt").has_value());

    static const uint8_t bytes[] = {'a', 'b'};
    // The two-byte buffer makes the asset exist and is what gets read. asset_path still reports
    // the entry's path, ko/absent.tsv, which is not on disk.
    wexhollow::add_memory_file(options.files, "ko/dict.tsv", bytes, 2, "ko/absent.tsv");
    EXPECT_TRUE(options.asset_exists("ko/dict.tsv"));
    EXPECT_EQ(options.read_asset_bytes("ko/dict.tsv"), (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_EQ(options.asset_path("ko/dict.tsv"), fs::path("ko/absent.tsv"));
    // A buffer of size 0 falls back to the entry's path.
    wexhollow::add_memory_file(options.files, "vi/dict.tsv", bytes, 0, "fr/dict.tsv");
    EXPECT_TRUE(options.asset_exists("vi/dict.tsv"));
    EXPECT_EQ(options.read_asset_text("vi/dict.tsv"), "bonjour\tbɔ̃ʒuʁ\n");
    // it/dict.tsv has a default entry but no file under the root, so reading throws, and the
    // message names the root-joined path.
    try {
        options.read_asset_bytes("it/dict.tsv");
        ADD_FAILURE() << "read a missing asset";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "FileInformation::load: cannot open " + (root / "it/dict.tsv").string());
    }
    // Reads change nothing in the record.
    EXPECT_TRUE(options.files.at("fr/dict.tsv").file_bytes.empty());

    // Absolute paths pass through and an empty path stays empty. Only relative paths are joined
    // with g2p_root, and they stay relative once the root is cleared.
    EXPECT_EQ(join_g2p_root(options, "/abs/x"), fs::path("/abs/x"));
    EXPECT_EQ(join_g2p_root(options, ""), fs::path());
    EXPECT_EQ(join_g2p_root(options, "a/b"), root.path() / "a/b");
    options.g2p_root.clear();
    EXPECT_EQ(join_g2p_root(options, "a/b"), fs::path("a/b"));
}

}  // namespace
}  // namespace wexhollow_tts
