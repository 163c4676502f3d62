// The engine program as a user starts it: help, bad words, the log and the
// status file of a run that fails.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "support/process.hpp"

namespace wexhollow {
namespace {

using test::read_file;
using test::run_program;
using test::TempDir;

const auto kApp = test::bin_path("wexhollow_app");

size_t count_lines(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

TEST(EngineCli, HelpPrints128LinesAndExits0) {
    auto r = run_program(kApp, {"--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(count_lines(r.out), 128u);
    EXPECT_EQ(r.err, "");
    auto after_game = run_program(kApp, {"--game", "--help", "--nonsense"});
    EXPECT_EQ(after_game.exit_code, 0);
    EXPECT_EQ(after_game.out, r.out);
}

TEST(EngineCli, BadWordsExit1WithoutAStatusFile) {
    TempDir dir;
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus"}, "wexhollow_app: unknown argument --bogus\n"},
        {{"--bogus", "--help"}, "wexhollow_app: unknown argument --bogus\n"},
        {{"--status", "s.json", "--hour", "late"}, "wexhollow_app: invalid stod argument\n"},
        {{"--status", "s.json", "--world"}, "wexhollow_app: --world needs a value\n"},
    };
    for (const auto& [words, message] : cases) {
        auto r = run_program(kApp, words, "", dir.path());
        EXPECT_EQ(r.exit_code, 1) << words.front();
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "s.json"));
}

TEST(EngineCli, AModeNotBuiltFailsThroughTheOneHandler) {
    TempDir dir;
    auto r = run_program(kApp, {"--where", "--game", "--status", "s.json", "--log", "l.txt"}, "", dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "log:        l.txt\nwexhollow_app: --where is not part of this build yet\n");
    std::string status = read_file(dir / "s.json");
    EXPECT_NE(status.find("\"phase\": \"failed\""), std::string::npos) << status;
    EXPECT_NE(status.find("\"error\": \"--where is not part of this build yet\""), std::string::npos);
    std::string log = read_file(dir / "l.txt");
    std::regex stamped(
        "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} log:        l\\.txt\n"
        "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} wexhollow_app: --where is not part of this build yet\n");
    EXPECT_TRUE(std::regex_match(log, stamped)) << log;
}

TEST(EngineCli, ALogInAMissingFolderFails) {
    TempDir dir;
    auto r = run_program(kApp, {"--log", "nowhere/l.txt", "--status", "s.json"}, "", dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "wexhollow_app: cannot write nowhere/l.txt\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "s.json"));
}

TEST(EngineCli, ASecondRunTruncatesTheLog) {
    TempDir dir;
    run_program(kApp, {"--log", "l.txt", "--voices"}, "", dir.path());
    run_program(kApp, {"--log", "l.txt", "--where"}, "", dir.path());
    std::string log = read_file(dir / "l.txt");
    EXPECT_EQ(log.find("--voices"), std::string::npos);
    EXPECT_NE(log.find("--where"), std::string::npos);
}

}  // namespace
}  // namespace wexhollow
