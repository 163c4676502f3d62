// Fetches over https from a loopback host whose certificate comes from a
// test CA: trusted only when that CA is given, refused for another name, and
// never let down to plain http by a redirect.
#include <gtest/gtest.h>

#include "app/gui/download_host.hpp"
#include "gui/download_once.hpp"
#include "gui/fetch_files.hpp"
#include "gui/fetch_text.hpp"

namespace wexhollow::gui {
namespace {

using test::DownloadHost;

// One TestCertificates object serves the whole suite: it is created in SetUpTestSuite and deleted
// in TearDownTestSuite. Every test reaches it through certificates(), so all hosts in the suite
// share one test CA. The pointer is static because gtest's suite hooks are static.
class HttpsFetch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { certificates_ = new test::TestCertificates; }
    static void TearDownTestSuite() {
        delete certificates_;
        certificates_ = nullptr;
    }
    static const test::TestCertificates& certificates() { return *certificates_; }

private:
    static test::TestCertificates* certificates_;
};

// Null outside the suite's lifetime; teardown resets it after the delete so it never keeps a freed
// address.
test::TestCertificates* HttpsFetch::certificates_ = nullptr;

TEST_F(HttpsFetch, VerifiesTheCertificateAndTheHostName) {
    // Making the certificates can fail; stopping here avoids starting hosts that could not present
    // them.
    ASSERT_TRUE(certificates().ok());
    DownloadHost host(&certificates());
    // The certificate of the host named "stranger" does not match the name in its address, so only
    // the hostname check can refuse it.
    DownloadHost stranger(&certificates(), "stranger");
    const std::string body = test::test_body(5000);
    host.serve("/f", body);
    stranger.serve("/f", body);
    const auto ca = certificates().ca();
    struct Case {
        std::string url;
        bool with_ca;
        std::string failure;  // the library's text, empty when it works
    };
    // The host passes with the CA under its default name and under "localhost". Without the CA the
    // chain check fails, and the stranger fails on its name even with the CA.
    const Case cases[] = {
        {host.url("/f"), true, ""},
        {host.url("/f", "localhost"), true, ""},
        {host.url("/f"), false, "SSL server verification failed"},
        {stranger.url("/f"), true, "SSL server hostname verification failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + (c.with_ca ? " with the test CA" : " without"));
        test::TempDir dir;
        const auto part = dir / "f.part";
        const bool works = c.failure.empty();
        // The always-true callback never stops the transfer, and "" means no extra CA. On failure
        // the library's text is wrapped as "the transfer failed (...)".
        EXPECT_EQ(download_once(c.url, part, body.size(), 60, [](uint64_t) { return true; }, c.with_ca ? ca : ""),
                  works ? "" : "the transfer failed (" + c.failure + ")");
        // A failed transfer leaves no body bytes behind in the part file.
        EXPECT_EQ(test::read_file(part), works ? body : "");
        std::string reason;
        // fetch_text reports the same library text through reason, wrapped as "could not read it
        // (...)".
        EXPECT_EQ(fetch_text(c.url, &reason, {}, c.with_ca ? ca : ""), works ? std::optional(body) : std::nullopt);
        EXPECT_EQ(reason, works ? "" : "could not read it (" + c.failure + ")");
    }
}

TEST_F(HttpsFetch, RefusesARedirectToPlainHttp) {
    ASSERT_TRUE(certificates().ok());
    DownloadHost secure(&certificates());
    DownloadHost plain;
    const std::string body = test::test_body(100);
    plain.serve("/a.bin", body);
    // The secure host answers /a.bin only with a redirect to the plain host, which holds the real
    // body.
    secure.on("/a.bin", {secure.redirecting(plain.url("/a.bin"))});
    const std::string refusal = "refused a redirect from https to http: " + plain.url("/a.bin");

    test::TempDir dir;
    std::vector<std::string> log;
    FetchOptions options;
    options.root = dir.path();
    options.attempts = 1;
    options.ca_file = certificates().ca();
    options.log = [&](const std::string& line) { log.push_back(line); };
    // One 100-byte entry named a.bin, served from the secure host; the refused redirect ends the
    // attempt before any body arrives.
    Manifest manifest{"1.0", "", {}, {{"a.bin", 100, sha256_of_file(dir.path(), {}, {}), secure.url("/a.bin")}}};
    const FetchResult result = fetch_files(manifest, options);
    // The error reads "name: reason, after N attempts", and attempts is 1 here so there is a
    // single try.
    EXPECT_EQ(result.error, "a.bin: " + refusal + ", after 1 attempts");
    // The refusal comes before any request to the redirect target, and no part file is left over.
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "a.bin.part"));

    std::string reason;
    EXPECT_FALSE(fetch_text(secure.url("/a.bin"), &reason, {}, certificates().ca()));
    EXPECT_EQ(reason, refusal);
    EXPECT_TRUE(plain.requests().empty());
}

}  // namespace
}  // namespace wexhollow::gui
