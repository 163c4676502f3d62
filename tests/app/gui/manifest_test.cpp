// Reading the installation manifest, its refusals, and where its paths lead
// under the installation root.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gui/install_paths.hpp"
#include "gui/manifest.hpp"
#include "support/planted_file.hpp"
#include "support/process.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;

// Sixty-four hex digits, the length every accepted SHA-256 must have.
const std::string hash_a(64, 'a');

// A manifest of one file entry given as JSON text.
std::string with_file(const std::string& entry, const std::string& version = R"("version": "1.0")") {
    // The version member is passed as raw text so that a case can replace it, as "bad file before
    // missing version" does with a member that is not a version.
    return "{" + version + R"(, "files": [)" + entry + "]}";
}

// Each argument is raw JSON text, which lets a case pass a number, null or a string of any kind.
// The defaults make a valid 10-byte file on an https address.
std::string entry(const std::string& path, const std::string& bytes = "10", const std::string& sha = "\"" + hash_a + "\"",
                  const std::string& url = R"("https://downloads.example.org/f")") {
    return R"({"path": )" + path + R"(, "bytes": )" + bytes + R"(, "sha256": )" + sha + R"(, "url": )" + url + "}";
}

TEST(ParseManifest, Refusals) {
    struct Case {
        const char* name;
        std::string text;
        std::string reason;  // empty: accepted
    };
    const std::string outside = "the manifest names a file outside the installation";
    const std::string no_address = "the manifest has a file without an address or a hash";
    const std::string no_size = "the manifest has a file without a size";
    const std::string not_https = "the manifest names a file that is not on an https address";
    const std::string control = "the manifest names a file with a control character in its path";
    // The order of the checks shows in these cases: a bad file path is reported before the missing
    // version, a control character before a parent part, and plain http is accepted only on a
    // loopback host.
    const Case cases[] = {
        {"empty text", "", "the manifest is not JSON"},
        {"array", "[]", "the manifest is not JSON"},
        {"comment", "{\"version\": \"1\"} // no", "the manifest is not JSON"},
        {"version only", R"({"version": "1.0"})", ""},
        {"numeric version", R"({"version": 1})", "the manifest does not say which version it is"},
        {"bad file before missing version", with_file(entry(R"("../escape.txt")"), R"("x": 0)"), outside},
        {"parent part", with_file(entry(R"("../escape.txt")")), outside},
        {"absolute", with_file(entry(R"("/etc/x")")), outside},
        {"backslash first", with_file(entry(R"("\\etc\\x")")), outside},
        {"drive letter", with_file(entry(R"("C:/x")")), outside},
        {"doubled separator", with_file(entry(R"("a//b")")), outside},
        {"separator at the end", with_file(entry(R"("a/")")), outside},
        {"backslash parent", with_file(entry(R"("a\\..\\..\\b")")), outside},
        {"path not a string", with_file(entry("7")), outside},
        {"single dots", with_file(entry(R"("./a/./b")")), ""},
        {"a NUL in the path", with_file(entry(R"("models/a\u0000.bin")")), control},
        {"a line feed in the path", with_file(entry(R"("a\nb")")), control},
        {"a unit separator in the path", with_file(entry(R"("a\u001fb")")), control},
        {"DEL in the path", with_file(entry(R"("a\u007fb")")), control},
        {"a control character before a parent part", with_file(entry(R"("../a\tb")")), control},
        {"letters past ASCII", with_file(entry(R"("mod\u00e8les/\u0080a")")), ""},
        {"url null", with_file(entry(R"("a")", "10", "\"" + hash_a + "\"", "null")), no_address},
        {"url empty", with_file(entry(R"("a")", "10", "\"" + hash_a + "\"", R"("")")), no_address},
        // An installation made from source publishes none of its files.
        {"no url member", with_file(R"({"path": "a", "bytes": 10, "sha256": ")" + hash_a + R"("})"), ""},
        {"no url member, no bytes", with_file(R"({"path": "a", "sha256": ")" + hash_a + R"("})"), no_size},
        {"no url member, no hash", with_file(R"({"path": "a", "bytes": 10})"), no_address},
        {"no url member, outside", with_file(R"({"path": "../a", "bytes": 10, "sha256": ")" + hash_a + R"("})"),
         outside},
        {"63 digits", with_file(entry(R"("a")", "10", "\"" + std::string(63, 'a') + "\"")), no_address},
        {"65 digits", with_file(entry(R"("a")", "10", "\"" + std::string(65, 'a') + "\"")), no_address},
        {"not hexadecimal", with_file(entry(R"("a")", "10", "\"" + std::string(63, 'a') + "g\"")), no_address},
        {"no bytes", with_file(R"({"path": "a", "sha256": ")" + hash_a + R"(", "url": "https://d.example/a"})"), no_size},
        {"bytes a string", with_file(entry(R"("a")", R"("10")")), no_size},
        {"bytes a fraction", with_file(entry(R"("a")", "10.5")), no_size},
        {"bytes with an exponent", with_file(entry(R"("a")", "1e3")), no_size},
        {"bytes negative", with_file(entry(R"("a")", "-1")), no_size},
        {"bytes too large", with_file(entry(R"("a")", "9223372036854775808")), no_size},
        {"bytes a boolean", with_file(entry(R"("a")", "true")), no_size},
        {"empty file", with_file(entry(R"("a")", "0")), ""},
        {"http on the network", with_file(entry(R"("a")", "10", "\"" + hash_a + "\"", R"("http://downloads.example.org/a")")),
         not_https},
        {"http on loopback", with_file(entry(R"("a")", "10", "\"" + hash_a + "\"", R"("http://127.0.0.1:8000/a")")), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reason starts as "untouched", so an accepted manifest must leave it unwritten and a
        // refused one must overwrite it with the exact message.
        std::string reason = "untouched";
        const auto manifest = parse_manifest(c.text, &reason);
        EXPECT_EQ(manifest.has_value(), c.reason.empty());
        EXPECT_EQ(reason, c.reason.empty() ? "untouched" : c.reason);
    }
}

TEST(ParseManifest, ReadsEveryMember) {
    // The text starts with a UTF-8 byte order mark, which must be skipped. The unknown member
    // "other" and the file's member "extra" are ignored rather than refused.
    const std::string text = "\xEF\xBB\xBF" R"({
        "version": "1.2.0", "latest": "https://downloads.example.org/latest.json", "other": 1,
        "setup": {"path": "../setup.exe", "url": "", "bytes": -5, "sha256": "AB"},
        "files": ["skipped", 3, [],
                  {"path": "models\\x.onnx", "bytes": 9223372036854775807, "sha256": ")" +
                             std::string(64, 'F') + R"(", "url": "https://downloads.example.org/x"},
                  {"path": "b", "bytes": 0, "sha256": ")" + hash_a + R"(", "url": "http://[::1]:80/b", "extra": true}]
    })";
    // A null reason pointer is allowed when the caller does not want the message.
    const auto manifest = parse_manifest(text, nullptr);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->version, "1.2.0");
    EXPECT_EQ(manifest->latest, "https://downloads.example.org/latest.json");
    // The installer entry is kept as written, with the lenient reading of its size.
    EXPECT_EQ(manifest->setup.path, "../setup.exe");
    // The size -5 reads as 0 here, even though a file entry with a negative size is refused
    // outright.
    EXPECT_EQ(manifest->setup.bytes, 0);
    // Hex digits are folded to lower case: "AB" becomes "ab", and the 64 'F's below become 'f'.
    EXPECT_EQ(manifest->setup.sha256, "ab");
    // The entries of "files" that are not objects ("skipped", 3, []) are dropped, so two files
    // remain.
    ASSERT_EQ(manifest->files.size(), 2u);
    EXPECT_EQ(manifest->files[0].path, "models\\x.onnx");
    // INT64_MAX is the largest size accepted; one above it is the "bytes too large" refusal.
    EXPECT_EQ(manifest->files[0].bytes, INT64_MAX);
    EXPECT_EQ(manifest->files[0].sha256, std::string(64, 'f'));
    EXPECT_EQ(manifest->files[1].path, "b");
    EXPECT_EQ(manifest->files[1].bytes, 0);
    // The address is kept as written, and http on the IPv6 loopback host passes.
    EXPECT_EQ(manifest->files[1].url, "http://[::1]:80/b");

    // A file with no url member is kept with an empty address, since it is unpublished.
    const auto unpublished = parse_manifest(with_file(R"({"path": "a", "bytes": 10, "sha256": ")" + hash_a + R"("})"));
    ASSERT_TRUE(unpublished);
    ASSERT_EQ(unpublished->files.size(), 1u);
    EXPECT_EQ(unpublished->files[0].url, "");
    EXPECT_EQ(unpublished->files[0].bytes, 10);
}

TEST(ParseManifestFile, OtherKindsReadAsEmptyOrZero) {
    // Unlike parse_manifest, this reader never refuses: a member of the wrong kind reads as empty
    // or zero, so 2.5 gives 0.
    const auto file = parse_manifest_file(nlohmann::json::parse(R"({"path": 1, "bytes": 2.5, "sha256": [], "url": {}})"));
    EXPECT_EQ(file.path, "");
    EXPECT_EQ(file.bytes, 0);
    EXPECT_EQ(file.sha256, "");
    EXPECT_EQ(file.url, "");
    EXPECT_EQ(parse_manifest_file(nlohmann::json::parse(R"({"bytes": 42})")).bytes, 42);
    // A negative size also reads as zero.
    EXPECT_EQ(parse_manifest_file(nlohmann::json::parse(R"({"bytes": -42})")).bytes, 0);
}

TEST(LoadManifest, ReadsTheFileOrSaysWhereNoneIs) {
    test::TempDir dir;
    test::write_file(dir / "manifest.json", R"({"version": "3"})");
    std::string reason;
    ASSERT_TRUE(load_manifest(dir / "manifest.json", &reason));
    EXPECT_EQ(load_manifest(dir / "manifest.json")->version, "3");
    EXPECT_FALSE(load_manifest(dir / "none.json", &reason));
    // A missing file is reported with its full path.
    EXPECT_EQ(reason, "no manifest at " + (dir / "none.json").string());
}

TEST(LoadManifest, AManifestThatIsNoRegularFileIsNeverWaitedOn) {
    // Each planted case puts a kind of entry at the manifest's path. Empty words mean the entry
    // must load; otherwise they finish the refusal message.
    for (const auto& [entry, words] : test::planted_cases("cannot be read: ")) {
        SCOPED_TRACE(test::planted_name(entry));
        test::TempDir dir;
        const fs::path path = dir / "manifest.json";
        test::plant_file(path, entry, R"({"version": "3"})");
        std::optional<Manifest> manifest;
        std::string reason;
        // The load must return without blocking on a FIFO planted in place of the file.
        EXPECT_FALSE(test::read_waited_on_fifo(path, [&] { manifest = load_manifest(path, &reason); }));
        EXPECT_EQ(manifest.has_value(), words.empty());
        if (manifest) EXPECT_EQ(manifest->version, "3");
        else EXPECT_EQ(reason, "the manifest at " + path.string() + " " + words);
    }
}

TEST(InstallPaths, BackslashesSeparateParts) {
    EXPECT_EQ(installed_path("/r", "models\\stt\\a.onnx"), fs::path("/r/models/stt/a.onnx"));
    // "./a" is joined as written, without normalizing.
    EXPECT_EQ(installed_path("/r", "./a"), fs::path("/r/./a"));
}

TEST(InstallPaths, LinksThatLeadOutAreFound) {
    test::TempDir dir;
    const fs::path root = dir / "root";
    const fs::path outside = dir / "outside";
    fs::create_directories(root / "models");
    fs::create_directories(outside);
    // "away" leads out of the root, while "near" is a link that stays within it.
    fs::create_directory_symlink(outside, root / "away");
    fs::create_directory_symlink(root / "models", root / "near");
    // The dangling link's target does not exist, yet it lies outside, so it must still be refused.
    fs::create_symlink(outside / "new.bin", root / "models" / "dangling.part");
    fs::create_symlink(root / "models" / "x.bin", root / "models" / "inside.part");
    // A link to itself can never be resolved and counts as outside.
    fs::create_symlink("loop", root / "loop");
    struct Case {
        fs::path path;
        bool inside;
    };
    // A path under directories that do not exist yet counts as inside, and so does a path through
    // a link that resolves within the root. A path holding a NUL byte is refused.
    const Case cases[] = {
        {root / "models" / "a.bin", true},
        {root / "new" / "deeper" / "a.bin", true},
        {root / "near" / "a.bin", true},
        {root / "models" / "inside.part", true},
        {root / "away" / "a.bin", false},
        {root / "away" / "sub" / "a.bin", false},
        {root / "models" / "dangling.part", false},
        {root / "loop", false},
        {root / std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(stays_inside(root, c.path), c.inside) << c.path;
    // A root that is itself reached through a link is still the root.
    fs::create_directory_symlink(root, dir / "root-link");
    EXPECT_TRUE(stays_inside(dir / "root-link", dir / "root-link" / "models" / "a.bin"));
}

}  // namespace
}  // namespace wexhollow::gui
