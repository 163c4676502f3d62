// The command line as the launcher shows and logs it, and the child's
// environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/command.hpp"

namespace wexhollow::platform {
namespace {

// Quotes only arguments that are empty or contain a space, tab, vertical tab or double quote; \r
// and \f are left bare. Backslashes are doubled only before a quote or the closing quote, so the
// trailing backslash of "C:\Program Files\" becomes two.
TEST(QuoteArgument, ReadsBackUnchangedByTheWindowsRules) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"plain", "plain"},
        {"C:\\no\\space", "C:\\no\\space"},
        {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},  // two backslashes and a quote: five and the quote
        {"\r", "\r"},
        {"\f", "\f"},
        {"tab\there", "\"tab\there\""},
        {"v\vt", "\"v\vt\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b c", "\"a\\b c\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_argument(c.in), c.out) << c.in;
}

// The program path is quoted by the same rules even though it uses forward slashes, and an empty
// argument becomes "".
TEST(CommandLine, ProgramFirstThenEachArgument) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {"/opt/wexhollow/wexhollow_app", {"--world", "setting.txt"},
         "/opt/wexhollow/wexhollow_app --world setting.txt"},
        {"/opt/my games/wexhollow_app", {"--world", "setting.txt"},
         "\"/opt/my games/wexhollow_app\" --world setting.txt"},
        {"/x/app", {}, "/x/app"},
        {"/x/app", {"", "a b"}, "/x/app \"\" \"a b\""},
    };
    for (const auto& c : cases) {
        Command command;
        command.program = c.program;
        command.args = c.args;
        EXPECT_EQ(command_line(command), c.line);
    }
}

TEST(EnvironmentBlock, SetsAndRemovesOverTheLaunchersOwn) {
    ::setenv("WX_BLOCK_KEEP", "kept", 1);
    ::setenv("WX_BLOCK_SET", "old", 1);
    ::setenv("WX_BLOCK_GONE", "secret", 1);
    ::setenv("wx_block_set", "other case", 1);
    // The block starts from the launcher's own environment. When a name is set twice the later
    // value wins, so WX_BLOCK_NEW ends up as 2. Removing a name that is absent changes nothing.
    auto block = environment_block({{"WX_BLOCK_SET", "new"}, {"WX_BLOCK_NEW", "1"}, {"WX_BLOCK_NEW", "2"}},
                                   {"WX_BLOCK_GONE", "WX_BLOCK_NOT_THERE"});
    auto has = [&](const std::string& entry) { return std::find(block.begin(), block.end(), entry) != block.end(); };
    EXPECT_TRUE(has("WX_BLOCK_KEEP=kept"));
    EXPECT_TRUE(has("WX_BLOCK_SET=new"));
    EXPECT_FALSE(has("WX_BLOCK_SET=old"));
    // Names are case-sensitive on Linux: another letter case is another variable.
    EXPECT_TRUE(has("wx_block_set=other case"));
    EXPECT_TRUE(has("WX_BLOCK_NEW=2"));
    EXPECT_FALSE(has("WX_BLOCK_NEW=1"));
    EXPECT_TRUE(std::none_of(block.begin(), block.end(),
                             [](const std::string& e) { return e.starts_with("WX_BLOCK_GONE="); }));
    // Entries come out sorted as plain strings.
    EXPECT_TRUE(std::is_sorted(block.begin(), block.end()));
    // Variables not named in either list pass through unchanged, PATH among them.
    EXPECT_TRUE(has("PATH=" + std::string(std::getenv("PATH"))));
}

}  // namespace
}  // namespace wexhollow::platform
