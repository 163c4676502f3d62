// The Controller's page calls, its Task and workers, the installation check,
// the page state and saving settings, over a fixture installation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

#include "gui/controller.hpp"
#include "gui/settings_file.hpp"
#include "support/build_folders.h"
#include "support/controller_parts.hpp"
#include "support/file_with_folders.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using test::write_file_with_folders;
using Json = nlohmann::json;
using namespace std::chrono_literals;

using test::ok_answer;

// Tests of the Controller's page calls and Task, built on the fixture's installation and stub
// engine.
class ControllerCalls : public ::testing::Test, protected test::ControllerFixture {
protected:
    // A run hook that counts and answers with the stub engine's report.
    Controller::Parts counting_parts() {
        auto p = parts();
        // Every command passed to Parts::run is counted here and then run for real. The count is
        // atomic because the Controller runs commands from its worker threads.
        p.run = [this](const platform::Command& c, int64_t limit, const std::function<bool()>& cancel) {
            ++runs;
            return platform::run_command(c, limit, cancel);
        };
        return p;
    }
    std::atomic<int> runs{0};
};

TEST_F(ControllerCalls, UnknownNamesAndTheTask) {
    Controller c(counting_parts());
    // Call names match exactly: "GetState" is refused although "getState" answers, and so are an
    // empty name and unknown words. None of them runs any command.
    for (const char* unknown : {"GetState", "PLAY", "", "trace"}) {
        EXPECT_EQ(c.call(unknown, Json::object()),
                  Json({{"error", std::string("unknown call: ") + unknown}, {"ok", false}}));
    }
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(stub.runs(), 0);
    EXPECT_EQ(c.state_json()["task"]["kind"], "");

    // Cancelling with no Task running still answers ok.
    EXPECT_EQ(c.call("cancelTask", nullptr), ok_answer);
    ASSERT_TRUE(c.begin_task("repair", "Repairing files"));
    // Only one Task runs at a time: a second begin_task is refused while the first runs.
    EXPECT_FALSE(c.begin_task("collect", "Collecting logs"));
    // Dismissing a running Task answers ok but leaves it running.
    EXPECT_EQ(c.call("dismissTask", nullptr), ok_answer);
    EXPECT_EQ(c.state_json()["task"]["running"], true);
    // An empty error means success, so the result text is kept and running turns false.
    c.end_task("", "All files are in order.");
    Json task = c.state_json()["task"];
    EXPECT_EQ(task["running"], false);
    EXPECT_EQ(task["kind"], "repair");
    EXPECT_EQ(task["result"], "All files are in order.");
    EXPECT_EQ(c.call("dismissTask", nullptr), ok_answer);
    // A dismissed finished Task goes back to the blank Task with every field empty or zero.
    EXPECT_EQ(c.state_json()["task"],
              Json({{"kind", ""}, {"running", false}, {"title", ""}, {"detail", ""}, {"done", 0}, {"total", 0},
                    {"error", ""}, {"result", ""}, {"path", ""}}));
}

TEST_F(ControllerCalls, StopWithNoEngineAndGameRootBeforeAnyCheck) {
    // game_root is read from the config at construction, before any check has run.
    write_file(paths.config, "root = /games/mine\n");
    Controller c(counting_parts());
    EXPECT_EQ(c.game_root(), "/games/mine");
    // Stop with no engine answers ok, and so does startGame, which here opens nothing and leaves
    // the engine idle.
    EXPECT_EQ(c.call("stop", Json::object()), ok_answer);
    EXPECT_EQ(c.call("startGame", Json::object()), ok_answer);
    c.shutdown();
    EXPECT_EQ(c.state_json()["engine"]["state"], "idle");
    EXPECT_EQ(stub.runs(), 0);
    EXPECT_EQ(opener.given_text(), "");
}

// automatic plays only when autostart is on, play always plays, and no_play never plays, whatever
// autostart says.
TEST_F(ControllerCalls, StartPlaysByItsModeAndTidiesTheUpdateFolder) {
    struct Case {
        Controller::Start mode;
        bool autostart;
        bool plays;
    };
    const Case cases[] = {
        {Controller::Start::automatic, true, true},   {Controller::Start::automatic, false, false},
        {Controller::Start::play, false, true},       {Controller::Start::no_play, true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(k.mode) << " autostart " << k.autostart);
        test::ControllerFixture f;
        const fs::path updates = f.dir / "temp" / "wexhollow-update";
        fs::create_directories(updates / "folder.run");
        write_file(updates / "Wexhollow-1.2.run", "x");
        write_file(updates / "Wexhollow-1.2.RUN", "x");
        write_file(updates / "notes.txt", "x");
        // launch_game = off is written in every case; autostart = off only for the rows whose
        // autostart is false.
        write_file(f.paths.config, k.autostart ? "launch_game = off\n" : "autostart = off\nlaunch_game = off\n");
        Controller c(f.parts());
        c.start(k.mode);
        ASSERT_TRUE(test::ControllerFixture::checked(c));
        EXPECT_EQ(c.state_json()["check"]["state"], "done");
        if (k.plays) {
            EXPECT_TRUE(test::ControllerFixture::engine_in(c, "running"));
            EXPECT_TRUE(c.running());
        } else {
            // A pause gives a start that should not happen the time to show itself before
            // running() is read.
            std::this_thread::sleep_for(100ms);
            EXPECT_FALSE(c.running());
        }
        // The update check follows the installation check; this fixture has no manifest.
        ASSERT_TRUE(test::wait_until([&] { return c.state_json()["update"]["state"] == "failed"; }, 5000ms));
        // Only the lowercase .run file is removed; the .RUN file and notes.txt stay.
        EXPECT_FALSE(fs::exists(updates / "Wexhollow-1.2.run"));
        EXPECT_TRUE(fs::exists(updates / "Wexhollow-1.2.RUN"));
        EXPECT_TRUE(fs::exists(updates / "notes.txt"));
        c.shutdown();
        EXPECT_FALSE(c.running());
    }
}

// After shutdown a queued job is dropped. Page calls still answer ok but run nothing, and a second
// shutdown does no harm.
TEST_F(ControllerCalls, AfterShutdownNoJobRunsAndShutdownTwiceIsHarmless) {
    Controller c(counting_parts());
    c.shutdown();
    std::atomic<bool> ran{false};
    c.run_in_background([&] { ran = true; });
    EXPECT_EQ(c.call("play", Json::object()), ok_answer);
    EXPECT_EQ(c.call("stop", Json::object()), ok_answer);
    c.shutdown();
    EXPECT_FALSE(ran);
    EXPECT_EQ(runs, 0);
}

TEST_F(ControllerCalls, ExceptionsBecomeAnswersAndEndTheirTask) {
    auto p = counting_parts();
    // The constructor reads the key once; a store that throws there is the
    // builder's fault, so this one starts throwing afterwards.
    struct LaterThrowingStore : SecretStore {
        // The constructor's read gets an empty key; every read after it throws.
        int reads = 0;
        std::string read() override {
            if (reads++ > 0) throw std::runtime_error("keyring: gone away");
            return {};
        }
        bool write(const std::string&, std::string*) override { return true; }
    };
    p.secrets = std::make_unique<LaterThrowingStore>();
    Controller c(std::move(p));
    // An exception thrown inside a call becomes an error answer: the prefix text, then the
    // exception's message.
    EXPECT_EQ(c.call("saveSettings", Json({{"key", "sk-1"}})),
              Json({{"error", "The launcher could not do that: keyring: gone away"}, {"ok", false}}));

    ASSERT_TRUE(c.begin_task("repair", "Repairing files"));
    // A job that throws while a Task runs ends that Task with the same prefixed error text.
    c.run_in_background([] { throw std::runtime_error("repair: the disk is full"); });
    ASSERT_TRUE(test::wait_until([&] { return c.state_json()["task"]["running"] == false; }, 2000ms));
    EXPECT_EQ(c.state_json()["task"]["error"], "The launcher could not do that: repair: the disk is full");

    // A job may begin its own Task and throw; that Task then ends with the error.
    c.run_in_background([&] {
        c.begin_task("collect", "Collecting logs");
        throw std::runtime_error("collect: no");
    });
    ASSERT_TRUE(test::wait_until([&] { return c.state_json()["task"]["error"] == "The launcher could not do that: collect: no"; },
                                 2000ms));
    // A job that fails beside a Task it did not begin leaves that Task alone.
    ASSERT_TRUE(c.begin_task("report", "Collecting logs"));
    // Both jobs are queued before shutdown; the log line for "check: odd" shows the throwing job
    // ran. The "report" Task stays running, since neither job began it.
    c.run_in_background([] {});
    c.run_in_background([] { throw std::runtime_error("check: odd"); });
    c.shutdown();
    EXPECT_EQ(c.state_json()["task"]["running"], true);
    const std::string log = read_file(paths.launcher_log);
    EXPECT_NE(log.find("  a background job failed: repair: the disk is full\n"), std::string::npos);
    EXPECT_NE(log.find("  a background job failed: check: odd\n"), std::string::npos);
}

TEST_F(ControllerCalls, WaitForChangeReturnsOnAChangeOnceStoppingOrAtItsLimit) {
    Controller c(counting_parts());
    auto started = std::chrono::steady_clock::now();
    // With no change, the wait lasts its whole limit in milliseconds: here at least 50 ms.
    c.wait_for_change(50);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);

    std::thread notifier([&] {
        std::this_thread::sleep_for(50ms);
        // A notify from another thread ends a long wait early.
        c.notify();
    });
    started = std::chrono::steady_clock::now();
    c.wait_for_change(10000);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5000ms);
    notifier.join();

    // After shutdown a wait returns at once, so a page left waiting is not held for its limit.
    c.shutdown();
    started = std::chrono::steady_clock::now();
    c.wait_for_change(10000);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5000ms);
}

TEST_F(ControllerCalls, ThePageStateAfterConstructionAndItsStableText) {
    // The report name comes from the config, the voice from the one .safetensors file, and the
    // version from VERSION.txt without its newline.
    write_file(paths.config, "report_name = Jan\n");
    fs::create_directories(paths.root / "models" / "kavrel" / "voices");
    write_file(paths.root / "models" / "kavrel" / "voices" / "orwick.safetensors", "x");
    write_file(paths.root / "VERSION.txt", "1.2.3\n");
    keys->key = "sk-stored";
    Controller c(counting_parts());
    const Json state = c.state_json();
    // Two dumps are equal text, so the page can compare the state as text.
    EXPECT_EQ(state.dump(), c.state_json().dump());
    // Right after construction the check is still running, so home is busy and the check is in
    // "checking". The voice id is the file name without its extension, and the name is that id
    // capitalised.
    const Json expected = {
        {"version", "1.2.3"},
        {"folder", paths.root.string()},
        {"windows", true},
        {"home",
         {{"tone", "busy"}, {"title", "Checking the installation"}, {"detail", ""}, {"button", ""}, {"action", ""},
          {"fix_label", ""}, {"fix", ""}}},
        {"engine",
         {{"state", "idle"}, {"message", ""}, {"restarts", 0}, {"phase", ""}, {"talking_to", ""}, {"model", ""},
          {"remote_model", false}, {"voice", false}, {"ear", false}, {"game_log", false}, {"game", ""},
          {"error", ""}}},
        {"check", {{"state", "checking"}, {"ready", false}, {"game_root", ""}, {"error", ""}, {"items", Json::array()}}},
        {"settings", settings_json(Settings{})},
        {"has_key", true},
        {"voices",
         Json::array({{{"id", "orwick"}, {"name", "Orwick"}, {"locale", "custom"}, {"gender", ""}, {"age", ""},
                       {"description", ""}}})},
        {"chat_model", ""},
        {"default_henry_voice", "orwick"},
        {"task",
         {{"kind", ""}, {"running", false}, {"title", ""}, {"detail", ""}, {"done", 0}, {"total", 0}, {"error", ""},
          {"result", ""}, {"path", ""}}},
        {"update", {{"state", "unknown"}, {"latest", ""}, {"error", ""}, {"published", false}}},
        {"report",
         {{"name", "Jan"}, {"email", ""}, {"name_limit", 200}, {"email_limit", 254}, {"description_limit", 4000}}},
    };
    EXPECT_EQ(state, expected);
    // The getState call returns the same object as state_json.
    EXPECT_EQ(c.call("getState", Json::object()), expected);
    // has_key says a key is stored, but the key itself never appears in the state.
    EXPECT_EQ(state.dump().find("sk-stored"), std::string::npos);
}

// The installation check with the stub engine.
class InstallationCheck : public ::testing::Test, protected test::ControllerFixture {
protected:
    // Starts a check and waits through checked() until it has finished, then returns its page
    // state.
    Json check_after(Controller& c, bool play = false) {
        c.run_check(play);
        EXPECT_TRUE(checked(c));
        return c.state_json()["check"];
    }
    // Parts whose first engine run waits for release() and then answers
    // `first` (the stub's report when empty); the others run the stub.
    Controller::Parts holding_the_first_run(const std::string& first = "") {
        auto p = parts();
        p.run = [this, first](const platform::Command& cmd, int64_t limit, const std::function<bool()>& cancel) {
            // calls counts every run, held or not, so a test can wait until the held run has
            // begun.
            if (calls++ == 0) {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return released; });
                if (!first.empty()) {
                    platform::Ran ran;
                    ran.started = true;
                    ran.output = first;
                    return ran;
                }
            }
            return platform::run_command(cmd, limit, cancel);
        };
        return p;
    }
    // The flag is set under the mutex before notify, so a run that has not yet begun waiting still
    // sees it and does not block.
    void release() {
        {
            std::lock_guard lock(m);
            released = true;
        }
        cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> calls{0};
};

TEST_F(InstallationCheck, ReadsTheEnginesReportOrSaysWhyNot) {
    struct Case {
        const char* name;
        std::string where;
        std::string settings;
        std::string state, error;
        bool ready;
        Json items;
    };
    // The item a check shows when the custom API lacks its address or model name. It replaces the
    // engine's own "model" item.
    const Json model_missing = {{"name", "model"},
                                {"text", "a custom API is chosen in Settings, but its address or model name is empty"},
                                {"state", "missing"},
                                {"label", "Chat model"},
                                {"words", "The custom API in Settings needs its address and model name."}};
    // The report is found among other output lines, and a line with no braces fails the check with
    // the app's text. An API choice without an address overrides the engine's ready. Forbidden
    // extra arguments fail before the app is run.
    const Case cases[] = {
        {"a report between other lines",
         test::StubEngine::where_report(true, R"({"name": "voice", "text": "ok", "state": "ok"})", "/games/KCD2"), "",
         "done", "", true,
         Json::array({{{"name", "voice"}, {"text", "ok"}, {"state", "ok"}, {"label", "Voice"}, {"words", "ok"}}})},
        {"no braces", "-- loading\nwexhollow_app: --where is broken\n", "", "failed",
         "The Wexhollow app could not say what it finds. wexhollow_app: --where is broken", false, Json::array()},
        {"the API without its address",
         test::StubEngine::where_report(true, R"({"name": "model", "text": "ok", "state": "ok"}, {"name": "voice", "text": "ok", "state": "ok"})"),
         "model = api\napi_model = m\n", "done", "", false,
         Json::array({model_missing,
                      {{"name", "voice"}, {"text", "ok"}, {"state", "ok"}, {"label", "Voice"}, {"words", "ok"}}})},
        {"extra arguments edited in by hand", test::StubEngine::where_report(true, ""), "args = --log /etc/x\n",
         "failed", "The extra arguments cannot include --log, because it writes files or changes how the app runs.",
         false, Json::array()},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        test::ControllerFixture f;
        f.stub.set("where", k.where);
        write_file(f.paths.config, k.settings);
        Controller c(f.parts());
        c.run_check(false);
        ASSERT_TRUE(checked(c));
        const Json check = c.state_json()["check"];
        EXPECT_EQ(check["state"], k.state);
        EXPECT_EQ(check["error"], k.error);
        EXPECT_EQ(check["ready"], k.ready);
        EXPECT_EQ(check["items"], k.items);
        // game_root is only compared when the check finished ready.
        if (k.state == "done" && k.ready) {
            EXPECT_EQ(c.game_root(), "/games/KCD2");
        }
        // Every row runs the app once except the one refused for its arguments, which runs it zero
        // times.
        EXPECT_EQ(f.stub.runs(), k.error.starts_with("The extra") ? 0 : 1);
    }
}

// A check that gets no report is run once more without the extra options of
// Settings › Advanced: when that one answers, the options are the fault.
TEST_F(InstallationCheck, ExtraOptionsTheEngineRefusesAreToldApartFromABrokenInstallation) {
    // The script writes one line per run, exits 2 when --bogus is among its arguments, and exits 1
    // while the "broken" file exists. Otherwise it prints a ready report.
    const std::string runs = (dir / "runs").string();
    test::write_script(paths.app, "echo run >> '" + runs + R"('
for a in "$@"; do
  if [ "$a" = --bogus ]; then echo "wexhollow_app: unknown argument --bogus" >&2; exit 2; fi
done
if [ -f ')" + (dir / "broken").string() + R"(' ]; then echo "wexhollow_app: the world cannot be read" >&2; exit 1; fi
echo '{"ready": true, "game_root": "/games/KCD2", "items": []}')");
    struct Case {
        const char* name;
        std::string args;
        bool broken;
        size_t runs;
        std::string state, error, title, fix;
    };
    const std::string today = "The Wexhollow app could not say what it finds. ";
    // When only the options fail, the run without them answers: two runs, and the options are
    // blamed. When both runs fail, the installation is blamed with the first run's text. A check
    // with no options, or with accepted ones, runs once.
    const Case cases[] = {
        {"an option refused", "--no-voice --bogus", false, 2, "failed",
         "The app did not accept the extra options in Settings \u203a Advanced: wexhollow_app: unknown argument --bogus",
         "The extra options were not accepted", "advanced"},
        {"failing with and without them", "--bogus", true, 2, "failed",
         today + "wexhollow_app: unknown argument --bogus", "Wexhollow is not fully installed", "reinstall"},
        {"failing without any", "", true, 1, "failed", today + "wexhollow_app: the world cannot be read",
         "Wexhollow is not fully installed", "reinstall"},
        {"accepted", "--no-voice", false, 1, "done", "", "Ready to play", ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove(runs);
        fs::remove(dir / "broken");
        if (k.broken) write_file(dir / "broken", "");
        // Each row's options are written to the config's args setting before its Controller is
        // built.
        write_file(paths.config, "args = " + k.args + "\n");
        Controller c(parts());
        const Json check = check_after(c);
        EXPECT_EQ(check["state"], k.state);
        EXPECT_EQ(check["error"], k.error);
        EXPECT_EQ(test::lines_of(read_file(runs)).size(), k.runs);
        const Json home = c.state_json()["home"];
        EXPECT_EQ(home["title"], k.title);
        // On failure the home detail repeats the check's error; otherwise it is not compared.
        EXPECT_EQ(home["detail"], k.state == "failed" ? k.error : home["detail"].get<std::string>());
        EXPECT_EQ(home["fix"], k.fix);
        // Each fix has its own button label: advanced opens Settings, reinstall reinstalls, and no
        // fix has no label.
        EXPECT_EQ(home["fix_label"], k.fix == "advanced" ? "Open Settings" : k.fix == "reinstall" ? "Reinstall" : "");
    }
}

// The launcher's log keeps the engine's own text of what is not ready, once
// for each check whose report changed.
TEST_F(InstallationCheck, WhatIsNotReadyGoesToTheLaunchersLogInTheEnginesWords) {
    const std::string voice = R"J({"name": "voice", "text": "no Kavrel model (models/kavrel, or KAVREL_MODEL_DIR; scripts/fetch_models --only kavrel)", "state": "missing"})J";
    const std::string embedder = R"J({"name": "embedder", "text": "none found (models/embeddinggemma-*.gguf)", "state": "optional"})J";
    const std::string ok = R"J({"name": "model", "text": "models/llm/a.gguf (1 MB)", "state": "ok"})J";
    // The report is not ready: one ok item, one missing item and one optional item.
    stub.set("where", test::StubEngine::where_report(false, ok + ", " + voice + ", " + embedder));
    Controller c(parts());
    // Two checks with the same report log the not-ready lines once. An ok item is never logged.
    check_after(c);
    check_after(c);
    const std::vector<std::string> said = {
        "check: not ready",
        "check: voice: no Kavrel model (models/kavrel, or KAVREL_MODEL_DIR; scripts/fetch_models --only kavrel) -- MISSING",
        "check: embedder: none found (models/embeddinggemma-*.gguf) (optional)",
    };
    auto logged = [&] {
        std::vector<std::string> lines;
        for (const auto& line : test::lines_of(read_file(paths.launcher_log)))
            if (line.find("  check") != std::string::npos) lines.push_back(line.substr(line.find("  check") + 2));
        return lines;
    };
    EXPECT_EQ(logged(), said);
    // A changed, ready report adds one "check: ready" line.
    stub.set("where", test::StubEngine::where_report(true, ok));
    check_after(c);
    std::vector<std::string> then = said;
    then.push_back("check: ready");
    EXPECT_EQ(logged(), then);
    // An app that gives no report logs the failure with the same error text the page shows.
    stub.set("where", "wexhollow_app: out of memory\n");
    check_after(c);
    then.push_back("check failed: The Wexhollow app could not say what it finds. wexhollow_app: out of memory");
    EXPECT_EQ(logged(), then);
}

TEST_F(InstallationCheck, AMissingOrUnrunnableEngine) {
    // With the app removed, the check names it missing from the installation folder.
    fs::remove(paths.app);
    {
        Controller c(parts());
        EXPECT_EQ(check_after(c)["error"],
                  "The Wexhollow app itself (wexhollow_app) is missing from " + paths.root.string() + ".");
    }
    // A script without execute permission fails to start, and the system's "Permission denied" is
    // passed through.
    write_file(paths.app, "#!/bin/sh\n");
    ::chmod(paths.app.c_str(), 0644);
    {
        Controller c(parts());
        EXPECT_EQ(check_after(c)["error"],
                  "The Wexhollow app could not be started: could not start wexhollow_app: Permission denied");
    }
}

TEST_F(InstallationCheck, OnlyTheNewerOfTwoChecksStoresAndPlaysOnlyWhenReady) {
    write_file(paths.config, "launch_game = off\n");
    stub.set("where", test::StubEngine::where_report(false, R"({"name": "voice", "text": "", "state": "missing"})"));
    // The held first check will answer ready with /old/root; the stub answers not ready for every
    // later run.
    Controller c(holding_the_first_run(test::StubEngine::where_report(true, "", "/old/root")));
    c.run_check(true);
    // The second check starts only once the first is held inside its engine run.
    ASSERT_TRUE(test::wait_until([&] { return calls == 1; }, 2000ms));
    c.run_check(true);
    ASSERT_TRUE(checked(c));
    // The older check finishes only after the newer one has stored its answer; its ready answer is
    // then dropped.
    release();
    c.shutdown();  // joins the older check
    const Json check = c.state_json()["check"];
    EXPECT_EQ(check["ready"], false);
    EXPECT_EQ(check["game_root"], "");
    // The held run never reached the stub, so the stub's one run is the newer check's.
    EXPECT_EQ(stub.runs(), 1);  // only the check; the older ready one did not play
    EXPECT_FALSE(c.running());
}

// Beside the engine's report, the check looks at each file manifest.json
// lists: one missing or of another size is named, without hashing (a wrong
// hash at the right size passes), and play stays the engine's verdict.
TEST_F(InstallationCheck, NamesAFileOfAnotherSizeThanTheManifestGives) {
    const std::string no_hash(64, '0');
    write_file(paths.root / "manifest.json",
               Json({{"version", "1.0.0-abcdef0"},
                     {"files", {{{"path", "a.txt"}, {"bytes", 3}, {"sha256", no_hash}},
                                {{"path", "collect-logs.sh"}, {"bytes", 5}, {"sha256", no_hash}},
                                {{"path", "data/c.txt"}, {"bytes", 1}, {"sha256", no_hash}}}}})
                   .dump());
    write_file(paths.root / "a.txt", "abc");
    write_file(paths.root / "collect-logs.sh", "12345");
    write_file_with_folders(paths.root / "data/c.txt", "c");
    stub.set("where", test::StubEngine::where_report(true, ""));
    Controller c(parts());
    const auto files_item = [](const Json& check) {
        for (const Json& item : check["items"])
            if (item["name"] == "files") return item;
        return Json();
    };
    EXPECT_EQ(files_item(check_after(c)),
              Json({{"name", "files"}, {"state", "ok"}, {"text", "3 file(s), each of the size manifest.json lists"},
                    {"label", "Installed files"}, {"words", "3 file(s), each of the size manifest.json lists"}}));
    // "12345\nextra" is 5 + 1 + 5 = 11 bytes, against the 5 the manifest lists.
    write_file(paths.root / "collect-logs.sh", "12345\nextra");
    fs::remove(paths.root / "data/c.txt");
    fs::create_directories(paths.root / "data/c.txt");  // a folder is no file
    const std::string named = "collect-logs.sh has 11 bytes where manifest.json lists 5; data/c.txt is missing";
    Json check = check_after(c);
    EXPECT_EQ(files_item(check)["state"], "missing");
    EXPECT_EQ(files_item(check)["words"], named);
    // A missing file shows in its item, but ready and the home title still follow the engine's
    // report.
    EXPECT_EQ(check["ready"], true);
    EXPECT_EQ(c.state_json()["home"]["title"], "Ready to play");
    // An engine that cannot answer: the files are named all the same.
    stub.set("where", "wexhollow_app: cannot start\n");
    check = check_after(c);
    EXPECT_EQ(check["state"], "failed");
    ASSERT_EQ(check["items"].size(), 1u);
    EXPECT_EQ(files_item(check)["text"], named);
}

// "Check again" (and About, which checks as it opens) never overtakes a check
// that is to start play: the play would be lost.
TEST_F(InstallationCheck, ARecheckLeavesACheckThatPlaysToItsEnd) {
    write_file(paths.config, "launch_game = off\n");
    stub.set("where", test::StubEngine::where_report(true, ""));
    Controller c(holding_the_first_run());
    c.run_check(true);
    ASSERT_TRUE(test::wait_until([&] { return calls == 1; }, 2000ms));
    // The recheck answers ok but starts no run while the play check is held: calls stays at 1.
    EXPECT_EQ(c.call("recheck", Json::object()), ok_answer);
    release();
    // The held check ends ready and starts play as planned.
    EXPECT_TRUE(engine_in(c, "running"));
    EXPECT_EQ(calls, 1);
    // Once it has ended, a recheck runs.
    EXPECT_EQ(c.call("recheck", Json::object()), ok_answer);
    EXPECT_TRUE(test::wait_until([&] { return calls == 2; }, 2000ms));
}

// The page names the chat model the engine is given, or says none is there.
TEST_F(InstallationCheck, ThePageNamesTheChatModelPassedAsGguf) {
    // A folder named .gguf and a file with another extension are not chat models.
    fs::create_directories(paths.root / "models/llm/c.gguf");  // a folder is no model
    write_file(paths.root / "models/llm/notes.txt", "");
    {
        Controller c(parts());
        EXPECT_EQ(c.state_json()["chat_model"], "");
    }
    write_file(paths.root / "models/llm/b.gguf", "GGUF");
    write_file(paths.root / "models/llm/a.gguf", "GGUF");
    Controller c(parts());
    // With a.gguf and b.gguf present, the page names a.gguf.
    EXPECT_EQ(c.state_json()["chat_model"], "a.gguf");
    check_after(c);
    // The stub records the app's arguments one per line; the model follows --gguf as a path under
    // models/llm.
    const auto args = test::lines_of(stub.get("args"));
    const auto gguf = std::find(args.begin(), args.end(), "--gguf");
    ASSERT_NE(gguf, args.end());
    EXPECT_EQ(*(gguf + 1), "models/llm/" + c.state_json()["chat_model"].get<std::string>());
    fs::remove(paths.root / "models/llm/a.gguf");
    fs::remove(paths.root / "models/llm/b.gguf");
    // The chat model is looked up again at a check, so files removed afterwards clear it.
    check_after(c);
    EXPECT_EQ(c.state_json()["chat_model"], "");
}

TEST_F(InstallationCheck, TheRealEngineAnswersItsCheck) {
    // The test needs the built app and is skipped when the build has none.
    if (!fs::exists(fs::path(build_bin_dir()) / "wexhollow_app")) GTEST_SKIP() << "a sanitizer build has no engine";
    fs::remove(paths.app);
    // Paths point at the fixture root, but the app comes from the build's binary folder.
    Paths real = Paths::at(paths.root, build_bin_dir());
    auto p = parts();
    p.paths = real;
    Controller c(std::move(p));
    const Json check = check_after(c);
    EXPECT_EQ(check["state"], "done");
    EXPECT_EQ(check["error"], "");
    // The fixture root holds no world text, so the engine is not ready there.
    EXPECT_EQ(check["ready"], false);
    std::vector<std::string> names;
    for (const Json& item : check["items"]) names.push_back(item["name"].get<std::string>());
    // The real app's report lists its items in this order, and each gets a label and words.
    EXPECT_EQ(names, (std::vector<std::string>{"cwd", "game root", "log", "%USER%", "world", "personas", "model",
                                               "embedder", "states", "voice", "voices", "facials", "lexicon",
                                               "phrases", "ear"}));
    const std::string cwd = fs::canonical(paths.root).string();
    EXPECT_EQ(check["items"][0], Json({{"name", "cwd"}, {"state", "ok"}, {"text", cwd}, {"label", "Installed in"},
                                       {"words", cwd}}));
    EXPECT_EQ(check["items"][4], Json({{"name", "world"}, {"state", "missing"}, {"text", "setting.txt"}, {"label", "World"},
                                       {"words", "The description of the world (setting.txt) is missing."}}));
}

// Saving the page's form.
class SaveSettings : public ::testing::Test, protected test::ControllerFixture {};

TEST_F(SaveSettings, RefusalsStoreNothingAndChangesRunTheCheckAgain) {
    struct Case {
        const char* name;
        // The key already in the store before the save.
        std::string stored_key;
        std::string refuse;  // the store's refusal
        bool config_is_folder;
        Json args;
        Json answer;
        std::string key_after;
        bool file_written;
        bool checks;
        // Shows which step of the save each refusal comes from. Bad values are refused before
        // anything is stored. A keyring refusal stores nothing. A config path that is a folder, or
        // a blocked ".part" file, fails only after the key has been stored.
        bool part_is_folder = false;  // a folder stands at the settings' ".part" name
    };
    const Case cases[] = {
        {"a voice with a backslash", "", "", false, {{"henry_voice", "a\\b"}, {"key", "sk-1"}},
         {{"error", "The voice name is not valid."}, {"ok", false}}, "", false, false},
        {"a control byte in the voice", "", "", false, {{"henry_voice", "a\x01"}},
         {{"error", "The voice name is not valid."}, {"ok", false}}, "", false, false},
        {"the API without an address", "", "", false, {{"api", true}, {"api_model", "m"}, {"key", "sk-1"}},
         {{"error", "Enter the API's address."}, {"ok", false}}, "", false, false},
        {"extra arguments that write files", "", "", false, {{"args", "--status /tmp/x"}, {"key", "sk-1"}},
         {{"error", "The extra arguments cannot include --status, because it writes files or changes how the app "
                    "runs."},
          {"ok", false}},
         "", false, false},
        {"the keyring refuses", "", "no keyring answers", false, {{"mic", false}, {"key", "sk-1"}},
         {{"error", "The key was not saved: no keyring answers"}, {"ok", false}}, "", false, false},
        {"a folder in the file's place", "", "", true, {{"mic", false}, {"key", "sk-1"}},
         {{"error", "The settings were not saved: <cfg> cannot be read: Is a directory"}, {"ok", false}},
         "sk-1", false, false},
        {"the file cannot be written", "", "", false, {{"mic", false}, {"key", "sk-1"}},
         {{"error", "The settings were not saved: could not write <cfg>.part: Is a directory"}, {"ok", false}},
         "sk-1", false, false, true},
        {"local model with odd API fields", "", "", false, {{"api_url", "ftp://x"}, {"api_extra", "[1]"}},
         {{"ok", true}, {"restarted", false}}, "", true, true},
        {"the same key again", "sk-1", "", false, {{"key", "  sk-1 "}}, {{"ok", true}, {"restarted", false}}, "sk-1",
         true, false},
        {"removing the key", "sk-1", "", false, {{"key", " "}}, {{"ok", true}, {"restarted", false}}, "", true, true},
        {"removing no key", "", "", false, {{"key", ""}}, {{"ok", true}, {"restarted", false}}, "", true, false},
        {"a new key", "", "", false, {{"key", "sk-2"}}, {{"ok", true}, {"restarted", false}}, "sk-2", true, true},
        {"only autostart", "", "", false, {{"autostart", false}}, {{"ok", true}, {"restarted", false}}, "", true,
         false},
        {"the game folder alone", "", "", false, {{"root", "/games/KCD2"}}, {{"ok", true}, {"restarted", false}}, "",
         true, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        test::ControllerFixture f;
        f.keys->key = k.stored_key;
        // A folder with a file inside stands where the settings file goes.
        if (k.config_is_folder) fs::create_directories(f.paths.config / "inside");
        // += appends ".part" to the file name itself, making the sibling that the save writes
        // first.
        if (k.part_is_folder) fs::create_directories(fs::path(f.paths.config) += ".part");
        std::atomic<int> runs{0};
        auto p = f.parts();
        // Each row counts its own engine runs, so a check started by the save can be seen.
        p.run = [&](const platform::Command& cmd, int64_t limit, const std::function<bool()>& cancel) {
            ++runs;
            return platform::run_command(cmd, limit, cancel);
        };
        Controller c(std::move(p));
        // The refusal is set after construction, so it only meets the save.
        f.keys->refuse = k.refuse;
        const Json before = c.state_json()["settings"];
        Json answer = k.answer;
        if (answer.contains("error")) {
            std::string text = answer["error"];
            // <cfg> in an expected error stands for this row's config path, which differs per
            // fixture.
            if (auto at = text.find("<cfg>"); at != std::string::npos) text.replace(at, 5, f.paths.config.string());
            answer["error"] = text;
        }
        EXPECT_EQ(c.call("saveSettings", k.args), answer);
        // Shutdown waits for any check the save started, so the run count is final.
        c.shutdown();
        EXPECT_EQ(f.keys->key, k.key_after);
        EXPECT_EQ(fs::is_regular_file(f.paths.config), k.file_written);
        EXPECT_EQ(runs > 0, k.checks);
        // After a successful save, has_key follows the key left in the store; after a refused
        // save, it still shows the key stored before.
        EXPECT_EQ(c.state_json()["has_key"], k.answer["ok"] == true ? !k.key_after.empty() : !k.stored_key.empty());
        if (k.answer["ok"] == false) {
            EXPECT_EQ(c.state_json()["settings"], before);
        }
        if (k.file_written) {
            // A written settings file never holds the key.
            EXPECT_EQ(read_file(f.paths.config).find("sk-"), std::string::npos);
        }
    }
}

TEST_F(SaveSettings, AKeyRemovedOutsideCountsAtTheNextSave) {
    keys->key = "sk-1";
    Controller c(parts());
    EXPECT_EQ(c.state_json()["has_key"], true);
    // Clearing the store outside the Controller does not change has_key until the next save reads
    // the store again.
    keys->key.clear();  // cleared in the keyring by hand
    EXPECT_EQ(c.state_json()["has_key"], true);
    EXPECT_EQ(c.call("saveSettings", Json({{"launch_game", false}})), Json({{"ok", true}, {"restarted", false}}));
    EXPECT_EQ(c.state_json()["has_key"], false);
}

TEST_F(SaveSettings, ARunningEngineIsStartedAgainOnlyWhenItIsAffected) {
    write_file(paths.config, "launch_game = off\n");
    Controller c(parts());
    EXPECT_EQ(c.call("play", Json::object()), ok_answer);
    ASSERT_TRUE(engine_in(c, "running"));
    // Two stub runs: the check, then the game run.
    ASSERT_TRUE(test::wait_until([&] { return stub.runs() == 2; }, 2000ms));  // the check, then the game run

    // A change to autostart alone does not restart the engine; the setting is appended to the
    // existing config.
    EXPECT_EQ(c.call("saveSettings", Json({{"autostart", false}})), Json({{"ok", true}, {"restarted", false}}));
    EXPECT_EQ(read_file(paths.config), "launch_game = off\nautostart = off\n");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(stub.runs(), 2);

    // Changing mic stops the running engine and starts it again.
    EXPECT_EQ(c.call("saveSettings", Json({{"mic", false}})), Json({{"ok", true}, {"restarted", true}}));
    ASSERT_TRUE(test::wait_until([&] { return stub.runs() == 4; }, 5000ms));  // a check, then the game run
    ASSERT_TRUE(engine_in(c, "running"));
    // The stub got one quit. Run 3 was the --where check, and run 4 the game run with --no-mic.
    EXPECT_EQ(stub.get("quits"), "quit\n");
    const std::string args = stub.get("args.4");
    EXPECT_NE(args.find("--game\n"), std::string::npos);
    EXPECT_NE(args.find("--no-mic\n"), std::string::npos);
    EXPECT_NE(stub.get("args.3").find("--where\n"), std::string::npos);
    EXPECT_NE(read_file(paths.launcher_log).find("  settings changed; starting the app again with them\n"),
              std::string::npos);
    // stop brings the engine back to idle before shutdown.
    EXPECT_EQ(c.call("stop", Json::object()), ok_answer);
    ASSERT_TRUE(engine_in(c, "idle"));
    c.shutdown();
}

}  // namespace
}  // namespace wexhollow::gui
