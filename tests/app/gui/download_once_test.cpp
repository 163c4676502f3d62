// One try at a file against a loopback host that answers in every way a
// real one may: what the try returns and what its ".part" file holds after.
#include <gtest/gtest.h>

#include <optional>

#include "app/gui/download_host.hpp"
#include "gui/download_once.hpp"

namespace wexhollow::gui {
namespace {

using test::DownloadHost;
using Handlers = std::vector<DownloadHost::Handler>;

// One host serves every case. on() replaces a path's handlers and resets its count, so routes left
// over from an earlier case do not carry over.
TEST(DownloadOnce, AnswersOfTheHost) {
    DownloadHost host;
    // The body is 1000 bytes and the head is its first 400, so resuming from the head must ask for
    // "bytes=400-".
    const std::string body = test::test_body(1000);
    const std::string head = body.substr(0, 400);
    const std::string none = "<none>";
    // test_body with the same seed gives the same bytes at each position, so the first 1000 bytes
    // of longer equal body. The 1000-byte cap must cut the download there and report the overlong
    // error.
    const std::string longer = test::test_body(3000);  // begins with body
    const std::string overlong = "the server sent more than the 1000 bytes the manifest gives";
    // Each case gives the starting part file, the size the manifest expects, and the host's
    // routes. It also gives the expected reason (empty for success), the part file afterwards, the
    // Range headers sent for "/f", and the last progress count (0 if progress was never called).
    struct Case {
        const char* name;
        std::string before;  // the ".part" file before, <none> when absent
        uint64_t expected;
        std::vector<std::pair<std::string, Handlers>> routes;
        std::string url;  // a path on the host, or a whole address
        std::string reason;
        std::string after;  // the ".part" file after, <none> when absent
        std::vector<std::string> ranges;  // Range headers that reached "/f"
        uint64_t last_progress;
        // The stall case uses 1 second, so the read gives up long before the host's 10-second wait
        // for release ends.
        int read_seconds = 60;
    };
    const std::string from_400 = "bytes=400-";
    // Traced cases: with 400 'x' in the part and a 200 answer carrying all 1000 bytes, the part
    // must end as body, so the stale prefix is overwritten. A part already holding 1000 of 1000
    // bytes sends no request. A part of 1000 when 2000 are expected asks for "bytes=1000-", gets
    // 416 and still succeeds with the part unchanged. A 404 keeps the head, but a bad
    // Content-Range removes the part.
    const Case cases[] = {
        {"fresh", none, 1000, {{"/f", {host.serving(body)}}}, "/f", "", body, {""}, 1000},
        {"resume", head, 1000, {{"/f", {host.serving(body)}}}, "/f", "", body, {from_400}, 1000},
        {"resume answered whole", std::string(400, 'x'), 1000, {{"/f", {host.ignoring_ranges(body)}}}, "/f", "", body,
         {from_400}, 1000},
        {"whole answer past the manifest's size", none, 1000, {{"/f", {host.serving(longer)}}}, "/f", overlong, body,
         {""}, 1000},
        {"resumed answer past the manifest's size", head, 1000, {{"/f", {host.serving(longer)}}}, "/f", overlong, body,
         {from_400}, 1000},
        {"already whole", body, 1000, {{"/f", {host.serving(body)}}}, "/f", "", body, {}, 0},
        {"longer than the manifest says", body + "x", 1000, {{"/f", {host.serving(body)}}}, "/f", "", body + "x", {}, 0},
        {"resume answered 416", body, 2000, {{"/f", {host.serving(body)}}}, "/f", "", body, {"bytes=1000-"}, 0},
        // 0 is an empty file's size, a cap like any other.
        {"an empty file served a megabyte", none, 0, {{"/f", {host.serving(test::test_body(1'000'000))}}}, "/f",
         "the server sent more than the 0 bytes the manifest gives", "", {""}, 0},
        {"an empty file without a part", none, 0, {{"/f", {host.serving("")}}}, "/f", "", "", {""}, 0},
        {"an empty file whose part is there", "", 0, {{"/f", {host.serving(body)}}}, "/f", "", "", {}, 0},
        {"416 without a resume", none, 1000, {{"/f", {host.answering(416)}}}, "/f", "HTTP 416", none, {""}, 0},
        {"404", head, 1000, {{"/f", {host.answering(404)}}}, "/f", "HTTP 404", head, {from_400}, 0},
        {"500", none, 1000, {{"/f", {host.answering(500)}}}, "/f", "HTTP 500", none, {""}, 0},
        {"204", none, 1000, {{"/f", {host.answering(204)}}}, "/f", "HTTP 204", none, {""}, 0},
        {"redirect", none, 1000, {{"/moved", {host.redirecting("/f", 301)}}, {"/f", {host.serving(body)}}}, "/moved", "",
         body, {""}, 1000},
        {"redirect keeps the range", head, 1000,
         {{"/moved", {host.redirecting(host.url("/f"), 307)}}, {"/f", {host.serving(body)}}}, "/moved", "", body,
         {from_400}, 1000},
        {"redirect off the file rule", none, 1000, {{"/moved", {host.redirecting("http://downloads.example.org/f")}}},
         "/moved", "refused a redirect to an address that is not https: http://downloads.example.org/f", none, {}, 0},
        {"redirect loop", none, 1000, {{"/moved", {host.redirecting("/moved")}}}, "/moved",
         "the transfer failed (Maximum redirect count exceeded)", none, {}, 0},
        {"wrong Content-Range", head, 1000, {{"/f", {host.with_content_range(body, "bytes 0-999/1000")}}}, "/f",
         "the server's partial answer does not start at byte 400", none, {from_400}, 0},
        {"unreadable Content-Range", head, 1000, {{"/f", {host.with_content_range(body, "bytes=400-999")}}}, "/f",
         "the server's partial answer does not start at byte 400", none, {from_400}, 0},
        {"missing Content-Range", head, 1000, {{"/f", {host.with_content_range(body, "-")}}}, "/f",
         "the server's partial answer has no Content-Range", none, {from_400}, 0},
        {"dropped mid-body", none, 1000, {{"/f", {host.cutting(body, 600, false)}}}, "/f", "the transfer stalled",
         body.substr(0, 600), {""}, 600},
        {"resume after a drop", body.substr(0, 600), 1000, {{"/f", {host.serving(body)}}}, "/f", "", body,
         {"bytes=600-"}, 1000},
        {"stall", head, 1000, {{"/f", {host.cutting(body, 700, true)}}}, "/f", "the transfer stalled",
         body.substr(0, 700), {from_400}, 700, 1},
        {"not http", none, 1000, {}, "ftp://127.0.0.1/f", "not an http(s) address: ftp://127.0.0.1/f", none, {}, 0},
        {"plain http off loopback", none, 1000, {}, "http://downloads.example.org/f",
         "not an https address: http://downloads.example.org/f", none, {}, 0},
        {"port out of range", none, 1000, {}, "http://127.0.0.1:99999/f",
         "not an http(s) address: http://127.0.0.1:99999/f", none, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto part = dir / "f.part";
        if (c.before != none) test::write_file(part, c.before);
        for (const auto& [path, handlers] : c.routes) host.on(path, handlers);
        // Earlier cases left requests in the shared record, so only requests made after this count
        // belong to this case.
        const size_t requests_before = host.requests().size();
        uint64_t last = 0;
        // A url beginning with "/" is a path on this host. Any other url is passed exactly as
        // written.
        const std::string url = c.url.starts_with("/") ? host.url(c.url) : c.url;
        // The callback keeps the latest byte count and always lets the transfer go on.
        EXPECT_EQ(download_once(url, part, c.expected, c.read_seconds, [&](uint64_t have) {
                      last = have;
                      return true;
                  }),
                  c.reason);
        EXPECT_EQ(std::filesystem::exists(part) ? test::read_file(part) : none, c.after);
        std::vector<std::string> ranges;
        const auto requests = host.requests();
        for (size_t i = requests_before; i < requests.size(); ++i)
            if (requests[i].path == "/f") ranges.push_back(requests[i].range);
        EXPECT_EQ(ranges, c.ranges);
        EXPECT_EQ(last, c.last_progress);
    }
}

// The host sends 1000 of 3000 bytes and then stalls. The callback returns false on its first call
// (1 > 1 is false), so the try must stop at once with "stopped". The part must keep a non-empty
// prefix of body.
TEST(DownloadOnce, ProgressFalseStopsAndKeepsTheFirstPiece) {
    DownloadHost host;
    const std::string body = test::test_body(3000);
    host.on("/f", {host.cutting(body, 1000, true)});
    test::TempDir dir;
    int calls = 0;
    EXPECT_EQ(download_once(host.url("/f"), dir / "f.part", 3000, 60, [&](uint64_t) { return ++calls > 1; }), "stopped");
    EXPECT_EQ(calls, 1);
    const std::string kept = test::read_file(dir / "f.part");
    EXPECT_FALSE(kept.empty());
    EXPECT_EQ(kept, body.substr(0, kept.size()));
}

// The part's folder does not exist, so writing fails, and the reason names the part's path.
TEST(DownloadOnce, WriteFailuresAreNamed) {
    DownloadHost host;
    host.serve("/f", "data");
    test::TempDir dir;
    const auto part = dir / "no-such-folder" / "f.part";
    EXPECT_EQ(download_once(host.url("/f"), part, 4, 60, [](uint64_t) { return true; }), "could not write " + part.string());
}

// The host is built and destroyed inside the block, so its port had a listener a moment ago and
// almost surely has none now.
TEST(DownloadOnce, UnreachableHost) {
    int port = 0;
    {
        DownloadHost gone;
        port = gone.port();
    }
    test::TempDir dir;
    EXPECT_EQ(download_once("http://127.0.0.1:" + std::to_string(port) + "/f", dir / "f.part", 4, 60,
                            [](uint64_t) { return true; }),
              "could not reach the server");
    // A failed connection must not leave even an empty part file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "f.part"));
}

}  // namespace
}  // namespace wexhollow::gui
