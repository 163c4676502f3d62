// Child processes on small shell scripts: exit codes, the pipes, the output
// bound, and that nothing the child started outlives its end.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "platform/child.hpp"
#include "support/child_scripts.hpp"

namespace wexhollow::platform {
namespace {

using namespace std::chrono_literals;
using test::pid_alive;
using test::TempDir;
using test::wait_for_number;
using test::write_script;

// Writes the body into child.sh inside dir and returns a Command for it with the given arguments,
// leaving the folder and environment at their defaults.
Command script(const TempDir& dir, const std::string& body, std::vector<std::string> args = {}) {
    Command c;
    c.program = write_script(dir / "child.sh", body);
    c.args = std::move(args);
    return c;
}

// Reports the spawn error text through EXPECT but still returns the null pointer, so each caller's
// ASSERT_TRUE stops the test.
std::unique_ptr<Child> spawn(const Command& c) {
    std::string error;
    auto child = spawn_child(c, &error);
    EXPECT_TRUE(child) << error;
    return child;
}

TEST(Child, ExitCodesAsTheLauncherReadsThem) {
    struct Case {
        const char* body;
        int32_t code;
    };
    // Each signal is sent by the shell to itself. The sleep after it is never reached unless the
    // signal failed to end the shell, in which case the exit code would not match.
    const Case cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -INT $$; sleep 5", -1073741510},  // 0xC000013A, as after Ctrl+C
        {"kill -KILL $$; sleep 5", 1},            // the code of a killed child
        {"kill -TERM $$; sleep 5", 128 + SIGTERM},
        {"kill -HUP $$; sleep 5", 128 + SIGHUP},
    };
    // A signal the launcher ignores is not ignored by its children.
    auto old_int = ::signal(SIGINT, SIG_IGN);
    // Each case gets a fresh folder, so every script is written to a new child.sh.
    for (const auto& c : cases) {
        TempDir dir;
        auto child = spawn(script(dir, c.body));
        ASSERT_TRUE(child);
        EXPECT_EQ(child->wait(5000), c.code) << c.body;
        // With a zero timeout, a child that has already ended returns the stored code without
        // blocking.
        EXPECT_EQ(child->wait(0), c.code) << "a second wait gives the same code";
    }
    ::signal(SIGINT, old_int);
}

TEST(Child, WritesLinesAndClosesInput) {
    TempDir dir;
    // The script reads two lines, then cat echoes everything else until end of input, so it can
    // only finish after close_input. Each write adds a newline, which is why the output reads "got
    // one/two".
    auto child = spawn(script(dir, "read a; read b; echo \"got $a/$b\"; cat; echo end"));
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->write("one"));
    EXPECT_TRUE(child->write("two"));
    child->close_input();
    // Once the input is closed, any further write fails.
    EXPECT_FALSE(child->write("three"));
    EXPECT_EQ(child->wait(5000), 0);
    EXPECT_EQ(child->take_output(), "got one/two\nend\n");
    // take_output hands over what has collected and empties it, so a second call gives "".
    EXPECT_EQ(child->take_output(), "");
}

TEST(Child, WritingToAChildThatEndedFailsQuietly) {
    TempDir dir;
    auto child = spawn(script(dir, "exit 0"));
    ASSERT_TRUE(child);
    ASSERT_EQ(child->wait(5000), 0);
    // Without care the write would raise SIGPIPE and end this process.
    EXPECT_FALSE(child->write("anyone there"));
}

TEST(Child, KillEndsTheChildWithCodeOne) {
    TempDir dir;
    // exec keeps the shell's pid, so the number written is the pid of the sleep that kill must
    // end.
    auto child = spawn(script(dir, "echo $$ > \"$1\"; exec sleep 30", {(dir / "pid").string()}));
    ASSERT_TRUE(child);
    long pid = wait_for_number(dir / "pid");
    ASSERT_GT(pid, 0);
    // A wait that times out while the child is still running gives nullopt, not a code.
    EXPECT_EQ(child->wait(50), std::nullopt);
    child->kill();
    EXPECT_FALSE(pid_alive(pid));
    // A killed child reads back as 1, the same as the KILL case above.
    EXPECT_EQ(child->wait(0), 1);
}

TEST(Child, DestroyingARunningChildEndsEverythingItStarted) {
    TempDir dir;
    // The script starts sleep in the background, records its pid and its own pid, then waits.
    // Destroying the Child must end the background sleep as well, not only the shell.
    auto child = spawn(script(dir, "sleep 30 & echo $! > \"$1\"; echo $$ > \"$2\"; wait",
                              {(dir / "grandchild").string(), (dir / "pid").string()}));
    ASSERT_TRUE(child);
    long grandchild = wait_for_number(dir / "grandchild");
    long pid = wait_for_number(dir / "pid");
    ASSERT_GT(grandchild, 0);
    ASSERT_GT(pid, 0);
    child.reset();
    EXPECT_FALSE(pid_alive(pid));
    EXPECT_FALSE(pid_alive(grandchild));
}

TEST(Child, OutputThatNobodyTakesKeepsItsNewestBytes) {
    TempDir dir;
    // About 1.3 MB of numbered lines.
    auto child = spawn(script(dir, "seq 1 200000"));
    ASSERT_TRUE(child);
    ASSERT_EQ(child->wait(5000), 0);
    std::string out = child->take_output();
    // The bounds are 0x40000 (262144) and 0x80000 (524288) bytes, well below the roughly 1.3 MB
    // written. The tail check shows it is the oldest bytes that were dropped.
    EXPECT_GE(out.size(), 0x40000u);
    EXPECT_LE(out.size(), 0x80000u);
    EXPECT_TRUE(out.ends_with("\n199999\n200000\n"));
}

// The launcher killed outright: the parent-death signal ends its child.
TEST(Child, EndsWhenTheLauncherIsKilled) {
    TempDir dir;
    Command c = script(dir, "echo $$ > \"$1\"; exec sleep 30", {(dir / "pid").string()});
    // The forked copy stands in for the launcher: it spawns the child and pauses for ever. SIGKILL
    // gives it no chance to end the child itself.
    pid_t launcher = fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
        auto child = spawn_child(c, nullptr);
        // _exit keeps the forked copy from returning into the test framework.
        if (!child) _exit(1);
        for (;;) pause();
    }
    long pid = wait_for_number(dir / "pid");
    ::kill(launcher, SIGKILL);
    ::waitpid(launcher, nullptr, 0);
    ASSERT_GT(pid, 0);
    // Waits up to 3 s for the orphaned sleep to go.
    EXPECT_TRUE(test::wait_until([&] { return !pid_alive(pid); }, 3000ms));
}

TEST(RunCommand, StartFailuresNameTheProgramAndTheReason) {
    TempDir dir;
    test::write_file(dir / "plain", "not a program");
    struct Case {
        std::string program;
        std::string folder;
        std::string error;
    };
    // Covers a missing program, a file without execute permission and a missing working folder.
    // Each message names the program by its file name alone, not its full path.
    const Case cases[] = {
        {"nosuch", "", "could not start nosuch: No such file or directory"},
        {"plain", "", "could not start plain: Permission denied"},
        {"child.sh", "no-such-folder", "could not start child.sh: No such file or directory"},
    };
    write_script(dir / "child.sh", "exit 0");
    for (const auto& c : cases) {
        Command command;
        command.program = dir / c.program;
        if (!c.folder.empty()) command.folder = dir / c.folder;
        Ran ran = run_command(command, 5000, {});
        EXPECT_FALSE(ran.started) << c.program;
        EXPECT_FALSE(ran.finished);
        // A run that never started reports -1 as its exit code.
        EXPECT_EQ(ran.exit, -1);
        EXPECT_EQ(ran.error, c.error);
    }
}

TEST(RunCommand, MergesBothStreamsInOrderAndClosesInput) {
    TempDir dir;
    // cat would wait for ever if standard input stayed open.
    Command c = script(dir, "echo out1; echo err1 >&2; cat; echo out2; echo err2 >&2; exit 4");
    c.folder = dir.path();
    Ran ran = run_command(c, 5000, {});
    EXPECT_TRUE(ran.started);
    EXPECT_TRUE(ran.finished);
    EXPECT_EQ(ran.exit, 4);
    EXPECT_EQ(ran.error, "");
    // Standard output and standard error land in one string, in the order they were written.
    EXPECT_EQ(ran.output, "out1\nerr1\nout2\nerr2\n");
}

TEST(RunCommand, TimeOutLeavesNothingRunning) {
    TempDir dir;
    Command c = script(dir, "echo started; sleep 30 & echo $! > \"$1\"; echo $$ > \"$2\"; wait",
                       {(dir / "grandchild").string(), (dir / "pid").string()});
    // The timeout is 600 ms, against a 30-second sleep.
    Ran ran = run_command(c, 600, {});
    EXPECT_TRUE(ran.started);
    EXPECT_FALSE(ran.finished);
    EXPECT_EQ(ran.exit, -1);
    EXPECT_EQ(ran.error, "it did not finish in time");
    EXPECT_EQ(ran.output, "started\n");
    // The pid files are read without waiting, since the script writes them at once and the run
    // already lasted 600 ms.
    long grandchild = std::stol(test::read_file(dir / "grandchild"));
    long pid = std::stol(test::read_file(dir / "pid"));
    EXPECT_FALSE(pid_alive(pid));
    EXPECT_FALSE(pid_alive(grandchild));
}

TEST(RunCommand, CancelStopsTheRun) {
    TempDir dir;
    const auto start = std::chrono::steady_clock::now();
    // The cancel callback turns true after 200 ms, long before the 60-second timeout, so the
    // result is "stopped" rather than a timeout.
    Ran ran = run_command(script(dir, "exec sleep 30"), 60000,
                          [&] { return std::chrono::steady_clock::now() - start > 200ms; });
    EXPECT_TRUE(ran.started);
    EXPECT_FALSE(ran.finished);
    EXPECT_EQ(ran.exit, -1);
    EXPECT_EQ(ran.error, "stopped");
}

TEST(RunCommand, OutputStaysBoundedForAChildThatWritesWithoutEnd) {
    TempDir dir;
    Ran ran = run_command(script(dir, "exec yes 0123456789abcdef"), 700, {});
    EXPECT_EQ(ran.error, "it did not finish in time");
    EXPECT_GT(ran.output.size(), 0u);
    EXPECT_LE(ran.output.size(), 0x80000u);
    // Only characters of the repeated line appear, so bounding the output never splices in foreign
    // bytes.
    EXPECT_EQ(ran.output.find_first_not_of("0123456789abcdef\n"), std::string::npos);
}

}  // namespace
}  // namespace wexhollow::platform
