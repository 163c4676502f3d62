// The one loopback rule: what counts as this machine, and the near-misses
// that are refused because refusing is the safe side.
#include <gtest/gtest.h>

#include <string>

#include "wexhollow-utils/loopback_host.hpp"

namespace wexhollow {
namespace {

TEST(LoopbackHost, DecidedOnceForEverySpelling) {
    struct Case {
        std::string host;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.255.0.9", true},
        {"localhost", true},
        {"LocalHost", true},
        {"::1", true},
        {"[::1]", true},
        {"0:0:0:0:0:0:0:1", true},
        {"", false},
        {"128.0.0.1", false},
        {"10.0.0.1", false},
        {"127.0.0.1.example", false},
        {"localhost.", false},
        {"localhost.example", false},
        {"0x7f.1", false},
        {"127.1", false},
        {"::ffff:127.0.0.1", false},
        {"[::ffff:127.0.0.1]", false},
        {"[::1", false},
        {"::1]", false},
        {"[127.0.0.1]", false},
        {"::2", false},
        {" 127.0.0.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_loopback_host(c.host), c.loopback) << '"' << c.host << '"';
}

}  // namespace
}  // namespace wexhollow
