// The update check and the update's apply over a real HTTPS host: the
// published manifest, the installer downloaded, checked, and only then
// started with its switches, and every way the apply ends.
#include <gtest/gtest.h>

#include <mutex>

#include "gui/controller.hpp"
#include "maintenance_fixture.hpp"
#include "support/child_scripts.hpp"
#include "support/file_with_folders.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file_with_folders;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// The exact text the task reports whenever the published setup entry is refused. Every refused
// case in PublishedInstallersThatCannotBeRun compares against it word for word.
const std::string no_installer =
    "The published version does not come with an installer this can run. Download it from the Wexhollow page "
    "instead.";

// The root claims version 1.2.0, and the default installer is a shell script that writes each
// argument it receives to installer-args, so a test sees whether it ran and with what. The paths,
// host, dir, stub and controller parts come from MaintenanceFixture.
class Updates : public ::testing::Test, protected test::MaintenanceFixture {
protected:
    Updates() {
        write_file_with_folders(paths.root / "VERSION.txt", "1.2.0\n");
        // installer-args starts empty, and installer_runs and the reinstall test rely on that
        // emptiness to mean the installer never ran.
        write_file_with_folders(dir / "installer-args", "");
        // The installer records its arguments, one a line.
        installer = "#!/bin/sh\n" + test::record_arguments((dir / "installer-args").string());
    }
    // The local manifest is rewritten on each call so that latest names the host's manifest.json.
    // The host then serves a manifest carrying the given version and setup entry.
    void publish(const std::string& version, Json setup) {
        write_file_with_folders(paths.root / "manifest.json",
                   Json({{"version", "1.2.0"}, {"latest", host.url("/manifest.json")}, {"files", Json::array()}}).dump());
        host.serve("/manifest.json",
                   Json({{"version", version}, {"setup", std::move(setup)}, {"files", Json::array()}}).dump());
    }
    // Serves the bytes at "/" + name and returns the entry that describes them (size, SHA-256,
    // address). The entry matches what is served unless a test replaces the bytes afterwards, as
    // OtherBytesAreNeverRun does. An empty body means the recording script.
    Json setup_entry(const std::string& name = "setup-1.3.0.run", const std::string& body = "") {
        const std::string bytes = body.empty() ? installer : body;
        host.serve("/" + name, bytes);
        return {{"bytes", bytes.size()}, {"sha256", sha_of(bytes)}, {"url", host.url("/" + name)}};
    }
    // Gives the worker up to 10 s to leave "checking", then returns only the update part of the
    // state.
    Json update_after_check(Controller& c) {
        c.check_update();
        EXPECT_TRUE(test::wait_until([&] { return c.state_json()["update"]["state"] != "checking"; }, 10000ms));
        return c.state_json()["update"];
    }
    // The call must be accepted at once with {"ok": true}. The outcome is read only after the task
    // has ended.
    Json apply(Controller& c, bool reinstall = false) {
        EXPECT_EQ(c.call("applyUpdate", Json({{"reinstall", reinstall}})), Json({{"ok", true}}));
        EXPECT_TRUE(task_ended(c));
        return c.state_json()["task"];
    }
    // The installer is started detached and may write after the task has ended, so this waits up
    // to 3 s for content before splitting it into one entry per argument.
    std::vector<std::string> installer_runs() {
        test::wait_until([&] { return !read_file(dir / "installer-args").empty(); }, 3000ms);
        return test::lines_of(read_file(dir / "installer-args"));
    }
    std::string installer;
};

TEST_F(Updates, TheCheckSaysWhatIsPublishedOrWhyNot) {
    struct Case {
        const char* name;
        std::string local;  // manifest.json in the root; "" for none
        std::string published;
        std::string state, latest, error;
    };
    const std::string latest = host.url("/manifest.json");
    auto local = [&](const std::string& address) {
        return Json({{"version", "1.2.0"}, {"latest", address}, {"files", Json::array()}}).dump();
    };
    auto published = [](const std::string& version, const std::string& files = "[]") {
        return R"({"version": ")" + version + R"(", "files": )" + files + "}";
    };
    // "1.2" against the local 1.2.0 gives current, so the missing third part counts as equal.
    // "1.1.9" gives current as well, because only a newer version is offered.
    const Case cases[] = {
        {"newer", local(latest), published("1.3.0"), "available", "1.3.0", ""},
        {"equal with a part fewer", local(latest), published("1.2"), "current", "1.2", ""},
        {"older", local(latest), published("1.1.9"), "current", "1.1.9", ""},
        {"no manifest", "", published("1.3.0"), "failed", "",
         "This installation has no manifest, so it cannot look for updates. Install the newest version over it."},
        {"bad local JSON", "{\"version\": ", published("1.3.0"), "failed", "",
         "This installation has no manifest, so it cannot look for updates. Install the newest version over it."},
        {"no latest", local(""), published("1.3.0"), "failed", "",
         "This installation does not say where updates are published."},
        {"plain http on a network host", local("http://updates.example.com/manifest.json"), published("1.3.0"),
         "failed", "", "Could not look for updates: the update address is not an https address: "
                       "http://updates.example.com/manifest.json"},
        {"not published", local(host.url("/gone.json")), "", "failed", "", "Could not look for updates: HTTP 404"},
        {"a file outside the installation", local(latest),
         published("1.3.0", R"([{"path": "../x", "bytes": 1, "sha256": ")" + std::string(64, 'a') +
                                R"(", "url": "https://127.0.0.1/x"}])"),
         "failed", "", "The published update could not be read: the manifest names a file outside the installation"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Removing the manifest first keeps a case with no local manifest from seeing the previous
        // case's file.
        fs::remove(paths.root / "manifest.json");
        if (!k.local.empty()) write_file_with_folders(paths.root / "manifest.json", k.local);
        host.serve("/manifest.json", k.published);
        // The request count is taken before the controller exists, so any fetch the check makes is
        // counted.
        const size_t before = host.requests().size();
        Controller c(maintenance_parts());
        const Json update = update_after_check(c);
        // The page offers the check only where the manifest names an address.
        const Json given = Json::parse(k.local, nullptr, false);
        // For example, "no latest" parses but has an empty latest, and "bad local JSON" does not
        // parse, so both expect published false. The first three cases expect true.
        const bool named = given.is_object() && !given.value("latest", std::string()).empty();
        EXPECT_EQ(update, Json({{"state", k.state}, {"latest", k.latest}, {"error", k.error}, {"published", named}}));
        if (std::string(k.name) == "plain http on a network host") {
            // The request count is unchanged, so the refused http address led to no request at the
            // test host.
            EXPECT_EQ(host.requests().size(), before);
        }
    }
}

TEST_F(Updates, OneCheckAtATimeAndAFailureKeepsTheManifestOfTheLastSuccess) {
    publish("1.3.0", setup_entry());
    auto p = maintenance_parts();
    std::mutex gate;
    std::unique_lock held(gate);
    std::atomic<int> fetched{0};
    // Each manifest fetch first counts itself, then blocks on gate, which the test holds. This
    // keeps the first check in "checking" while the second call is made.
    p.fetch_text = [&, inner = p.fetch_text](const std::string& url, std::string* error) {
        ++fetched;
        std::lock_guard wait(gate);
        return inner(url, error);
    };
    Controller c(std::move(p));
    c.check_update();
    // This call comes while the first check is blocked. fetched still equals 1 after the release,
    // which shows this call started no fetch of its own.
    c.check_update();
    EXPECT_EQ(c.state_json()["update"]["state"], "checking");
    ASSERT_TRUE(test::wait_until([&] { return fetched == 1; }, 2000ms));
    held.unlock();
    ASSERT_TRUE(test::wait_until([&] { return c.state_json()["update"]["state"] == "available"; }, 10000ms));
    EXPECT_EQ(fetched, 1);

    // From here the manifest answers 500. The check fails with latest cleared, but published stays
    // true because the local manifest still names an address.
    host.on("/manifest.json", {test::DownloadHost::answering(500)});
    EXPECT_EQ(update_after_check(c),
              Json({{"state", "failed"}, {"latest", ""}, {"error", "Could not look for updates: HTTP 500"}, {"published", true}}));
    // The apply installs from the manifest of the earlier success.
    const Json task = apply(c);
    EXPECT_EQ(task["result"], "The installer is running. Wexhollow opens again when it has finished.");
    // The apply added no call to fetch_text, so it installed from the manifest kept from the first
    // success.
    EXPECT_EQ(fetched, 2);
    // Five lines means the installer got all five switches listed in the next test.
    EXPECT_EQ(installer_runs().size(), 5u);
}

TEST_F(Updates, TheInstallerIsDownloadedCheckedAndStartedWithItsSwitches) {
    publish("1.3.0", setup_entry());
    // The worker calls these; quit comes after the task has ended.
    std::mutex order_mutex;
    std::vector<std::string> order;
    const auto note = [&](const char* what) {
        std::lock_guard lock(order_mutex);
        order.push_back(what);
    };
    std::string detail_at_start;
    bool engine_stopped_at_start = false;
    auto p = maintenance_parts();
    p.release_instance = [&] { note("release"); };
    p.quit = [&] { note("quit"); };
    // Runs on the worker at the moment of launch. It records the task detail and whether the
    // engine had stopped, then really starts the installer detached.
    p.start = [&, this](const platform::Command& command, std::string* error) {
        note("start");
        // controller is set to &c below, before any apply, so the pointer is valid whenever this
        // runs.
        detail_at_start = controller->state_json()["task"]["detail"];
        engine_stopped_at_start = !controller->running();
        return platform::start_detached(command, error);
    };
    write_file_with_folders(paths.config, "launch_game = off\n");
    Controller c(std::move(p));
    controller = &c;
    // The engine is brought to running first, so that the start hook can show the apply stopped it
    // before launching.
    c.run_check(true);
    ASSERT_TRUE(engine_in(c, "running"));

    const Json task = apply(c);
    EXPECT_EQ(task["kind"], "update");
    EXPECT_EQ(task["title"], "Updating Wexhollow");
    EXPECT_EQ(task["error"], "");
    EXPECT_EQ(task["result"], "The installer is running. Wexhollow opens again when it has finished.");
    EXPECT_EQ(detail_at_start, "Starting the installer");
    EXPECT_TRUE(engine_stopped_at_start);
    EXPECT_EQ(stub.get("quits"), "quit\n");
    // quit comes after the task has ended, so the test waits for all three entries instead of
    // reading order at once.
    EXPECT_TRUE(test::wait_until(
        [&] {
            std::lock_guard lock(order_mutex);
            return order.size() == 3;
        },
        3000ms));
    {
        std::lock_guard lock(order_mutex);
        EXPECT_EQ(order, (std::vector<std::string>{"release", "start", "quit"}));
    }
    // The installer gets the installation root as its target folder, and the relaunch switch is
    // set.
    EXPECT_EQ(installer_runs(), (std::vector<std::string>{"/SILENT", "/SP-", "/NORESTART",
                                                          "/DIR=" + paths.root.string(), "/RELAUNCH=1"}));
    {
        std::lock_guard lock(seen_mutex);
        bool downloading = false;
        // The fixture collects progress details under seen_mutex. At least one of them must name
        // the version being downloaded.
        for (const auto& d : details) downloading = downloading || d.starts_with("Downloading Wexhollow 1.3.0: ");
        EXPECT_TRUE(downloading);
    }
    const fs::path run = dir / "temp" / "wexhollow-update" / "setup-1.3.0.run";
    // After masking, the bits must equal owner_all exactly: the saved installer is executable by
    // its owner and grants nothing to group or others.
    EXPECT_EQ(fs::status(run).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_NE(read_file(paths.launcher_log).find("  started the installer for Wexhollow 1.3.0; closing\n"),
              std::string::npos);
}

TEST_F(Updates, OtherBytesAreNeverRun) {
    // The entry describes the recording script. The host then serves other bytes at the same
    // address, so the download cannot match the published size and hash.
    Json setup = setup_entry();
    host.serve("/setup-1.3.0.run", "#!/bin/sh\ntouch '" + (dir / "ran").string() + "'\n");
    publish("1.3.0", setup);
    Controller c(maintenance_parts());
    const Json task = apply(c);
    // The fixture keeps the download error in last_fetch.error, and the task quotes it inside the
    // parentheses.
    EXPECT_EQ(task["error"], "The installer did not download (" + last_fetch.error + "). Try again later.");
    EXPECT_FALSE(last_fetch.error.empty());
    // The bytes that failed the check are not left under the final installer name.
    EXPECT_FALSE(fs::exists(dir / "temp" / "wexhollow-update" / "setup-1.3.0.run"));
    // This gives a detached start, had there been one, time to create the "ran" file before the
    // test looks for it.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(dir / "ran"));
}

TEST_F(Updates, VersionsReinstallsAndRepairsInstead) {
    {
        publish("1.2", setup_entry());
        Controller c(maintenance_parts());
        // "1.2" counts as equal to the local 1.2.0, so a plain apply only reports and starts
        // nothing.
        EXPECT_EQ(apply(c)["result"], "This is the newest version.");
        EXPECT_TRUE(read_file(dir / "installer-args").empty());
        // With reinstall true the same version is installed anyway, under another title.
        EXPECT_EQ(apply(c, true)["title"], "Reinstalling Wexhollow");
        EXPECT_EQ(c.state_json()["task"]["result"],
                  "The installer is running. Wexhollow opens again when it has finished.");
        EXPECT_EQ(installer_runs().size(), 5u);
        // Once the check says current, the call repairs instead.
        EXPECT_EQ(update_after_check(c)["state"], "current");
        EXPECT_EQ(apply(c)["kind"], "repair");
    }
}

TEST_F(Updates, AnInstallerAlreadyInPlaceIsNotDownloadedAgain) {
    const Json setup = setup_entry();
    publish("1.3.0", setup);
    // The temporary folder already holds the published bytes, so the apply uses them.
    write_file_with_folders(dir / "temp" / "wexhollow-update" / "setup-1.3.0.run", installer);
    Controller c(maintenance_parts());
    EXPECT_EQ(apply(c)["result"], "The installer is running. Wexhollow opens again when it has finished.");
    // The host logs no ranges for the installer's address, so no download was made.
    EXPECT_TRUE(host.ranges("/setup-1.3.0.run").empty());
    EXPECT_EQ(installer_runs().size(), 5u);
}

TEST_F(Updates, AStopKeepsThePartAndAnInstallerThatWillNotStart) {
    // 4 << 20 is 4194304 bytes, enough for progress to report some bytes done before the download
    // can finish.
    const std::string big = test::test_body(4 << 20);
    publish("1.3.0", setup_entry("setup-1.3.0.run", big));
    {
        Controller c(maintenance_parts());
        // The fixture calls this hook on progress. The first report with bytes done cancels the
        // task in the middle of the download.
        on_progress = [&](const Progress& p) {
            if (p.phase == "downloading" && p.done > 0) c.call("cancelTask", Json::object());
        };
        const Json task = apply(c);
        EXPECT_EQ(task["result"], "Stopped. Nothing was changed.");
        EXPECT_EQ(task["error"], "");
        // The partial file stays under the .part name after the stop.
        EXPECT_TRUE(fs::exists(dir / "temp" / "wexhollow-update" / "setup-1.3.0.run.part"));
        on_progress = nullptr;
    }
    {
        // The bytes are what was published, but no program.
        Controller c(maintenance_parts());
        // The published bytes are test data, not a script, so they pass the check but cannot be
        // started. The result stays empty.
        const Json task = apply(c);
        EXPECT_TRUE(task["error"].get<std::string>().starts_with("The installer would not start: could not start "
                                                                 "setup-1.3.0.run"))
            << task["error"];
        EXPECT_EQ(task["result"], "");
    }
}

TEST_F(Updates, PublishedInstallersThatCannotBeRun) {
    struct Case {
        const char* url_tail;  // after the host's address; "" for an empty address
        int sha_length;
        bool runs;
    };
    // Only the first case runs, so a query after the name is accepted. The rest are refused: a
    // space (escaped or raw), a name that is only the suffix, an upper-case suffix, a trailing
    // slash, another suffix, a hash one character short or long, and an empty address.
    const Case cases[] = {
        {"/setup-1.2.run?x=1", 64, true}, {"/set%20up.run", 64, false}, {"/set up.run", 64, false},
        {"/.run", 64, false},             {"/setup.RUN", 64, false},    {"/setup.run/", 64, false},
        {"/setup.exe", 64, false},        {"/setup.run", 63, false},    {"/setup.run", 65, false},
        {"", 64, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.url_tail);
        const std::string url = std::string(k.url_tail).empty() ? "" : host.url(k.url_tail);
        // The path served drops the query. For example, "/setup-1.2.run?x=1" becomes
        // "/setup-1.2.run". For "" the find gives npos, and the path stays "".
        const std::string path = std::string(k.url_tail).substr(0, std::string(k.url_tail).find('?'));
        host.serve(path, installer);
        std::string sha = sha_of(installer);
        // A length of 64 keeps the real hash. 63 cuts its last character, and 65 appends an 'a'.
        sha.resize(static_cast<size_t>(k.sha_length), 'a');
        publish("1.3.0", {{"bytes", installer.size()}, {"sha256", sha}, {"url", url}});
        // The record is cleared so that each case counts only its own runs.
        write_file_with_folders(dir / "installer-args", "");
        Controller c(maintenance_parts());
        const Json task = apply(c);
        if (k.runs) {
            EXPECT_EQ(task["error"], "");
            EXPECT_EQ(installer_runs().size(), 5u);
        } else {
            EXPECT_EQ(task["error"], no_installer);
        }
    }
}

}  // namespace
}  // namespace wexhollow::gui
