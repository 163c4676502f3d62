// A file set brought in line with its manifest against a loopback host:
// every way a file can come out, with the fetch log's exact lines, the waits
// between tries, the Range headers sent and what is left on disk.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>

#include "app/gui/download_host.hpp"
#include "gui/fetch_files.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using test::DownloadHost;
using Handlers = std::vector<DownloadHost::Handler>;

// Markers in expected trees: none for a file that should not exist, folder for a directory.
const std::string none = "<none>";
const std::string folder = "<folder>";

// Hashes through sha256_of_file itself with no cancel or progress, so manifest hashes match
// whatever the code under test computes.
std::string sha_of(const std::string& content) {
    test::TempDir dir;
    test::write_file(dir / "f", content);
    return sha256_of_file(dir / "f", {}, {});
}

struct FileSpec {
    std::string path;
    std::string content;  // its size and hash go into the manifest
    std::string url;      // a path on the host; empty: the entry has no address
};

// Version 1.0 shows up in every first log line. Size and hash come from the content, and an empty
// url leaves the entry without an address.
Manifest manifest_of(const DownloadHost& host, const std::vector<FileSpec>& files) {
    Manifest manifest;
    manifest.version = "1.0";
    for (const auto& f : files)
        manifest.files.push_back({f.path, static_cast<int64_t>(f.content.size()), sha_of(f.content),
                                  f.url.empty() ? "" : host.url(f.url)});
    return manifest;
}

// What lies under the folder, as "relative path" -> content (folders marked).
std::map<std::string, std::string> tree(const fs::path& top) {
    std::map<std::string, std::string> out;
    // A root that was never created reads as an empty tree.
    if (!fs::exists(top)) return out;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().lexically_relative(top).string();
        // A link is listed but not followed, so a link leading outside the root cannot pull
        // outside files into the comparison.
        if (it->is_symlink()) {
            out[name] = "<link>";
            it.disable_recursion_pending();
        } else {
            out[name] = it->is_directory() ? folder : test::read_file(it->path());
        }
    }
    return out;
}

struct FetchRun {
    FetchResult result;
    std::vector<std::string> log;
    std::vector<int> waits;
};

TEST(FetchFiles, EveryWayAFileCanComeOut) {
    DownloadHost host;
    const std::string body = test::test_body(1000);
    const std::string other = test::test_body(1000, 2);
    const std::string sha = sha_of(body);
    const FileSpec a{"a.bin", body, "/a.bin"};
    // 1000 bytes rounds to 0 whole megabytes.
    const std::string fetching = "  fetching  a.bin  (0 MB)";
    const std::string done = "done: 0 already right, 1 downloaded";
    const std::string gave_up = "1 of 1 files could not be fetched. Partial downloads are kept.";
    struct Case {
        const char* name;
        std::vector<FileSpec> files;
        std::vector<std::pair<std::string, Handlers>> routes;
        std::map<std::string, std::string> before;  // under the root; folder or "->target" for a link
        int attempts;
        std::vector<std::string> log;  // after the first line
        std::vector<int> waits;
        std::map<std::string, std::string> after;  // under the root
        std::vector<std::string> ranges;           // Range headers that reached /a.bin
        // 60 s leaves the stall timer out of the way. The stall case lowers it to 1 so that the
        // hung cut is noticed quickly.
        int stall_seconds = 60;
        // Runs inside each wait between tries, letting a case change the disk before the retry.
        std::function<void(const fs::path& root)> in_wait = {};
    };
    // A retry waits 5 s times its number: 404 every time with five attempts waits 5, 10, 15 and 20
    // s, then fails on the fifth. A 200 answer to a Range request replaces the part instead of
    // being appended. A failed fetch keeps the old file, and a drop keeps the 600-byte part. In
    // the failed-rename case the folder is removed during the wait, and the already verified part
    // is moved into place with no second request.
    const Case cases[] = {
        {"fresh", {a}, {{"/a.bin", {host.serving(body)}}}, {}, 5, {fetching, done}, {}, {{"a.bin", body}}, {""}},
        {"resume after a drop",
         {a},
         {{"/a.bin", {host.cutting(body, 600, false), host.serving(body)}}},
         {},
         5,
         {fetching, "  retry 1/5 for a.bin in 5s: the transfer stalled", done},
         {5},
         {{"a.bin", body}},
         {"", "bytes=600-"}},
        {"restart answered with 200",
         {a},
         {{"/a.bin", {host.ignoring_ranges(body)}}},
         {{"a.bin.part", std::string(400, 'x')}},
         5,
         {fetching, done},
         {},
         {{"a.bin", body}},
         {"bytes=400-"}},
        // An empty file is complete once its part is there: a stale part is
        // looked at, and fetched again when it is not empty.
        {"a stale part of an empty file",
         {{"a.bin", "", "/a.bin"}},
         {{"/a.bin", {host.serving("")}}},
         {{"a.bin.part", "old"}},
         5,
         {fetching, "  retry 1/5 for a.bin in 5s: got 3 bytes, the manifest says 0", done},
         {5},
         {{"a.bin", ""}},
         {""}},
        {"an empty file served empty", {{"a.bin", "", "/a.bin"}}, {{"/a.bin", {host.serving("")}}}, {}, 5,
         {fetching, done}, {}, {{"a.bin", ""}}, {""}},
        // Cut at its first byte, each time: the part never holds one, and goes.
        {"an empty file served a megabyte",
         {{"a.bin", "", "/a.bin"}},
         {{"/a.bin", {host.serving(test::test_body(1'000'000))}}},
         {},
         2,
         {fetching, "  retry 1/2 for a.bin in 5s: the server sent more than the 0 bytes the manifest gives",
          "  FAILED    a.bin: the server sent more than the 0 bytes the manifest gives, after 2 attempts", gave_up},
         {5},
         {},
         {"", ""},
         60,
         [](const fs::path& root) { EXPECT_FALSE(fs::exists(root / "a.bin.part")); }},
        {"redirect",
         {{"a.bin", body, "/old/a.bin"}},
         {{"/old/a.bin", {host.redirecting("/a.bin")}}, {"/a.bin", {host.serving(body)}}},
         {},
         5,
         {fetching, done},
         {},
         {{"a.bin", body}},
         {""}},
        {"stall",
         {a},
         {{"/a.bin", {host.cutting(body, 600, true), host.serving(body)}}},
         {},
         2,
         {fetching, "  retry 1/2 for a.bin in 5s: the transfer stalled", done},
         {5},
         {{"a.bin", body}},
         {"", "bytes=600-"},
         1},
        {"404 every time",
         {a},
         {{"/a.bin", {host.answering(404)}}},
         {},
         5,
         {fetching, "  retry 1/5 for a.bin in 5s: HTTP 404", "  retry 2/5 for a.bin in 10s: HTTP 404",
          "  retry 3/5 for a.bin in 15s: HTTP 404", "  retry 4/5 for a.bin in 20s: HTTP 404",
          "  FAILED    a.bin: HTTP 404, after 5 attempts", gave_up},
         {5, 10, 15, 20},
         {},
         {"", "", "", "", ""}},
        {"500 once",
         {a},
         {{"/a.bin", {host.answering(500), host.serving(body)}}},
         {},
         3,
         {fetching, "  retry 1/3 for a.bin in 5s: HTTP 500", done},
         {5},
         {{"a.bin", body}},
         {"", ""}},
        {"wrong size",
         {a},
         {{"/a.bin", {host.serving(body.substr(0, 900))}}},
         {{"a.bin", "old"}},
         2,
         {fetching, "  retry 1/2 for a.bin in 5s: got 900 bytes, the manifest says 1000",
          "  FAILED    a.bin: got 900 bytes, the manifest says 1000, after 2 attempts", gave_up},
         {5},
         {{"a.bin", "old"}},
         {"", ""}},
        {"wrong hash",
         {a},
         {{"/a.bin", {host.serving(other)}}},
         {},
         1,
         {fetching, "  FAILED    a.bin: sha256 " + sha_of(other) + ", the manifest says " + sha + ", after 1 attempts",
          gave_up},
         {},
         {},
         {""}},
        {"wrong Content-Range",
         {a},
         {{"/a.bin", {host.with_content_range(body, "bytes 0-999/1000"), host.serving(body)}}},
         {{"a.bin.part", body.substr(0, 400)}},
         5,
         {fetching, "  retry 1/5 for a.bin in 5s: the server's partial answer does not start at byte 400", done},
         {5},
         {{"a.bin", body}},
         {"bytes=400-", ""}},
        {"missing Content-Range",
         {a},
         {{"/a.bin", {host.with_content_range(body, "-"), host.serving(body)}}},
         {{"a.bin.part", body.substr(0, 400)}},
         5,
         {fetching, "  retry 1/5 for a.bin in 5s: the server's partial answer has no Content-Range", done},
         {5},
         {{"a.bin", body}},
         {"bytes=400-", ""}},
        // The cut part is removed: the retry asks for the whole file.
        {"resumed past the manifest's size",
         {a},
         {{"/a.bin", {host.serving(test::test_body(3000)), host.serving(body)}}},
         {{"a.bin.part", body.substr(0, 400)}},
         5,
         {fetching, "  retry 1/5 for a.bin in 5s: the server sent more than the 1000 bytes the manifest gives", done},
         {5},
         {{"a.bin", body}},
         {"bytes=400-", ""}},
        {"part longer than the file",
         {a},
         {{"/a.bin", {host.serving(body)}}},
         {{"a.bin.part", body + "zz"}},
         5,
         {fetching, "  retry 1/5 for a.bin in 5s: got 1002 bytes, the manifest says 1000", done},
         {5},
         {{"a.bin", body}},
         {""}},
        {"failed rename",
         {a},
         {{"/a.bin", {host.serving(body)}}},
         {{"a.bin", folder}},
         5,
         {fetching, "  retry 1/5 for a.bin in 5s: could not put a.bin in place: Is a directory", done},
         {5},
         {{"a.bin", body}},
         {""},  // the second try renames the verified part without asking again
         60,
         [](const fs::path& root) { fs::remove_all(root / "a.bin"); }},
        {"drop with no try left",
         {a},
         {{"/a.bin", {host.cutting(body, 600, false)}}},
         {{"a.bin", "old"}},
         1,
         {fetching, "  FAILED    a.bin: the transfer stalled, after 1 attempts", gave_up},
         {},
         {{"a.bin", "old"}, {"a.bin.part", body.substr(0, 600)}},
         {""}},
        {"link out of the root",
         {{"models/a.bin", body, "/a.bin"}},
         {{"/a.bin", {host.serving(body)}}},
         {{"models", "->outside"}},
         5,
         {"  fetching  models/a.bin  (0 MB)", "  FAILED    models/a.bin: a link inside the installation leads outside it",
          gave_up},
         {},
         {{"models", "<link>"}},
         {}},
        {"folders made, backslashes read as separators",
         {{"models\\stt\\a.bin", body, "/a.bin"}},
         {{"/a.bin", {host.serving(body)}}},
         {},
         5,
         {"  fetching  models\\stt\\a.bin  (0 MB)", done},
         {},
         {{"models", folder}, {"models/stt", folder}, {"models/stt/a.bin", body}},
         {""}},
        // A file without an address is checked like any other but never asked for.
        {"no address, right", {{"a.bin", body, ""}}, {}, {{"a.bin", body}}, 5,
         {"  ok        a.bin", "done: 1 already right, 0 downloaded"}, {}, {{"a.bin", body}}, {}},
        {"no address, missing", {{"a.bin", body, ""}}, {}, {}, 5,
         {"  FAILED    a.bin: missing, and the manifest gives no address to fetch it from", gave_up}, {}, {}, {}},
        {"no address, damaged", {{"a.bin", body, ""}}, {}, {{"a.bin", other}}, 5,
         {"  FAILED    a.bin: damaged, and the manifest gives no address to fetch it from", gave_up}, {},
         {{"a.bin", other}}, {}},
        {"one right, one missing, a stale part beside the right one",
         {a, {"b.bin", other, "/b.bin"}},
         {{"/b.bin", {host.serving(other)}}},
         {{"a.bin", body}, {"a.bin.part", "stale"}},
         5,
         {"  ok        a.bin", "  fetching  b.bin  (0 MB)", "done: 1 already right, 1 downloaded"},
         {},
         {{"a.bin", body}, {"a.bin.part", "stale"}, {"b.bin", other}},
         {}},
    };
    // One host serves every case, so the routes are re-registered per case, and only requests made
    // after requests_before are counted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path root = dir / "root";
        fs::create_directories(root);
        // Gives the link case a target and lets the final check prove nothing was written outside
        // the root.
        fs::create_directories(dir / "outside");
        for (const auto& [name, content] : c.before) {
            // A folder gets an inner folder so it is not empty, which makes renaming a file over
            // it fail.
            if (content == folder) {
                fs::create_directories(root / name / "inner");
            } else if (content.starts_with("->")) {
                fs::create_directory_symlink(dir / content.substr(2), root / name);
            } else {
                test::write_file(root / name, content);
            }
        }
        for (const auto& [path, handlers] : c.routes) host.on(path, handlers);
        const size_t requests_before = host.requests().size();

        FetchRun run;
        FetchOptions options;
        options.root = root;
        options.attempts = c.attempts;
        options.stall_seconds = c.stall_seconds;
        options.log = [&](const std::string& line) { run.log.push_back(line); };
        // Records each wait instead of sleeping, then runs the case's hook, so retries are instant
        // and their delays can still be checked.
        options.sleep = [&](int seconds) {
            run.waits.push_back(seconds);
            if (c.in_wait) c.in_wait(root);
        };
        run.result = fetch_files(manifest_of(host, c.files), options);

        ASSERT_FALSE(run.log.empty());
        // The header names the version, the file count, the rounded megabytes and the root.
        EXPECT_EQ(run.log.front(), "Wexhollow 1.0: " + std::to_string(c.files.size()) + " files, 0 MB, into " + root.string());
        EXPECT_EQ(std::vector<std::string>(run.log.begin() + 1, run.log.end()), c.log);
        EXPECT_EQ(run.waits, c.waits);
        EXPECT_EQ(tree(root), c.after);
        EXPECT_TRUE(tree(dir / "outside").empty());
        // Only requests for /a.bin count. An empty range string means the whole file was asked
        // for.
        std::vector<std::string> ranges;
        const auto requests = host.requests();
        for (size_t i = requests_before; i < requests.size(); ++i)
            if (requests[i].path == "/a.bin") ranges.push_back(requests[i].range);
        EXPECT_EQ(ranges, c.ranges);

        // A case failed exactly when its log ends with gave_up. The failing cases each have one
        // file, so the failed list is that file's path, and error is set only then.
        const bool failed = c.log.back() == gave_up;
        EXPECT_EQ(run.result.failed, failed ? std::vector<std::string>{c.files.back().path} : std::vector<std::string>{});
        EXPECT_EQ(run.result.error.empty(), !failed);
        // No case cancels, so none may report a stop.
        EXPECT_FALSE(run.result.stopped);
    }
}

// Check-only mode compares size and hash without any request. A file of the right size but
// different content is wrong, and a folder in a file's place counts as missing. Only the ok file
// counts as already right.
TEST(FetchFiles, CheckOnlyNamesEveryFileAndAsksNothing) {
    DownloadHost host;
    test::TempDir dir;
    const std::string x = test::test_body(100);
    const std::vector<FileSpec> files = {
        {"ok", x, "/x"}, {"same size", x, "/x"}, {"other size", x, "/x"}, {"missing", x, "/x"}, {"folder", x, "/x"}};
    test::write_file(dir / "ok", x);
    test::write_file(dir / "same size", test::test_body(100, 9));
    test::write_file(dir / "other size", x + "!");
    fs::create_directory(dir / "folder");
    std::vector<std::string> log;
    FetchOptions options;
    options.root = dir.path();
    options.check_only = true;
    options.log = [&](const std::string& line) { log.push_back(line); };
    const FetchResult result = fetch_files(manifest_of(host, files), options);
    const std::vector<std::string> expected = {
        "Wexhollow 1.0: 5 files, 0 MB, into " + dir.path().string(),
        "  ok        ok",
        "  wrong     same size",
        "  wrong     other size",
        "  missing   missing",
        "  missing   folder",
        "4 file(s) missing or wrong",
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(result.already_right, 1);
    EXPECT_EQ(result.failed, (std::vector<std::string>{"same size", "other size", "missing", "folder"}));
    EXPECT_TRUE(host.requests().empty());

    log.clear();
    // With every file right the summary line changes to the all-correct text.
    EXPECT_TRUE(fetch_files(manifest_of(host, {files[0]}), options).failed.empty());
    EXPECT_EQ(log.back(), "all files present and correct");
    log.clear();
    options.check_only = false;
    // An empty manifest in normal mode logs just the header and a zero summary.
    fetch_files(Manifest{"2.0", "", {}, {}}, options);
    EXPECT_EQ(log, (std::vector<std::string>{"Wexhollow 2.0: 0 files, 0 MB, into " + dir.path().string(),
                                             "done: 0 already right, 0 downloaded"}));
}

// Cancelling never fails a file and never places a.bin. The 404 cases cancel during the retry
// wait, once through the built-in wait and once through the hook, and leave no part. The transfer
// case cancels once bytes have arrived, and keeps the 1000 bytes received as a.bin.part.
TEST(FetchFiles, CancelKeepsWhatWasDownloaded) {
    DownloadHost host;
    const std::string body = test::test_body(3000);
    host.on("/404", {host.answering(404)});
    host.on("/stall", {host.cutting(body, 1000, true)});
    struct Case {
        const char* name;
        const char* url;
        bool hook;          // retries wait through the sleep hook
        const char* until;  // the phase of the progress record that sets the cancel
        std::string last_line;
        std::string part;
    };
    const Case cases[] = {
        {"in the built-in wait", "/404", false, "waiting", "  retry 1/5 for a.bin in 5s: HTTP 404", none},
        {"in the sleep hook", "/404", true, "", "  retry 1/5 for a.bin in 5s: HTTP 404", none},
        {"during a transfer", "/stall", true, "downloading",
         "stopped; what was downloaded is kept and carried on from next time", body.substr(0, 1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::atomic<bool> cancel = false;
        std::vector<std::string> log;
        FetchOptions options;
        options.root = dir.path();
        options.cancel = [&] { return cancel.load(); };
        options.log = [&](const std::string& line) { log.push_back(line); };
        options.progress = [&](const Progress& p) {
            // For downloading, the cancel is set only after some bytes of the file are in, so the
            // part is not empty.
            if (p.phase == c.until && (p.phase != "downloading" || p.file_done > 0)) cancel = true;
        };
        // The hook sets the cancel itself. Its case's until matches no phase, so the stop comes
        // only from here.
        if (c.hook) options.sleep = [&](int) { cancel = true; };
        const auto start = std::chrono::steady_clock::now();
        const FetchResult result = fetch_files(manifest_of(host, {{"a.bin", body, c.url}}), options);
        // Short of the 5 s built-in wait, with room for a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        EXPECT_TRUE(result.stopped);
        EXPECT_TRUE(result.failed.empty());
        EXPECT_EQ(log.back(), c.last_line);
        EXPECT_EQ(fs::exists(dir / "a.bin.part") ? test::read_file(dir / "a.bin.part") : none, c.part);
        EXPECT_FALSE(fs::exists(dir / "a.bin"));
    }
}

// The file has the right size but a hash of zeros, so checking must read it all. The cancel turns
// true after the first progress report that has hashed bytes, and the hash stops at the next 1 MiB
// step, ending with the plain stopped line.
TEST(FetchFiles, CancelWhileCheckingStopsAfterTheHash) {
    test::TempDir dir;
    const std::string big = test::test_body(3 << 20);
    test::write_file(dir / "big", big);
    std::vector<std::string> log;
    int hashed_reports = 0;
    FetchOptions options;
    options.root = dir.path();
    options.log = [&](const std::string& line) { log.push_back(line); };
    options.progress = [&](const Progress& p) { hashed_reports += p.file_done > 0; };
    options.cancel = [&] { return hashed_reports > 0; };
    Manifest manifest{"1.0", "", {}, {{"big", static_cast<int64_t>(big.size()), std::string(64, '0'), "https://d.example/big"}}};
    const FetchResult result = fetch_files(manifest, options);
    EXPECT_TRUE(result.stopped);
    // A later step would raise the count to 2 or 3.
    EXPECT_EQ(hashed_reports, 1);  // one 1 MiB step, then the stop
    EXPECT_EQ(log.back(), "stopped");
}

// The checking pass covers all three files: 1 + 2000 + 3000 = 5001 bytes. The download pass covers
// only a and b: 2000 + 3000 = 5000 bytes, ending at exactly 5000 done. The 503 on b produces a
// waiting record that carries the reason and zero speed.
TEST(FetchFiles, ProgressFollowsBothPasses) {
    DownloadHost host;
    test::TempDir dir;
    const std::string a = test::test_body(2000), b = test::test_body(3000, 3);
    host.serve("/a", a);
    host.on("/b", {host.answering(503), host.serving(b)});
    std::vector<Progress> seen;
    FetchOptions options;
    options.root = dir.path();
    options.progress = [&](const Progress& p) { seen.push_back(p); };
    // A no-op hook makes the retry after the 503 skip its 5 s wait.
    options.sleep = [](int) {};
    test::write_file(dir / "right", "r");
    const FetchResult result =
        fetch_files(manifest_of(host, {{"right", "r", "/r"}, {"a", a, "/a"}, {"b", b, "/b"}}), options);
    EXPECT_EQ(result.downloaded, 2);
    EXPECT_EQ(result.already_right, 1);
    ASSERT_FALSE(seen.empty());
    // Checking: every file, over all bytes.
    EXPECT_EQ(seen.front().phase, "checking");
    EXPECT_EQ(seen.front().count, 3);
    EXPECT_EQ(seen.front().total, 5001u);
    // Downloading: only the two to fetch; the failed try waits with its reason.
    bool waited = false;
    for (const auto& p : seen) {
        if (p.phase == "waiting") {
            waited = true;
            EXPECT_EQ(p.name, "b");
            EXPECT_EQ(p.index, 2);
            EXPECT_EQ(p.note, "HTTP 503");
            EXPECT_EQ(p.speed, 0.0);
        }
        if (p.phase == "downloading") {
            EXPECT_EQ(p.count, 2);
            EXPECT_EQ(p.total, 5000u);
            EXPECT_LE(p.done, p.total);
        }
    }
    EXPECT_TRUE(waited);
    EXPECT_EQ(seen.back().done, 5000u);
}

// The three digests are those of the empty input, "abc", and one million 'a' bytes.
TEST(Sha256OfFile, MatchesKnownDigestsAndSha256sum) {
    test::TempDir dir;
    struct Case {
        std::string content;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        test::write_file(dir / "f", c.content);
        EXPECT_EQ(sha256_of_file(dir / "f", {}, {}), c.digest);
    }
    // Across several 1 MiB reads, with progress after each.
    test::write_file(dir / "big", test::test_body((3 << 20) + 5));
    std::vector<uint64_t> steps;
    const std::string ours = sha256_of_file(dir / "big", {}, [&](uint64_t n) { steps.push_back(n); });
    EXPECT_EQ(steps, (std::vector<uint64_t>{1 << 20, 2 << 20, 3 << 20, (3 << 20) + 5}));
    // sha256sum prints the 64 hex digits before the file name, so only those are read.
    std::string peer(64, '\0');
    FILE* p = ::popen(("sha256sum '" + (dir / "big").string() + "'").c_str(), "r");
    ASSERT_TRUE(p);
    ASSERT_EQ(std::fread(peer.data(), 1, 64, p), 64u);
    ::pclose(p);
    EXPECT_EQ(ours, peer);
    // Nothing to read, or stopped: empty.
    EXPECT_EQ(sha256_of_file(dir / "missing", {}, {}), "");
    EXPECT_EQ(sha256_of_file(dir.path(), {}, {}), "");
    EXPECT_EQ(sha256_of_file(dir / "big", [] { return true; }, {}), "");
}

// Bytes are divided by 1048576, rounding half up. 524288 is exactly half and becomes 1, 1572863 is
// just under 1.5 and stays 1, and 1572864 becomes 2. UINT64_MAX rounds to 2^44 rather than
// wrapping.
TEST(WholeMegabytes, RoundsHalfUp) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"}, {1, "0"}, {524287, "0"}, {524288, "1"}, {1048576, "1"}, {1572863, "1"}, {1572864, "2"},
        {UINT64_MAX, "17592186044416"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(whole_megabytes(bytes), text) << bytes;
}

}  // namespace
}  // namespace wexhollow::gui
