// The log collection Task and the bug report: collectors that misbehave on
// purpose, the shipped collector run for real, and the report posted to a
// loopback endpoint that records what it got.
#include <gtest/gtest.h>
#include <mbedtls/base64.h>

#include <csignal>

#include "gui/controller.hpp"
#include "gui/settings_file.hpp"
#include "gui/text.hpp"
#include "platform/child.hpp"
#include "platform/shell.hpp"
#include "report_endpoint.hpp"
#include "support/build_folders.h"
#include "support/controller_parts.hpp"
#include "support/file_with_folders.hpp"
#include "support/scoped_env.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file_with_folders;
using Json = nlohmann::json;
using namespace std::chrono_literals;

using test::ok_answer;

// Decodes Base64 text with mbedtls in two passes. The first call, given no buffer, only reports
// the decoded length; the second decodes into a string of that size. Any decode error gives "(not
// Base64)", which summary_of then fails to parse as JSON.
std::string unbase64(const std::string& text) {
    size_t length = 0;
    // Only the length is wanted from this call, so its return value is ignored. Given no buffer,
    // it is expected to fail and still report the size needed.
    mbedtls_base64_decode(nullptr, 0, &length, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    std::string out(length, '\0');
    if (mbedtls_base64_decode(reinterpret_cast<unsigned char*>(out.data()), out.size(), &length,
                              reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 0)
        return "(not Base64)";
    // Trims the string to the byte count that the second call reports as written.
    out.resize(length);
    return out;
}

// Each test writes its own collect-logs.sh into the fixture's root, so the Controller runs a
// script whose output and exit status the test chooses.
class Collect : public ::testing::Test, protected test::ControllerFixture {
protected:
    // The appended line feed ends the script's last command line.
    void collector(const std::string& body) { write_file_with_folders(paths.root / "collect-logs.sh", body + "\n"); }
    // Starts collectLogs, waits up to 10 s for the task to stop running, then returns the task
    // object. A timeout is recorded as a failure, but the object is still returned as it stands.
    Json collected(Controller& c) {
        EXPECT_EQ(c.call("collectLogs", Json::object()), ok_answer);
        EXPECT_TRUE(test::wait_until([&] { return c.state_json()["task"]["running"] == false; }, 10000ms));
        return c.state_json()["task"];
    }
};

// Only a line beginning "written: " in lower case, after any leading blanks, names the zip. The
// last such line wins, its trailing blanks are dropped, and the result names only the file's base
// name. Without such a line, the error is a fixed prefix plus the last printed line. So a failing
// script that prints nothing leaves the prefix with its trailing space.
TEST_F(Collect, WhatTheCollectorPrintsDecides) {
    struct Case {
        const char* name;
        std::string script;
        std::string error, result, path;
    };
    // The tail shared by each success result; the expected texts are built from it.
    const std::string saved = ". Send that file with a sentence or two about what you were doing.";
    // In the first case the second line has two blanks on each side, and the capitalised third
    // line is ignored, so /b/second.zip is the result. In the last case, read meets end of input
    // at once, so the script prints "got []" and ends instead of waiting.
    const Case cases[] = {
        {"the later written line wins", "echo 'written: /a/first.zip'\necho '  written: /b/second.zip  '\necho 'Written: /c/no.zip'",
         "", "Saved to your desktop as second.zip" + saved, "/b/second.zip"},
        {"a capital W does not count", "echo 'Written: /c/no.zip'", "The logs could not be collected. Written: /c/no.zip",
         "", ""},
        {"the last line is the reason", "echo one\necho 'it broke'\nexit 3", "The logs could not be collected. it broke",
         "", ""},
        {"nothing printed", "exit 1", "The logs could not be collected. ", "", ""},
        {"its own input is closed", "read x; echo \"got [$x]\"", "The logs could not be collected. got []", "", ""},
    };
    // A new Controller per case keeps one case's task state from carrying into the next.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        collector(k.script);
        Controller c(parts());
        const Json task = collected(c);
        EXPECT_EQ(task["kind"], "collect");
        EXPECT_EQ(task["title"], "Collecting logs");
        EXPECT_EQ(task["error"], k.error);
        EXPECT_EQ(task["result"], k.result);
        EXPECT_EQ(task["path"], k.path);
    }
    // With the script gone, collectLogs reports the missing collector instead of running anything.
    fs::remove(paths.root / "collect-logs.sh");
    Controller c(parts());
    EXPECT_EQ(collected(c)["error"],
              "The log collector (collect-logs.sh) is not in this installation. The logs themselves are in the logs "
              "folder.");
}

// The 0.3 s sleep keeps the collector alive while cancelTask and a second collectLogs arrive.
// Neither call fails, the first collection still reaches its written line, and the second starts
// nothing.
TEST_F(Collect, CancelChangesNothingAndAStopAfterTheWrittenLineStillCounts) {
    const fs::path zip = dir / "out" / "logs.zip";
    // The zip exists on disk before the collector names it.
    write_file_with_folders(zip, "PK");
    collector("sleep 0.3\necho 'written: " + zip.string() + "'");
    auto p = parts();
    // The shell opener is used, so the target reaches the fixture's opener and given_text can show
    // it.
    p.open = [](const std::string& target) { return platform::open_with_shell(target); };
    {
        Controller c(std::move(p));
        EXPECT_EQ(c.call("collectLogs", Json::object()), ok_answer);
        EXPECT_EQ(c.call("cancelTask", Json::object()), ok_answer);
        EXPECT_EQ(c.call("collectLogs", Json::object()), ok_answer);  // a second starts nothing
        ASSERT_TRUE(test::wait_until([&] { return c.state_json()["task"]["running"] == false; }, 10000ms));
        EXPECT_EQ(c.state_json()["task"]["result"],
                  "Saved to your desktop as logs.zip. Send that file with a sentence or two about what you were doing.");
        EXPECT_EQ(c.call("open", {{"what", "task"}}), ok_answer);
        // Opening the task shows the folder holding the zip, not the zip itself.
        EXPECT_EQ(opener.given_text(), (dir / "out").string() + "\n");
    }
    // The launcher closing ends the collector; its written line still counts.
    collector("echo 'written: " + zip.string() + "'\nsleep 30");
    // This collector prints its written line first and then sleeps for 30 s.
    Controller c(parts());
    EXPECT_EQ(c.call("collectLogs", Json::object()), ok_answer);
    // The pause gives the collector time to print its written line before the shutdown.
    std::this_thread::sleep_for(300ms);
    const auto started = std::chrono::steady_clock::now();
    // shutdown has to end the sleeping collector rather than wait out its 30 s; the 20 s bound
    // checks that it did.
    c.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    // The path printed before the stop is still taken as the result.
    EXPECT_EQ(c.state_json()["task"]["path"], zip.string());
}

// Runs the shipped collect-logs.sh directly through spawn_child, in three rounds. Round 0 is a
// plain collection onto the desktop under HOME. Round 1 runs in report mode with an output folder
// and a note. Round 2 uses a config with no root line, so the game is found only through Steam's
// library list.
TEST_F(Collect, TheShippedCollectorGathersTheLogsWithoutReadingItsInput) {
    const fs::path shipped = fs::path(build_bin_dir()) / "collect-logs.sh";
    ASSERT_TRUE(fs::exists(shipped));
    // The copy goes into the fixture's root, the place the Controller runs it from.
    fs::copy_file(shipped, paths.root / "collect-logs.sh");
    const fs::path game = dir / "game";
    write_file_with_folders(game / "kcd.log", "BRIDGE ready\n");
    // root names the game folder for rounds 0 and 1; round 2 overwrites this file.
    write_file_with_folders(paths.config, "root = " + game.string() + "\n");
    write_file_with_folders(paths.logs / "wexhollow.log", "launcher\n");
    write_file_with_folders(paths.logs / "fetch.log", "fetch\n");
    write_file_with_folders(dir / "note" / "report.txt", "note");
    const fs::path home = dir / "home";
    fs::create_directories(home);

    // Last, the game is found only through Steam's library list, in a folder with a blank.
    const fs::path library = dir / "Steam Library";
    // A second kcd.log with different text, so the unzipped content shows which game folder the
    // script used.
    write_file_with_folders(library / "steamapps/common/KingdomComeDeliverance2/kcd.log", "BRIDGE from steam\n");
    // The library list under HOME names only the folder with the blank in its name.
    write_file_with_folders(home / ".local/share/Steam/steamapps/libraryfolders.vdf",
               "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + library.string() + "\"\n\t}\n}\n");
    for (int round = 0; round < 3; ++round) {
        // Only round 1 runs in report mode.
        const bool report = round == 1;
        SCOPED_TRACE(round);
        if (round == 2) write_file_with_folders(paths.config, "mic = off\n");
        platform::Command command;
        command.program = "/bin/sh";
        command.args = {(paths.root / "collect-logs.sh").string()};
        command.folder = paths.root;
        // HOME and XDG_CONFIG_HOME point into the test folder, so the script's desktop and config
        // lookups stay inside it.
        command.env = {{"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / ".config").string()},
                       {"WEXHOLLOW_NO_PAUSE", "1"}};
        if (report) {
            // In report mode the zip goes to dir/work, and the note file is packed with it.
            command.env.emplace_back("WEXHOLLOW_LOGS_OUT", (dir / "work").string());
            command.env.emplace_back("WEXHOLLOW_REPORT_NOTE", (dir / "note" / "report.txt").string());
        }
        std::string error;
        auto child = platform::spawn_child(command, &error);
        ASSERT_TRUE(child) << error;
        // Its input stays open: a collector that read it would not end.
        const auto code = child->wait(30000);
        // Without an exit code the script did not end within the wait, and the round stops here.
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 0);
        const std::string out = child->take_output();
        const fs::path folder = report ? dir / "work" : home / "Desktop";
        // Every round prints the desktop line, including the report round whose zip goes
        // elsewhere.
        EXPECT_NE(out.find("desktop: " + (home / "Desktop").string() + "\n"), std::string::npos) << out;
        const size_t at = out.find("written: ");
        ASSERT_NE(at, std::string::npos) << out;
        // 9 is the length of "written: ". The substring runs from just after it to the next line
        // feed and is then trimmed, giving the zip's path.
        const fs::path zip = trim_in_place(out.substr(at + 9, out.find('\n', at) - at - 9));
        // The zip lands in dir/work in report mode and on HOME's Desktop otherwise.
        EXPECT_EQ(zip.parent_path(), folder);
        const std::string listing = test::run_program("/usr/bin/unzip", {"-l", zip.string()}).out;
        // Names are matched as substrings of the unzip -l listing, so a folder prefix inside the
        // archive still matches.
        for (const char* name : {"logs/wexhollow.log", "logs/fetch.log", "wexhollow.cfg", "kcd.log"})
            EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
        EXPECT_EQ(listing.find("report.txt") != std::string::npos, report) << listing;
        // The pattern picks kcd.log at whatever depth the archive stores it; its text shows which
        // game folder was read.
        const std::string unzipped = test::run_program("/usr/bin/unzip", {"-p", zip.string(), "*kcd.log"}).out;
        EXPECT_EQ(unzipped, round == 2 ? "BRIDGE from steam\n" : "BRIDGE ready\n");
        // Rounds 0 and 2 both write to the desktop, so each zip is deleted before the next round
        // looks for its own.
        fs::remove(zip);
    }
}

// The bug report with a collector that writes a zip of a chosen size.
class BugReport : public ::testing::Test, protected test::ControllerFixture {
protected:
    // Ignoring SIGPIPE for the whole suite turns a write to a closed connection into an error
    // return instead of a signal that ends the test process. This matters when the endpoint
    // answers before the upload body is all written.
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
    BugReport() {
        // VERSION.txt supplies the 1.2.0 carried by the summary and the note.
        write_file_with_folders(paths.root / "VERSION.txt", "1.2.0\n");
        // The collector copies the note it is handed into the records folder, then writes the
        // 14-byte text "PK zipped logs" as wexhollow-logs.zip into the given output folder.
        // truncate can extend that file with zero bytes to zip_size, and the written line always
        // comes last.
        const std::string r = stub.records().string();
        // Files in the records folder steer it: zip_size, desktop, pause.
        write_file_with_folders(paths.root / "collect-logs.sh",
                   "R='" + r + "'\n"
                   "cp \"$WEXHOLLOW_REPORT_NOTE\" \"$R/report.txt\"\n"
                   "[ -f \"$R/pause\" ] && sleep \"$(cat \"$R/pause\")\"\n"
                   "z=\"$WEXHOLLOW_LOGS_OUT/wexhollow-logs.zip\"\n"
                   "printf 'PK zipped logs' > \"$z\"\n"
                   "[ -f \"$R/zip_size\" ] && truncate -s \"$(cat \"$R/zip_size\")\" \"$z\"\n"
                   "[ -f \"$R/desktop\" ] && echo \"desktop: $(cat \"$R/desktop\")\"\n"
                   "echo \"written: $z\"\n");
    }
    // Uses the real upload_file, so the zip actually travels over HTTP to the loopback endpoint.
    Controller::Parts report_parts() {
        auto p = parts();
        p.upload = [](const std::string& url, const fs::path& file,
                      const std::vector<std::pair<std::string, std::string>>& headers,
                      const std::function<void(uint64_t, uint64_t)>& progress, const std::function<bool()>& cancel) {
            return upload_file(url, file, headers, progress, cancel);
        };
        return p;
    }
    // The 60 s wait leaves room for the 25 MiB upload in the size test.
    Json sent(Controller& c, const Json& form) {
        EXPECT_EQ(c.call("sendReport", form), ok_answer);
        EXPECT_TRUE(test::wait_until([&] { return c.state_json()["task"]["running"] == false; }, 60000ms));
        return c.state_json()["task"];
    }
    // The summary arrives as Base64 JSON in the X-Wexhollow-Report header. A missing header gives
    // a null Json, and text that is not valid JSON gives a discarded value, since parse is told
    // not to throw.
    static Json summary_of(const test::ReportEndpoint::Received& r) {
        auto it = r.headers.find("X-Wexhollow-Report");
        return it == r.headers.end() ? Json() : Json::parse(unbase64(it->second), nullptr, false);
    }
    // The working folder the collector is pointed at; tests check that it is gone once a report
    // ends.
    fs::path work() const { return dir / "temp" / "wexhollow-report"; }
    fs::path zip() const { return work() / "wexhollow-logs.zip"; }
};

TEST_F(BugReport, OnePostWithTheZipTheNoteAndTheSummary) {
    test::ReportEndpoint endpoint({{200, R"({"ref": "R2D2"})"}});
    test::ScopedEnv url("WEXHOLLOW_REPORT_URL", endpoint.url().c_str());
    Controller c(report_parts());
    // The name's line feed, the email's blanks and the description's line feed show how each field
    // is cleaned.
    const Json task = sent(c, {{"name", "Jan\nNovak"}, {"email", " jan@example.com "}, {"description", "a\nb"}});
    EXPECT_EQ(task["kind"], "report");
    EXPECT_EQ(task["title"], "Sending the report");
    EXPECT_EQ(task["error"], "");
    EXPECT_EQ(task["result"], "Sent, thank you. Reference R2D2.");
    // 14 is the byte length of "PK zipped logs", so progress ends with done equal to total.
    EXPECT_EQ(task["total"], 14);
    EXPECT_EQ(task["done"], 14);
    const auto got = endpoint.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].path, "/kcd2/report");
    EXPECT_EQ(got[0].headers.find("Content-Type")->second, "application/zip");
    EXPECT_EQ(got[0].headers.find("Content-Length")->second, "14");
    write_file_with_folders(dir / "expected.zip", "PK zipped logs");
    // The body's hash is checked against a file holding the same 14 bytes.
    EXPECT_EQ(got[0].sha256, sha256_of_file(dir / "expected.zip", {}, {}));
    // The name's line feed has become a space and the email is trimmed, while the description
    // keeps its line feed. dump lists keys in sorted order.
    EXPECT_EQ(summary_of(got[0]).dump(),
              R"({"description":"a\nb","email":"jan@example.com","name":"Jan Novak","version":"1.2.0"})");
    // The note uses CRLF between its own lines but leaves the description's line feed as it was
    // sent.
    EXPECT_EQ(stub.get("report.txt"),
              "Wexhollow bug report\r\nversion: 1.2.0\r\nname: Jan Novak\r\nemail: jan@example.com\r\n\r\na\nb\r\n");
    EXPECT_FALSE(fs::exists(work()));
    EXPECT_NE(read_file(paths.logs / "fetch.log").find("  bug report sent, reference R2D2\n"), std::string::npos);
    // A sent report stores the cleaned name and email in the settings file and in the page state.
    const Settings saved = load_settings(paths.config);
    EXPECT_EQ(saved.report_name, "Jan Novak");
    EXPECT_EQ(saved.report_email, "jan@example.com");
    EXPECT_EQ(c.state_json()["report"]["name"], "Jan Novak");
}

// Any 2xx status counts as sent. A ref with a hyphen, or one of 17 characters, is not shown,
// leaving the plain thanks. A failed status keeps the zip, sets the task's path to it, and logs
// the HTTP status with the server's message when there is one.
TEST_F(BugReport, TheServersAnswers) {
    struct Case {
        const char* name;
        test::ReportEndpoint::Answer answer;
        std::string error, result, log;
        bool zip_kept;
    };
    const Case cases[] = {
        {"not JSON", {200, "thanks", "text/plain"}, "", "Sent, thank you.", "bug report sent\n", false},
        {"a ref with a hyphen", {201, R"({"ref": "A-1"})"}, "", "Sent, thank you.", "bug report sent\n", false},
        {"a ref of 17", {200, R"({"ref": "ABCDEFGHIJKLMNOPQ"})"}, "", "Sent, thank you.", "bug report sent\n", false},
        {"500 without a body", {500, ""}, "", "", "bug report not sent: HTTP 500\n", true},
        {"413 with a message", {413, R"({"message": "Too big\nfor us."})"}, "", "",
         "bug report not sent: HTTP 413 (Too big for us.)\n", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        test::ReportEndpoint endpoint({k.answer});
        test::ScopedEnv url("WEXHOLLOW_REPORT_URL", endpoint.url().c_str());
        // Each case starts without fetch.log, so the log's last line is this case's.
        fs::remove(paths.logs / "fetch.log");
        Controller c(report_parts());
        const Json task = sent(c, Json::object());
        EXPECT_EQ(task["result"], k.result);
        // Both failure texts end by saying where the zip was kept.
        const std::string where = "The logs are saved as " + zip().string() + ".";
        // On a 500 the error suggests trying later. On a 413 it quotes the server's message, with
        // the message's line feed turned into a space, and offers no retry.
        if (k.answer.status == 500)
            EXPECT_EQ(task["error"], "The report could not be sent (HTTP 500). " + where + " Try again later, or send that file.");
        else if (k.answer.status == 413)
            EXPECT_EQ(task["error"], "The report was not taken. Too big for us. " + where);
        else
            EXPECT_EQ(task["error"], "");
        // The zip survives only a failed send.
        EXPECT_EQ(fs::exists(zip()), k.zip_kept);
        EXPECT_EQ(task["path"], k.zip_kept ? zip().string() : "");
        const std::string log = read_file(paths.logs / "fetch.log");
        EXPECT_TRUE(log.ends_with("  " + k.log)) << log;
    }
}

// 26214400 bytes is 25 × 1024 × 1024 and is still sent. One byte more is refused before any
// request, so the endpoint's count stays at one.
TEST_F(BugReport, SizesAddressesAndTheDesktop) {
    test::ReportEndpoint endpoint({{200, "{}"}});
    {
        test::ScopedEnv url("WEXHOLLOW_REPORT_URL", endpoint.url().c_str());
        // The collector's truncate extends the 14-byte zip with zero bytes to this size.
        stub.set("zip_size", "26214400");
        Controller c(report_parts());
        EXPECT_EQ(sent(c, Json::object())["result"], "Sent, thank you.");
        ASSERT_EQ(endpoint.received().size(), 1u);
        EXPECT_EQ(endpoint.received()[0].bytes, 26214400u);
        stub.set("zip_size", "26214401");
        const Json task = sent(c, Json::object());
        // The refusal states the size as 25 MB, though the file is one byte over.
        EXPECT_EQ(task["error"], "The logs are too big to send as a report: 25 MB, and the most is 25. The logs are "
                                 "saved as " + zip().string() + ". Send that file instead.");
        EXPECT_EQ(endpoint.received().size(), 1u);
        // Later blocks get the 14-byte zip again.
        fs::remove(stub.records() / "zip_size");
    }
    {
        // An ftp address fails before any connection, and the error names the address.
        test::ScopedEnv url("WEXHOLLOW_REPORT_URL", "ftp://reports.example.com/x");
        const fs::path desktop = dir / "Desktop";
        fs::create_directories(desktop);
        // The collector now prints this folder as the desktop. After the failed send the zip is
        // found there, the error names it by file name only, and the working folder is gone.
        stub.set("desktop", desktop.string());
        Controller c(report_parts());
        const Json task = sent(c, Json::object());
        EXPECT_EQ(task["error"], "The report could not be sent (not an http(s) address: ftp://reports.example.com/x). "
                                 "The logs are saved on your desktop as wexhollow-logs.zip. Try again later, or send "
                                 "that file.");
        EXPECT_EQ(task["path"], (desktop / "wexhollow-logs.zip").string());
        EXPECT_TRUE(fs::exists(desktop / "wexhollow-logs.zip"));
        EXPECT_FALSE(fs::exists(work()));
    }
}

// Three blocks cover a stop during collection, a refusal while another task runs, and fields
// longer than the summary keeps.
TEST_F(BugReport, AStopABusyLauncherAndLongFields) {
    test::ReportEndpoint endpoint({{200, "{}"}});
    test::ScopedEnv url("WEXHOLLOW_REPORT_URL", endpoint.url().c_str());
    {
        // The collector sleeps 2 s, so the cancel 300 ms later arrives during collection.
        stub.set("pause", "2");
        Controller c(report_parts());
        EXPECT_EQ(c.call("sendReport", Json::object()), ok_answer);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(c.call("cancelTask", Json::object()), ok_answer);
        ASSERT_TRUE(test::wait_until([&] { return c.state_json()["task"]["running"] == false; }, 10000ms));
        // Stopping before the upload sends nothing and removes the working folder.
        EXPECT_EQ(c.state_json()["task"]["result"], "Stopped. Nothing was sent.");
        EXPECT_FALSE(fs::exists(work()));
        EXPECT_TRUE(endpoint.received().empty());
        // Later blocks run without the pause.
        fs::remove(stub.records() / "pause");
    }
    {
        write_file_with_folders(paths.config, "report_name = Old\n");
        Controller c(report_parts());
        // begin_task keeps the controller busy with an update task, so sendReport is refused.
        ASSERT_TRUE(c.begin_task("update", "Updating Wexhollow"));
        EXPECT_EQ(c.call("sendReport", {{"name", "New"}}),
                  Json({{"error", "Wexhollow is in the middle of something else. Send the report when that has "
                                  "finished."},
                        {"ok", false}}));
        // The refused call leaves the stored name unchanged, in both the page state and the
        // settings file.
        EXPECT_EQ(c.state_json()["report"]["name"], "Old");
        EXPECT_EQ(load_settings(paths.config).report_name, "Old");
    }
    {
        std::string accented, description;
        // 250 two-byte sequences make 500 bytes; the description's 4100 make 8200.
        for (int k = 0; k < 250; ++k) accented += "\xC3\xA9";
        for (int k = 0; k < 4100; ++k) description += "\xC5\xBE";  // ž
        Controller c(report_parts());
        EXPECT_EQ(sent(c, {{"name", accented}, {"description", description}})["result"], "Sent, thank you.");
        // The endpoint has received nothing before this: the stopped report sent nothing, and the
        // refused one never started.
        ASSERT_EQ(endpoint.received().size(), 1u);
        const Json summary = summary_of(endpoint.received()[0]);
        // The summary keeps the first 400 bytes of the name and 8000 of the description. Both
        // limits are even, so each cut falls between two-byte sequences.
        EXPECT_EQ(summary["name"], accented.substr(0, 400));
        EXPECT_EQ(summary["description"], description.substr(0, 8000));
    }
}

}  // namespace
}  // namespace wexhollow::gui
