// Finding processes: engines by their program file, the game by its name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/child.hpp"
#include "platform/processes.hpp"
#include "support/child_scripts.hpp"

namespace wexhollow::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::unique_ptr<Child> start(const fs::path& program, std::vector<std::string> args) {
    Command c;
    c.program = program;
    c.args = std::move(args);
    std::string error;
    auto child = spawn_child(c, &error);
    EXPECT_TRUE(child) << error;
    return child;
}

fs::path copy_of_sleep(const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file("/bin/sleep", to);
    return to;
}

TEST(ProcessesWithImage, FindsTheEngineOfThisInstallationOnly) {
    TempDir dir;
    auto engine = copy_of_sleep(dir / "root" / "wexhollow_app");
    auto other = copy_of_sleep(dir / "other" / "wexhollow_app");
    fs::create_directories(dir / "root" / "sub");
    auto ours = start(engine, {"30"});
    auto theirs = start(other, {"30"});
    ASSERT_TRUE(ours && theirs);
    test::wait_until([&] { return processes_with_image(engine).size() == 1; }, std::chrono::milliseconds(2000));

    auto found = processes_with_image(engine);
    ASSERT_EQ(found.size(), 1u);
    // Spelled another way, the same file.
    EXPECT_EQ(processes_with_image(dir / "root" / "sub" / ".." / "wexhollow_app"), found);
    EXPECT_EQ(processes_with_image(other).size(), 1u);
    EXPECT_NE(processes_with_image(other), found);

    // One that has just ended (a zombie not yet reaped) is not found.
    ours->kill();
    EXPECT_TRUE(processes_with_image(engine).empty());
    EXPECT_EQ(processes_with_image(other).size(), 1u);
}

TEST(EndProcess, EndsARunningProcessAndRefusesAMissingOne) {
    TempDir dir;
    auto engine = copy_of_sleep(dir / "wexhollow_app");
    auto child = start(engine, {"30"});
    ASSERT_TRUE(child);
    test::wait_until([&] { return !processes_with_image(engine).empty(); }, std::chrono::milliseconds(2000));
    auto found = processes_with_image(engine);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(end_process(found[0]));
    EXPECT_FALSE(test::pid_alive(found[0]));
    EXPECT_EQ(child->wait(1000), 1);
    EXPECT_FALSE(end_process(0x3FFFFFFF));
}

TEST(ProcessRunning, FindsAProgramByNameInAnyLetterCase) {
    TempDir dir;
    // Unique names, since other tests may run at the same time.
    const std::string own = "Wx" + std::to_string(::getpid()) + ".exe";
    const std::string proton = "Px" + std::to_string(::getpid()) + ".exe";
    auto named = start(copy_of_sleep(dir / own), {"30"});
    // Under Proton the process is the Wine loader and the game's name shows
    // only in its command line, as a Windows path.
    auto loader = start("/bin/bash", {"-c", "exec -a 'C:\\Games\\KCD2\\Bin\\Win64\\" + proton + "' sleep 30"});
    ASSERT_TRUE(named && loader);
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    EXPECT_TRUE(test::wait_until([&] { return process_running(lower(own)); }, std::chrono::milliseconds(2000)));
    EXPECT_TRUE(test::wait_until([&] { return process_running(lower(proton)); }, std::chrono::milliseconds(2000)));
    EXPECT_FALSE(process_running("Nx" + std::to_string(::getpid()) + ".exe"));
    named->kill();
    loader->kill();
    EXPECT_FALSE(process_running(own));
    EXPECT_FALSE(process_running(proton));
}

}  // namespace
}  // namespace wexhollow::platform
