// Which mode runs for which command line, and the environment defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/run/run_modes.hpp"
#include "engine/run/status.hpp"
#include "support/process.hpp"

namespace wexhollow {
namespace {

// Prepends the program name as argv[0]. The pointers stay valid because words is not changed again
// before parse_args returns. The help flag is discarded.
Args parse_mode(std::vector<std::string> words) {
    words.insert(words.begin(), "wexhollow_app");
    std::vector<const char*> argv;
    for (auto& w : words) argv.push_back(w.c_str());
    bool help = false;
    return parse_args(static_cast<int>(argv.size()), argv.data(), help);
}

// Every mode only records its name, so the result is the single mode run_mode chose, or "" if none
// ran.
std::string mode_for(std::vector<std::string> words) {
    std::string ran;
    auto named = [&ran](const char* name) {
        return [&ran, name](const Args&) {
            ran = name;
            return 0;
        };
    };
    // Aggregate initialisation is positional, so these nine names follow the order of RunModes'
    // members.
    RunModes m{named("voices"), named("speak"), named("hear"),     named("render"),      named("bake"),
               named("soul"),   named("where"), named("api-test"), named("conversation")};
    run_mode(parse_mode(std::move(words)), m);
    return ran;
}

// Modes are tried in the order voices, speak, hear, render, bake, soul, where, api-test and
// finally conversation. An empty --speak and a --hear of 0 or -1 do not select their mode, and
// --game and --serve never pick one of their own.
TEST(RunModes, TheFirstTestThatHoldsWins) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{}, "conversation"},
        {{"--game"}, "conversation"},
        {{"--serve", "8080"}, "conversation"},
        {{"--voices", "--speak", "hi"}, "voices"},
        {{"--speak", "hi", "--hear", "3"}, "speak"},
        {{"--speak", ""}, "conversation"},
        {{"--hear", "3", "--render", "batch.txt"}, "hear"},
        {{"--hear", "0", "--render", "batch.txt"}, "render"},
        {{"--hear", "-1"}, "conversation"},
        {{"--render", "b.txt", "--bake-phrases", "p.txt"}, "render"},
        {{"--bake-phrases", "p.txt", "--soul", "adam"}, "bake"},
        {{"--soul", "adam", "--where"}, "soul"},
        {{"--where", "--api-test"}, "where"},
        {{"--where", "--game"}, "where"},
        {{"--api-test", "--game"}, "api-test"},
        {{"--api-test", "--serve", "9"}, "api-test"},
    };
    for (const auto& [words, expected] : cases) {
        std::string joined;
        for (const auto& w : words) joined += w + " ";
        EXPECT_EQ(mode_for(words), expected) << joined;
    }
}

// An empty QWEN_THREADS counts as unset and becomes half the hardware threads rounded up (8 gives
// 4, 7 gives 4). A value already set is kept. QWEN_GGUF_WORDS is set to "0" unless
// WEXHOLLOW_MOUTH_SHAPES is "1".
TEST(EnvironmentDefaults, SetOnlyWhenUnsetOrEmpty) {
    setenv("QWEN_THREADS", "", 1);
    unsetenv("QWEN_GGUF_WORDS");
    unsetenv("WEXHOLLOW_MOUTH_SHAPES");
    apply_environment_defaults();
    unsigned threads = std::thread::hardware_concurrency();
    EXPECT_EQ(std::string(std::getenv("QWEN_THREADS")), std::to_string((threads + 1) / 2));
    EXPECT_EQ(std::string(std::getenv("QWEN_GGUF_WORDS")), "0");

    setenv("QWEN_THREADS", "3", 1);
    unsetenv("QWEN_GGUF_WORDS");
    setenv("WEXHOLLOW_MOUTH_SHAPES", "1", 1);
    apply_environment_defaults();
    EXPECT_EQ(std::string(std::getenv("QWEN_THREADS")), "3");
    EXPECT_EQ(std::getenv("QWEN_GGUF_WORDS"), nullptr);

    setenv("WEXHOLLOW_MOUTH_SHAPES", "0", 1);
    apply_environment_defaults();
    EXPECT_EQ(std::string(std::getenv("QWEN_GGUF_WORDS")), "0");
    // Cleared again so later tests do not inherit it.
    unsetenv("WEXHOLLOW_MOUTH_SHAPES");
}

// The status write that did not reach the disk during the run gets one more
// try as main returns, and the exit code stays the mode's.
TEST(RunEngine, TheLastStatusIsWrittenOnceMoreBeforeMainReturns) {
    // The mode's rename step is refused five times, so its status write never reaches disk during
    // the run. run_engine's final write succeeds, and the mode's exit code of 3 is still returned.
    test::TempDir dir;
    const std::string path = (dir / "s.json").string();
    int refused = 0;
    RunModes modes;
    modes.conversation = [&refused](const Args&) {
        // Every try of the next write fails; the one after succeeds.
        process_status().set_rename_step([&refused](const auto& from, const auto& to) {
            if (refused < 5) return ++refused, false;
            return std::rename(from.c_str(), to.c_str()) == 0;
        });
        apply_status([](Status& s) { s.phase = "stopped"; });
        EXPECT_FALSE(process_status().on_disk());
        return 3;
    };
    const char* argv[] = {"wexhollow_app", "--status", path.c_str()};
    EXPECT_EQ(run_engine(3, argv, modes), 3);
    // Exactly five refusals: the final write passed on its first try and needed no further
    // attempts.
    EXPECT_EQ(refused, 5);
    EXPECT_NE(test::read_file(path).find("\"phase\": \"stopped\""), std::string::npos) << test::read_file(path);
    // Installs a status file with an empty path, so later tests do not write into this temporary
    // folder.
    install_status_file(std::make_unique<StatusFile>(std::filesystem::path{}));
}

}  // namespace
}  // namespace wexhollow
