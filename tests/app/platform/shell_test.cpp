// Programs handed over to run on their own, the desktop's opener, the
// uninstaller lookup and the system texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/child.hpp"
#include "platform/shell.hpp"
#include "platform/system_text.hpp"
#include "support/child_scripts.hpp"
#include "support/fake_xdg_open.hpp"
#include "support/planted_file.hpp"

namespace wexhollow::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::TempDir;
using test::write_file;
using test::write_script;

// Rereads the file until it ends with the "end" line, for up to 3 s, and returns whatever it last
// read, even if partial, so the caller's assertion shows it.
std::string wait_for_text(const fs::path& path) {
    std::string text;
    test::wait_until([&] {
        text = read_file(path);
        return text.ends_with("end\n");
    }, 3000ms);
    return text;
}

TEST(StartDetached, PassesArgumentsAndFolderButNotTheEnvironmentEntries) {
    TempDir dir;
    fs::create_directories(dir / "work dir");
    const auto out = dir / "out";
    Command c;
    // The script writes each argument on its own line, then the working folder, the variable or
    // "unset", its parent pid, and a closing "end" line, all into out.
    c.program = write_script(dir / "installer", "{ printf '%s\\n' \"$@\"; pwd; echo \"${WX_DETACHED:-unset}\"; "
                                                "echo \"$PPID\"; echo end; } > '" + out.string() + "'");
    // An argument with a space and an empty one check that each arrives intact and in place.
    c.args = {"/VERYSILENT", "a b", ""};
    c.folder = dir / "work dir";
    c.env = {{"WX_DETACHED", "set"}};
    std::string error;
    ASSERT_TRUE(start_detached(c, &error)) << error;
    std::string text = wait_for_text(out);
    const std::string expected_start = "/VERYSILENT\na b\n\n" + (dir / "work dir").string() + "\nunset\n";
    ASSERT_TRUE(text.starts_with(expected_start)) << text;
    // Nobody's child: not the launcher's.
    long parent = std::stol(text.substr(expected_start.size()));
    // The program's parent pid must differ from this test's pid.
    EXPECT_NE(parent, static_cast<long>(::getpid()));
}

TEST(StartDetached, AMissingProgramGivesTheReason) {
    TempDir dir;
    Command c;
    c.program = dir / "nosuch";
    std::string error;
    EXPECT_FALSE(start_detached(c, &error));
    // The message names the program by its file name only.
    EXPECT_EQ(error, "could not start nosuch: No such file or directory");
}

TEST(OpenWithShell, GivesWhetherTheOpenerTookIt) {
    test::FakeXdgOpen opener;
    TempDir dir_;
    fs::create_directories(dir_ / "a folder");
    // The fake opener records what it is given. open_with_shell is true for an existing folder and
    // false for a missing one.
    EXPECT_TRUE(open_with_shell((dir_ / "a folder").string()));
    EXPECT_EQ(opener.given_text(), (dir_ / "a folder").string() + "\n");
    EXPECT_FALSE(open_with_shell((dir_ / "no such folder").string()));
    ::setenv("PATH", (dir_ / "empty").string().c_str(), 1);
    EXPECT_FALSE(open_with_shell((dir_ / "a folder").string()));
}

// While xdg-open still runs, its watcher holds none of the launcher's
// descriptors: a child's input pipe closed by the launcher reaches the child
// as end of input.
TEST(OpenWithShell, TheWatcherHoldsNoPipeOfTheLauncher) {
    test::FakeXdgOpen opener;
    // Busy until the test is done with it (30 s at the most): it holds the
    // test program's output open, and ctest waits for that.
    const auto done = opener.folder() / "done";
    // Replaces the fake with a script that loops until the done file appears, the opener folder is
    // gone, or 300 rounds of 0.1 s have passed.
    write_script(opener.folder() / "bin" / "xdg-open", "i=0; while [ ! -e '" + done.string() + "' ] && [ -d '" +
                                                           opener.folder().string() +
                                                           "' ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done");
    Command c;
    // cat ends only at end of input. If the watcher still held the write end of cat's input pipe,
    // closing it here would not end cat, and the wait would time out.
    c.program = "/bin/cat";
    std::string error;
    auto child = spawn_child(c, &error);
    ASSERT_TRUE(child) << error;
    EXPECT_TRUE(open_with_shell("anything"));  // still opening after its wait
    child->close_input();
    EXPECT_EQ(child->wait(10000), 0) << "the child never saw the end of its input";
    // Creating the done file lets the looping fake opener end.
    write_file(done, "");
}

TEST(FindUninstaller, PrefersTheEntryThenTheGreatestCompletePair) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string entry;  // "<root>" stands for the folder; empty: no entry file
        std::string found;
    };
    // An entry file counts only when it names an existing file in this folder, quoted or not, with
    // a CRLF allowed. Otherwise the greatest three-digit unins number that has both .exe and .dat
    // wins, with letter case ignored.
    const Case cases[] = {
        {"nothing", {}, "", ""},
        {"entry in this folder, quoted", {"setup-uninstall", "unins000.exe", "unins000.dat"},
         "\"<root>/setup-uninstall\"\r\n", "setup-uninstall"},
        {"entry into another folder is ignored", {"unins000.exe", "unins000.dat"}, "\"/usr/bin/env\"", "unins000.exe"},
        {"entry to a missing file", {"unins000.exe", "unins000.dat"}, "<root>/gone", "unins000.exe"},
        {"greatest pair", {"unins000.exe", "unins000.dat", "unins001.exe", "unins001.dat"}, "", "unins001.exe"},
        {"without its data file", {"unins000.exe", "unins000.dat", "unins002.exe"}, "", "unins000.exe"},
        {"letter case", {"UNINS003.EXE", "UNINS003.dat", "unins001.exe", "unins001.dat"}, "", "UNINS003.EXE"},
        {"names that never count", {"uninsABC.exe", "uninsABC.dat", "unins0000.exe", "unins0000.dat"}, "", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& f : c.files) write_file(dir / f, "x");
        std::string entry = c.entry;
        // Only the first "<root>" is replaced with the real folder.
        if (auto at = entry.find("<root>"); at != std::string::npos) entry.replace(at, 6, dir.path().string());
        if (!entry.empty()) write_file(dir / uninstall_entry_name, entry);
        fs::path found = find_uninstaller(dir.path());
        EXPECT_EQ(found, c.found.empty() ? fs::path() : dir / c.found) << c.name;
    }
}

TEST(FindUninstaller, AnEntryThatIsNoRegularFileIsNeverWaitedOn) {
    for (const auto& [entry, reason] : test::planted_cases()) {
        SCOPED_TRACE(test::planted_name(entry));
        TempDir dir;
        for (const char* f : {"setup-uninstall", "unins000.exe", "unins000.dat"}) write_file(dir / f, "x");
        test::plant_file(dir / uninstall_entry_name, entry, (dir / "setup-uninstall").string());
        fs::path found;
        EXPECT_FALSE(
            test::read_waited_on_fifo(dir / uninstall_entry_name, [&] { found = find_uninstaller(dir.path()); }));
        // When the plant's reason is empty, the entry still leads to setup-uninstall. Otherwise
        // the lookup falls back to the unins pair.
        EXPECT_EQ(found, dir / (reason.empty() ? "setup-uninstall" : "unins000.exe"));
    }
}

TEST(SystemText, ErrorTextsAndTheProgramPath) {
    errno = ENOENT;
    // with_last_error appends the text for errno, while with_error_code for a code with no text
    // falls back to "error N".
    EXPECT_EQ(with_last_error("could not open x"), "could not open x: No such file or directory");
    EXPECT_EQ(with_error_code("could not open x", 9999), "could not open x: error 9999");
    fs::path self = module_path();
    EXPECT_TRUE(self.is_absolute());
    // module_path gives the absolute path of the running test program itself.
    EXPECT_EQ(self.filename(), "platform_tests");
    EXPECT_TRUE(fs::exists(self));
}

}  // namespace
}  // namespace wexhollow::platform
