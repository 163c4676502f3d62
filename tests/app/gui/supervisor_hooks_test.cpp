// The real hooks: ending engines of this installation left running.
#include <gtest/gtest.h>

#include <chrono>

#include "gui/supervisor.hpp"
#include "platform/processes.hpp"
#include "support/child_scripts.hpp"
#include "support/stderr_capture.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::TempDir;

std::unique_ptr<platform::Child> start_copy_of_sleep(const fs::path& program) {
    fs::create_directories(program.parent_path());
    fs::copy_file("/bin/sleep", program);
    platform::Command c;
    c.program = program;
    c.args = {"30"};
    std::string error;
    auto child = platform::spawn_child(c, &error);
    EXPECT_TRUE(child) << error;
    test::wait_until([&] { return !platform::processes_with_image(program).empty(); }, std::chrono::milliseconds(20000));
    return child;
}

TEST(EndRunningEngines, NothingRunningGivesTrueAtOnceWithoutAMarker) {
    TempDir dir;
    Paths paths = Paths::at(dir.path(), "");
    const auto start = Clock::now();
    EXPECT_TRUE(end_running_engines(paths));
    // Nothing is waited for; the bound only allows for a loaded machine.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5000));
    EXPECT_FALSE(fs::exists(paths.stop));
}

TEST(EndRunningEngines, EndsThisInstallationsEngineAfterWritingTheMarker) {
    TempDir dir;
    Paths paths = Paths::at(dir / "root", "");
    auto engine = start_copy_of_sleep(paths.app);
    auto other = start_copy_of_sleep(dir / "elsewhere" / "wexhollow_app");
    ASSERT_TRUE(engine && other);
    const auto start = Clock::now();
    EXPECT_TRUE(end_running_engines(paths));
    const auto took = Clock::now() - start;
    // One second after the last engine is gone, well short of the 15 s limit
    // even on a loaded machine or in a sanitizer build.
    EXPECT_GE(took, std::chrono::milliseconds(1000));
    EXPECT_LT(took, std::chrono::milliseconds(12000));
    EXPECT_EQ(engine->wait(0), 1);
    EXPECT_EQ(other->wait(0), std::nullopt);
    EXPECT_TRUE(fs::exists(paths.stop));
}

// A stop marker that cannot be written is said and makes the result false
// (the supervision would start the engine again), though the engine is ended.
TEST(EndRunningEngines, AMarkerThatCannotBeWrittenIsReported) {
    TempDir dir;
    Paths paths = Paths::at(dir / "root", "");
    fs::create_directories(paths.stop);  // a folder where the marker goes
    auto engine = start_copy_of_sleep(paths.app);
    ASSERT_TRUE(engine);
    bool ended = true;
    const std::string err = test::stderr_of([&] { ended = end_running_engines(paths); });
    EXPECT_FALSE(ended);
    EXPECT_EQ(err, "launcher: cannot write the stop marker " + paths.stop.string() +
                       "; the engines may be started again\n");
    EXPECT_EQ(engine->wait(0), 1);
}

TEST(SupervisorHooks, SystemLeavesSleepAndChangedEmpty) {
    auto hooks = Supervisor::Hooks::system(Paths::at("/nowhere", ""));
    EXPECT_TRUE(hooks.spawn && hooks.game_running && hooks.start_game && hooks.stop_strays && hooks.seconds &&
                hooks.now);
    EXPECT_FALSE(hooks.sleep);
    EXPECT_FALSE(hooks.changed);
    const double a = hooks.seconds();
    EXPECT_GE(hooks.seconds(), a);
    EXPECT_NEAR(static_cast<double>(hooks.now()), static_cast<double>(std::time(nullptr)), 2.0);
}

}  // namespace
}  // namespace wexhollow::gui
