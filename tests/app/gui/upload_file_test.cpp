// Sending a file by POST to a loopback endpoint: what goes out, what the
// answer gives, and every way the transfer can end early.
#include <gtest/gtest.h>

#include <csignal>

#include "gui/fetch_files.hpp"
#include "gui/upload_file.hpp"
#include "download_host.hpp"
#include "report_endpoint.hpp"
#include "support/process.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using Endpoint = test::ReportEndpoint;

// SIGPIPE is ignored for the whole suite, so writing to a socket the endpoint has closed returns
// an error instead of ending the test process. file() writes the body to logs.zip, replacing it on
// each call.
class UploadFile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
    fs::path file(const std::string& body) {
        const fs::path p = dir / "logs.zip";
        test::write_file(p, body);
        return p;
    }
    test::TempDir dir;
};

TEST_F(UploadFile, RefusalsBeforeAnythingIsSent) {
    Endpoint endpoint({Endpoint::Answer{}});
    const fs::path zip = file("PK");
    int calls = 0;
    auto progress = [&](uint64_t, uint64_t) { ++calls; };
    struct Case {
        std::string url;
        fs::path path;
        std::string error;
    };
    // Each case is refused with no status: a scheme other than http(s), a missing file, and an
    // empty file, which is reported as unreadable just like a missing one.
    const Case cases[] = {
        {"ftp://127.0.0.1/x", zip, "not an http(s) address: ftp://127.0.0.1/x"},
        {endpoint.url(), dir / "missing.zip", "could not read " + (dir / "missing.zip").string()},
        {endpoint.url(), file(""), "could not read " + (dir / "logs.zip").string()},
    };
    for (const auto& k : cases) {
        const Upload u = upload_file(k.url, k.path, {}, progress, {});
        EXPECT_EQ(u.error, k.error);
        EXPECT_FALSE(u.ok);
        EXPECT_EQ(u.status, 0);
    }
    // No refusal reached the progress callback, and none reached the endpoint.
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(endpoint.received().empty());

    // A stop callback that is true from the start ends the upload before any byte goes out. The
    // result is stopped, with no status, no error and no progress call.
    const Upload stopped = upload_file(endpoint.url(), file("PK data"), {}, progress, [] { return true; });
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.status, 0);
    EXPECT_EQ(stopped.error, "");
    EXPECT_EQ(calls, 0);
}

TEST_F(UploadFile, AnswersByStatus) {
    struct Case {
        Endpoint::Answer answer;
        bool ok;
        std::string error;
        size_t body_size;
    };
    const std::string json = R"({"message": "too large"})";
    // A 302 is not followed and counts as a failure. A 204 with no body is ok. A 200 body of 20000
    // bytes is cut to 16384. A 413 keeps its short body but is not ok.
    const Case cases[] = {
        {{302, "", "text/plain", "http://127.0.0.1:1/elsewhere"}, false, "HTTP 302", 0},
        {{204, ""}, true, "", 0},
        {{200, std::string(20000, 'b'), "text/plain"}, true, "", 16384},
        {{413, json}, false, "HTTP 413", json.size()},
    };
    const std::string body = test::test_body(100000);
    const fs::path zip = file(body);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.answer.status);
        Endpoint endpoint({k.answer});
        const Upload u = upload_file(endpoint.url(), zip, {{"X-Wexhollow-Report", "e30="}}, {}, {});
        EXPECT_EQ(u.status, k.answer.status);
        EXPECT_EQ(u.ok, k.ok);
        EXPECT_EQ(u.error, k.error);
        EXPECT_EQ(u.body.size(), k.body_size);
        // substr(0, 16384) leaves shorter bodies whole, so this one check covers both the cut body
        // and the bodies passed through.
        EXPECT_EQ(u.body, k.answer.body.substr(0, 16384));
        const auto got = endpoint.received();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].method, "POST");
        EXPECT_EQ(got[0].path, "/kcd2/report");
        EXPECT_EQ(got[0].bytes, body.size());
        // The hash of what the endpoint received equals the hash of the file, so the body arrived
        // unaltered.
        EXPECT_EQ(got[0].sha256, sha256_of_file(zip, {}, {}));
        auto header = [&](const char* name) {
            auto it = got[0].headers.find(name);
            return it == got[0].headers.end() ? std::string() : it->second;
        };
        EXPECT_EQ(header("Content-Type"), "application/zip");
        EXPECT_EQ(header("Content-Length"), std::to_string(body.size()));
        EXPECT_EQ(header("X-Wexhollow-Report"), "e30=");
    }
}

TEST_F(UploadFile, ABigFileGoesInPiecesWithProgress) {
    const fs::path zip = dir / "big.zip";
    test::write_file(zip, "");
    // 104857600 bytes is 100 MiB. In pieces of 65536 bytes that makes 104857600 / 65536 = 1600
    // progress calls. The first reports 65536 sent, and the last reports the whole size.
    fs::resize_file(zip, 104857600);
    Endpoint endpoint({{200, R"({"ref": "A1"})"}});
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    const Upload u = upload_file(endpoint.url(), zip, {}, [&](uint64_t s, uint64_t t) { calls.emplace_back(s, t); }, {});
    EXPECT_TRUE(u.ok) << u.error;
    ASSERT_EQ(calls.size(), 1600u);
    EXPECT_EQ(calls.front(), std::make_pair(uint64_t{65536}, uint64_t{104857600}));
    EXPECT_EQ(calls.back(), std::make_pair(uint64_t{104857600}, uint64_t{104857600}));
    ASSERT_EQ(endpoint.received().size(), 1u);
    EXPECT_EQ(endpoint.received()[0].bytes, 104857600u);
}

TEST_F(UploadFile, TransfersThatEndEarly) {
    const fs::path zip = file(test::test_body(300000));
    {
        // The file shrinks after its first piece has gone.
        Endpoint endpoint({Endpoint::Answer{}});
        const Upload u = upload_file(endpoint.url(), zip, {},
                                     [&](uint64_t, uint64_t) { fs::resize_file(zip, 0); }, {});
        EXPECT_EQ(u.error, "could not read " + zip.string());
        EXPECT_EQ(u.status, 0);
    }
    test::write_file(zip, test::test_body(3000));
    {
        Endpoint endpoint({{200, "", "text/plain", "", true}});
        // With this answer and the trailing 1, the upload must end in the did-not-answer error
        // rather than with a status.
        const Upload u = upload_file(endpoint.url(), zip, {}, {}, {}, {}, 1);
        EXPECT_EQ(u.error, "the server did not answer");
        EXPECT_FALSE(u.ok);
    }
    {
        // Nothing listens on the port of a server that has gone.
        std::string url;
        { url = Endpoint({Endpoint::Answer{}}).url(); }
        const Upload u = upload_file(url, zip, {}, {}, {});
        EXPECT_EQ(u.error, "could not reach the server");
    }
}

TEST_F(UploadFile, OverHttpsWithTheTestCertificates) {
    test::TestCertificates tls;
    ASSERT_TRUE(tls.ok());
    Endpoint endpoint({{201, R"({"ref": "Z9"})"}}, &tls);
    const fs::path zip = file("PK https");
    // Passing tls.ca() makes the host's test certificate acceptable.
    const Upload u = upload_file(endpoint.url(), zip, {}, {}, {}, tls.ca());
    EXPECT_TRUE(u.ok) << u.error;
    EXPECT_EQ(u.status, 201);
    EXPECT_EQ(u.body, R"({"ref": "Z9"})");
    // Without the test CA the host is a stranger.
    const Upload refused = upload_file(endpoint.url(), zip, {}, {}, {});
    EXPECT_FALSE(refused.ok);
    // The certificate refusal is reported as a transfer failure whose text begins with "SSL".
    EXPECT_TRUE(refused.error.starts_with("the transfer failed (SSL")) << refused.error;
}

}  // namespace
}  // namespace wexhollow::gui
