// The developer's fetch_probe over a loopback host: a fresh installation,
// a second run that finds everything right, and a file changed on disk.
#include <gtest/gtest.h>

#include "app/gui/download_host.hpp"
#include <nlohmann/json.hpp>

#include "gui/fetch_files.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using test::DownloadHost;

// Splits on '\n' and drops the separators. A trailing newline adds no empty last line because the
// loop stops once start reaches the size, so "a\nb\n" gives {"a", "b"}. Blank lines in the middle
// are kept: "a\n\nb" gives {"a", "", "b"}.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // On the last piece find returns npos, so substr takes the rest of the text and start
        // jumps to the end, which ends the loop.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST(FetchProbe, FetchesChecksAndRepairs) {
    DownloadHost host;
    // A 1 MiB body. The probe prints it as "(1 MB)" and the ten-byte file as "(0 MB)", so sizes
    // show as whole megabytes.
    const std::string big = test::test_body(1048576);
    const std::string small = "0123456789";
    host.serve("/big", big);
    host.serve("/small", small);
    test::TempDir dir;
    const fs::path root = dir / "install";
    {
        // The bodies are written to disk first only so that sha256_of_file can give the digests
        // the manifest must carry.
        test::write_file(dir / "big", big);
        test::write_file(dir / "small", small);
        // Each manifest entry gives a path inside the installation, the exact size, the digest and
        // the loopback address it is fetched from.
        const nlohmann::json manifest = {
            {"version", "1.2.0"},
            {"files",
             {{{"path", "models/big.bin"}, {"bytes", big.size()}, {"sha256", sha256_of_file(dir / "big", {}, {})},
               {"url", host.url("/big")}},
              {{"path", "small.txt"}, {"bytes", small.size()}, {"sha256", sha256_of_file(dir / "small", {}, {})},
               {"url", host.url("/small")}}}}};
        test::write_file(dir / "manifest.json", manifest.dump());
    }
    const std::string probe = test::bin_path("fetch_probe").string();
    const std::vector<std::string> args = {"--manifest", (dir / "manifest.json").string(), "--root", root.string()};
    auto check_only = args;
    check_only.push_back("--check-only");
    // The header line every run prints first: the version, the file count, the total size and the
    // root.
    const std::string first = "Wexhollow 1.2.0: 2 files, 1 MB, into " + root.string();

    // First run on an empty root: both files are fetched in manifest order, and afterwards each
    // matches its served body byte for byte.
    auto r = test::run_program(probe, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{first, "  fetching  models/big.bin  (1 MB)",
                                                         "  fetching  small.txt  (0 MB)",
                                                         "done: 0 already right, 2 downloaded"}));
    EXPECT_EQ(test::read_file(root / "models/big.bin"), big);
    EXPECT_EQ(test::read_file(root / "small.txt"), small);

    // Second run: both files on disk already match, so nothing is downloaded and each is reported
    // ok.
    r = test::run_program(probe, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{first, "  ok        models/big.bin", "  ok        small.txt",
                                                         "done: 2 already right, 0 downloaded"}));

    // Flipping one bit keeps the size the same, so only the digest can show that the file changed.
    std::string changed = big;
    changed[123456] ^= 1;
    test::write_file(root / "models/big.bin", changed);
    // With --check-only the probe only reports. It exits 1 and counts the missing or wrong files.
    r = test::run_program(probe, check_only);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{first, "  wrong     models/big.bin", "  ok        small.txt",
                                                         "1 file(s) missing or wrong"}));
    // The repairing run reports small.txt, which is right, before it fetches big.bin, so files
    // already right are listed ahead of the downloads.
    r = test::run_program(probe, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{first, "  ok        small.txt",
                                                         "  fetching  models/big.bin  (1 MB)",
                                                         "done: 1 already right, 1 downloaded"}));
    EXPECT_EQ(test::read_file(root / "models/big.bin"), big);
    // After a finished repair no file ending in .part may be left anywhere under the root.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

// The only entry's path climbs out of the root with "..", and the probe must refuse it before it
// creates the root or writes any file.
TEST(FetchProbe, RefusedManifestAndBadWords) {
    test::TempDir dir;
    test::write_file(dir / "manifest.json",
                     R"({"version": "1", "files": [{"path": "../escape.txt", "bytes": 1, "sha256": ")" +
                         std::string(64, '0') + R"(", "url": "https://d.example/x"}]})");
    const std::string probe = test::bin_path("fetch_probe").string();
    auto r = test::run_program(probe, {"--manifest", (dir / "manifest.json").string(), "--root", (dir / "r").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "fetch_probe: the manifest names a file outside the installation\n");
    EXPECT_FALSE(fs::exists(dir / "r"));
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));
    // A flag given without its value is a usage error with exit code 2, kept apart from the exit
    // code 1 of a refused manifest.
    r = test::run_program(probe, {"--root"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "usage: fetch_probe --manifest FILE --root DIR [--check-only]\n");
}

}  // namespace
}  // namespace wexhollow::gui
