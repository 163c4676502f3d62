// Address splitting, the address rules of installation files and redirects,
// and the fetch records' starting values.
#include <gtest/gtest.h>

#include "gui/fetch_records.hpp"
#include "gui/http_client.hpp"
#include "support/process.hpp"

namespace wexhollow::gui {
namespace {

// Each case gives the expected origin and target, or ok false when split_url must give nothing.
// The address is split at the first slash after the host, so a slash inside the query stays in the
// target ("y=/2"). With no slash at all the whole text is the origin, even with a query, and the
// target becomes "/". Only lowercase http and https schemes with a non-empty host are accepted.
TEST(SplitUrl, OriginAndTarget) {
    struct Case {
        const char* url;
        bool ok;
        const char* origin;
        const char* target;
    };
    const Case cases[] = {
        {"https://host.example/a/b.bin?x=1&y=/2", true, "https://host.example", "/a/b.bin?x=1&y=/2"},
        {"http://127.0.0.1:8080", true, "http://127.0.0.1:8080", "/"},
        {"https://host.example?x=1", true, "https://host.example?x=1", "/"},
        {"http://[::1]:99/f", true, "http://[::1]:99", "/f"},
        {"ftp://host.example/f", false, "", ""},
        {"HTTPS://host.example/f", false, "", ""},
        {"host.example/f", false, "", ""},
        {"https:///f", false, "", ""},
        {"https://", false, "", ""},
        {"h:", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto parts = split_url(c.url);
        // A wrong presence ends the whole test here; for cases that expect nothing, the continue
        // skips the field checks.
        ASSERT_EQ(parts.has_value(), c.ok);
        if (!parts) continue;
        EXPECT_EQ(parts->origin, c.origin);
        EXPECT_EQ(parts->target, c.target);
    }
}

TEST(FileAddress, HttpsOrLoopbackHttp) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://downloads.example.org/m/a.onnx", true},
        {"https://10.0.0.1/a", true},
        {"http://127.0.0.1:5000/a", true},
        {"http://127.255.3.4/a", true},
        {"http://localhost/a", true},
        {"http://LocalHost:80/a", true},
        {"http://[::1]:8080/a", true},
        {"http://downloads.example.org/a", false},
        {"http://128.0.0.1/a", false},
        {"http://127.0.0.1.example.org/a", false},
        {"http://127.1/a", false},  // not the four-number form the rule reads
        {"http://localhost.example.org/a", false},
        {"http://127.0.0.1@example.org/a", false},
        {"http://[::2]/a", false},
        {"ftp://127.0.0.1/a", false},
    };
    // Streaming the address names the failing case in the report.
    for (const auto& c : cases) EXPECT_EQ(is_file_address(c.url), c.allowed) << c.url;
}

TEST(Redirects, TargetsResolveAgainstTheCurrentAddress) {
    struct Case {
        const char* from;
        const char* location;
        const char* to;  // "" when nothing
    };
    const Case cases[] = {
        {"https://a.example/x/y.bin", "https://b.example/z", "https://b.example/z"},
        {"https://a.example/x/y.bin", "//b.example/z", "https://b.example/z"},
        {"https://a.example/x/y.bin", "/z?q=1", "https://a.example/z?q=1"},
        {"https://a.example/x/y.bin?old", "z.bin", "https://a.example/x/z.bin"},
        {"https://a.example/x/y.bin?old", "?new", "https://a.example/x/y.bin?new"},
        {"https://a.example/x/y.bin", "/z#part", "https://a.example/z"},
        {"https://a.example/x/y.bin", "/next?u=http://c.example", "https://a.example/next?u=http://c.example"},
        {"https://a.example/x/y.bin", "ftp://b.example/z", ""},
        {"https://a.example/x/y.bin", "", ""},
    };
    for (const auto& c : cases) {
        const auto to = redirect_target(c.from, c.location);
        // value_or("") maps no result to "", so one expected column covers both outcomes.
        EXPECT_EQ(to.value_or(""), c.to) << c.location;
    }
}

// The downgrade from https to http is always refused and its message wins when both rules apply.
// When the third argument is true, any target that is not https is refused as well, even from a
// loopback http address. When it is false, http to http passes.
TEST(Redirects, RefusedHops) {
    EXPECT_EQ(redirect_refusal("https://a.example/x", "http://a.example/x", false),
              "refused a redirect from https to http: http://a.example/x");
    EXPECT_EQ(redirect_refusal("https://a.example/x", "http://127.0.0.1/x", true),
              "refused a redirect from https to http: http://127.0.0.1/x");
    EXPECT_EQ(redirect_refusal("http://127.0.0.1/x", "http://b.example/x", true),
              "refused a redirect to an address that is not https: http://b.example/x");
    EXPECT_EQ(redirect_refusal("http://127.0.0.1/x", "http://b.example/x", false), "");
    EXPECT_EQ(redirect_refusal("http://127.0.0.1/x", "https://b.example/x", true), "");
    EXPECT_EQ(redirect_refusal("https://a.example/x", "https://b.example/x", true), "");
}

// 8080 and the default https port work. A port above 65535, a non-numeric port and an unclosed
// IPv6 bracket make configure_client return null instead of a client.
TEST(ConfigureClient, RefusesOriginsTheLibraryCannotUse) {
    EXPECT_NE(configure_client("http://127.0.0.1:8080", 60), nullptr);
    EXPECT_NE(configure_client("https://downloads.example.org", 60), nullptr);
    for (const char* origin : {"http://127.0.0.1:99999", "http://127.0.0.1:port", "https://[::1"})
        EXPECT_EQ(configure_client(origin, 60), nullptr) << origin;
}

// The link reports its target's 5 bytes. A missing path and a directory both give 0 rather than an
// error.
TEST(FileSizeOrZero, FollowsLinksAndNeverFails) {
    test::TempDir dir;
    test::write_file(dir / "f", "12345");
    std::filesystem::create_symlink(dir / "f", dir / "link");
    std::filesystem::create_directory(dir / "d");
    EXPECT_EQ(file_size_or_zero(dir / "f"), 5u);
    EXPECT_EQ(file_size_or_zero(dir / "link"), 5u);
    EXPECT_EQ(file_size_or_zero(dir / "missing"), 0u);
    EXPECT_EQ(file_size_or_zero(dir / "d"), 0u);
}

// A default FetchOptions makes five attempts with a 60-second stall limit and leaves every
// callback empty. Callers must therefore cope with unset progress, cancel, log and sleep. Adding
// the counters together checks them against zero in one line.
TEST(FetchRecords, StartValues) {
    const FetchOptions options;
    EXPECT_EQ(options.attempts, 5);
    EXPECT_EQ(options.stall_seconds, 60);
    EXPECT_FALSE(options.check_only);
    EXPECT_FALSE(options.progress || options.cancel || options.log || options.sleep);
    const FetchResult result;
    EXPECT_EQ(result.already_right + result.downloaded, 0);
    EXPECT_TRUE(result.failed.empty() && result.error.empty() && !result.stopped);
    const Progress progress;
    EXPECT_TRUE(progress.phase.empty() && progress.name.empty() && progress.note.empty());
    EXPECT_EQ(progress.index + progress.count, 0);
    EXPECT_EQ(progress.file_done + progress.file_bytes + progress.done + progress.total, 0u);
    EXPECT_EQ(progress.speed, 0.0);
}

}  // namespace
}  // namespace wexhollow::gui
