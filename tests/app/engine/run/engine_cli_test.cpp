// The engine program as a user starts it: help, bad words, the log and the
// status file of a run that fails.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "engine/run/args.hpp"
#include "support/process.hpp"
#include "support/engine_files.hpp"

namespace wexhollow {
namespace {

using test::read_file;
using test::run_program;
using test::TempDir;

using test::engine_files::kApp;

TEST(EngineCli, HelpPrintsTheHelpTextAndExits0) {
    auto r = run_program(kApp, {"--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, usage_text());
    EXPECT_EQ(r.err, "");
    // Help ends the reading of the words: the unknown word after it is never seen, while an
    // unknown word before "--help" still fails, as the next test shows.
    auto after_game = run_program(kApp, {"--game", "--help", "--nonsense"});
    EXPECT_EQ(after_game.exit_code, 0);
    EXPECT_EQ(after_game.out, r.out);
}

TEST(EngineCli, BadWordsExit1WithoutAStatusFile) {
    TempDir dir;
    // Each case pairs the words with the exact standard error; two cases name s.json before their
    // bad word, yet no status file may appear.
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
    // A status file is not written while the words are still being read.
    EXPECT_FALSE(std::filesystem::exists(dir / "s.json"));
}

TEST(EngineCli, AFailingModeEndsThroughTheOneHandler) {
    TempDir dir;
    // "--modid .." fails although "--where" and "--game" are both given, and the log and status
    // file named alongside it are still written.
    auto r = run_program(kApp, {"--where", "--game", "--modid", "..", "--status", "s.json", "--log", "l.txt"}, "",
                         dir.path());
    const std::string message =
        R"(--modid takes the mod's folder name, one plain name without "/" or "\" and not "." or ".."; got "..")";
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // The log's path is echoed on standard error ahead of the failure message.
    EXPECT_EQ(r.err, "log:        l.txt\nwexhollow_app: " + message + "\n");
    auto status = nlohmann::json::parse(read_file(dir / "s.json"));
    EXPECT_EQ(status["phase"], "failed");
    EXPECT_EQ(status["error"], message);
    std::string log = read_file(dir / "l.txt");
    // regex_match must cover the whole log: exactly two lines, each stamped as hours, minutes,
    // seconds and milliseconds.
    std::regex stamped(
        "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} log:        l\\.txt\n"
        "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} wexhollow_app: --modid [^\n]*\n");
    EXPECT_TRUE(std::regex_match(log, stamped)) << log;
    // The regex stops at "--modid"; this checks that the second line ends with the full message.
    EXPECT_TRUE(log.ends_with(message + "\n")) << log;
}

TEST(EngineCli, ALogInAMissingFolderFails) {
    TempDir dir;
    auto r = run_program(kApp, {"--log", "nowhere/l.txt", "--status", "s.json"}, "", dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "wexhollow_app: cannot write nowhere/l.txt\n");
    // The log is opened before any status file is written, so a failure to open it leaves no
    // status file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "s.json"));
}

TEST(EngineCli, ASecondRunTruncatesTheLog) {
    TempDir dir;
    run_program(kApp, {"--log", "l.txt", "--voices"}, "", dir.path());
    run_program(kApp, {"--log", "l.txt", "--where"}, "", dir.path());
    std::string log = read_file(dir / "l.txt");
    // Nothing from the first run's "--voices" survives in the log, and the second run's "cwd:"
    // line is there.
    EXPECT_EQ(log.find("--voices"), std::string::npos);
    EXPECT_NE(log.find("cwd:"), std::string::npos);
}

}  // namespace
}  // namespace wexhollow
