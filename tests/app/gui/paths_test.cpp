// The installation's paths and where the launcher finds them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/paths.hpp"
#include "platform/system_text.hpp"
#include "support/process.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Paths::at derives every path from the root. A non-empty second argument moves only the engine
// program: app goes under /opt/bin while logs stays under /opt/wx.
TEST(Paths, AtJoinsEveryFileUnderTheRoot) {
    Paths p = Paths::at("/opt/wx", "");
    EXPECT_EQ(p.root, "/opt/wx");
    EXPECT_EQ(p.app, "/opt/wx/wexhollow_app");
    EXPECT_EQ(p.config, "/opt/wx/wexhollow.cfg");
    EXPECT_EQ(p.logs, "/opt/wx/logs");
    EXPECT_EQ(p.app_log, "/opt/wx/logs/wexhollow_app.log");
    EXPECT_EQ(p.launcher_log, "/opt/wx/logs/wexhollow.log");
    EXPECT_EQ(p.status, "/opt/wx/logs/status.json");
    EXPECT_EQ(p.stop, "/opt/wx/logs/stop");
    EXPECT_EQ(Paths::at("/opt/wx", "/opt/bin").app, "/opt/bin/wexhollow_app");
    EXPECT_EQ(Paths::at("/opt/wx", "/opt/bin").logs, "/opt/wx/logs");
}

// Saves WEXHOLLOW_HOME before each test and restores or unsets it afterwards, because the tests
// change the process environment.
class PathsSystem : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* home = std::getenv("WEXHOLLOW_HOME")) saved_ = home;
    }
    void TearDown() override {
        if (saved_) ::setenv("WEXHOLLOW_HOME", saved_->c_str(), 1);
        else ::unsetenv("WEXHOLLOW_HOME");
    }
    // Empty when the variable was unset; TearDown then unsets it again.
    std::optional<std::string> saved_;
};

TEST_F(PathsSystem, RootFromTheEnvironmentOrTheLaunchersFolder) {
    // The expected fallback root is the folder of the running test program, as module_path reports
    // it.
    const fs::path launcher_folder = platform::module_path().parent_path();
    // Whether the build placed an engine beside the test program decides which engine
    // Paths::system picks below.
    const bool engine_beside = fs::exists(launcher_folder / "wexhollow_app");
    TempDir dir;

    ::setenv("WEXHOLLOW_HOME", dir.path().c_str(), 1);
    Paths p = Paths::system();
    EXPECT_EQ(p.root, dir.path());
    EXPECT_EQ(p.logs, dir / "logs");
    // Without an engine in the root, the one beside the launcher is taken.
    EXPECT_EQ(p.app, (engine_beside ? launcher_folder : dir.path()) / "wexhollow_app");

    // Once an engine file exists in the root, it is chosen over the one beside the launcher.
    test::write_file(dir / "wexhollow_app", "");
    EXPECT_EQ(Paths::system().app, dir / "wexhollow_app");

    // Set to an empty value counts as unset.
    ::setenv("WEXHOLLOW_HOME", "", 1);
    EXPECT_EQ(Paths::system().root, launcher_folder);
    ::unsetenv("WEXHOLLOW_HOME");
    EXPECT_EQ(Paths::system().root, launcher_folder);
}

}  // namespace
}  // namespace wexhollow::gui
