// A text read whole into memory: the answers it takes and the reasons it gives.
#include <gtest/gtest.h>

#include "app/gui/download_host.hpp"
#include "gui/fetch_text.hpp"

namespace wexhollow::gui {
namespace {

using test::DownloadHost;

TEST(FetchText, AnswersOfTheHost) {
    DownloadHost host;
    const std::string json = R"({"version": "2.0"})";
    // A body one byte under fetch_text_limit comes back whole. The /limit body of exactly that
    // length is cut off with the cancelled reason, so a body that reaches the limit fails.
    const std::string just_under(fetch_text_limit - 1, 'x');
    host.serve("/latest.json", json);
    host.serve("/empty", "");
    // A 404 that carries a body and a 204 with none both fail, and their reason is just "HTTP" and
    // the status.
    host.on("/missing", {[](const httplib::Request&, httplib::Response& res) {
                res.status = 404;
                res.set_content("not here", "text/plain");
            }});
    host.on("/nothing", {host.answering(204)});
    host.serve("/under", just_under);
    host.serve("/limit", std::string(fetch_text_limit, 'x'));
    // A 308 to the relative target "latest.json" is followed and gives the JSON body.
    host.on("/moved", {host.redirecting("latest.json", 308)});
    // A body that reaches the limit and a cancel from the caller end with this same reason.
    const std::string cancelled = "could not read it (Connection handling canceled)";
    struct Case {
        std::string url;
        std::optional<std::string> text;
        std::string reason;
    };
    const Case cases[] = {
        {"/latest.json", json, ""},
        {"/empty", "", ""},
        {"/missing", std::nullopt, "HTTP 404"},
        {"/nothing", std::nullopt, "HTTP 204"},
        {"/under", just_under, ""},
        {"/limit", std::nullopt, cancelled},
        {"/moved", json, ""},
        {"ftp://127.0.0.1/x", std::nullopt, "not an http(s) address: ftp://127.0.0.1/x"},
    };
    // Paths starting with "/" go to the loopback host. Any other URL is passed as it stands, so
    // the ftp case is refused for its scheme.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string reason;
        const auto text = fetch_text(c.url.starts_with("/") ? host.url(c.url) : c.url, &reason, {});
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(reason, c.reason);
    }
    // Without a reason pointer a failure is only the empty result.
    EXPECT_FALSE(fetch_text(host.url("/missing"), nullptr, {}));
    // The cancel callback stops the body where it stands.
    std::string reason;
    EXPECT_FALSE(fetch_text(host.url("/under"), &reason, [] { return true; }));
    EXPECT_EQ(reason, cancelled);
}

// The host is destroyed at the end of the block, so nothing should be listening on its port when
// fetch_text connects, and the fetch fails with the offline reason.
TEST(FetchText, UnreachableHost) {
    int port = 0;
    {
        DownloadHost gone;
        port = gone.port();
    }
    std::string reason;
    EXPECT_FALSE(fetch_text("http://127.0.0.1:" + std::to_string(port) + "/x", &reason, {}));
    EXPECT_EQ(reason, "could not reach the server. Check that this PC is online.");
}

}  // namespace
}  // namespace wexhollow::gui
