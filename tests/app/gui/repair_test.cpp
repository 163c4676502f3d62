// Repair over a real HTTPS host: the installation's files checked and
// fetched again, the texts of every outcome, the progress shown in the Task,
// fetch.log, and the refresh of the game's copy of the mod.
#include <gtest/gtest.h>

#include <regex>

#include "gui/controller.hpp"
#include "maintenance_fixture.hpp"
#include "support/file_with_folders.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file_with_folders;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Repair runs on the maintenance fixture. bodies holds three test bodies of 3000, 5000 and 7000
// bytes.
class Repair : public ::testing::Test, protected test::MaintenanceFixture {
protected:
    // Three files on the host; the manifest lists them.
    void list_files(const std::vector<std::string>& served) {
        // Every body is listed with its size, address and hash, but only names in served are put
        // on the host, so a listed file can be unfetchable. The third file lives under models/llm,
        // which exercises nested folders.
        Json files = Json::array();
        for (size_t k = 0; k < bodies.size(); ++k) {
            const std::string name = "f" + std::to_string(k) + ".bin";
            const std::string path = k == 2 ? "models/llm/" + name : name;
            if (std::find(served.begin(), served.end(), name) != served.end()) host.serve("/" + name, bodies[k]);
            files.push_back(file_entry(path, bodies[k], host.url("/" + name), sha_of(bodies[k])));
        }
        write_file_with_folders(paths.root / "manifest.json", Json({{"version", "1.2.0"}, {"files", files}}).dump());
    }
    // Starts a repair through the call interface, waits for the task to end and returns the task's
    // state. The call must answer ok even when the repair later fails.
    Json repaired(Controller& c) {
        EXPECT_EQ(c.call("repair", Json::object()), Json({{"ok", true}}));
        EXPECT_TRUE(task_ended(c, "repair"));
        return c.state_json()["task"];
    }
    std::vector<std::string> bodies = {test::test_body(3000, 1), test::test_body(5000, 2), test::test_body(7000, 3)};
};

// f0 is correct, f1 is damaged and f2 is absent, so two of the three files are downloaded.
TEST_F(Repair, DownloadsWhatIsMissingOrWrongAndSaysHowMany) {
    list_files({"f0.bin", "f1.bin", "f2.bin"});
    write_file_with_folders(paths.root / "f0.bin", bodies[0]);
    // Same size as the listed body with only its last byte changed, so only the hash can show the
    // damage.
    write_file_with_folders(paths.root / "f1.bin", bodies[1].substr(0, 4999) + "!");
    write_file_with_folders(paths.config, "launch_game = off\n");
    Controller c(maintenance_parts());
    c.run_check(true);
    ASSERT_TRUE(engine_in(c, "running"));
    ASSERT_TRUE(test::wait_until([&] { return stub.runs() == 2; }, 5000ms));  // the check and the game run
    Json task = repaired(c);
    EXPECT_EQ(task["title"], "Repairing files");
    EXPECT_EQ(task["error"], "");
    EXPECT_EQ(task["result"], "2 files were downloaded again. Everything is now in place.");
    EXPECT_EQ(read_file(paths.root / "f1.bin"), bodies[1]);
    EXPECT_EQ(read_file(paths.root / "models/llm/f2.bin"), bodies[2]);
    // The running engine was told to quit before files were replaced.
    EXPECT_EQ(stub.get("quits"), "quit\n");
    // The check runs again, without play.
    ASSERT_TRUE(test::wait_until([&] { return test::lines_of(stub.get("args.3")).size() > 1; }, 5000ms));
    // The third engine run starts with --where, the check's arguments, not the play arguments.
    EXPECT_EQ(test::lines_of(stub.get("args.3"))[0], "--where") << stub.get("args.3");
    EXPECT_FALSE(c.running());

    // With one file gone the message is singular. The next repair finds nothing to do and gives no
    // count.
    fs::remove(paths.root / "f0.bin");
    EXPECT_EQ(repaired(c)["result"], "1 file was downloaded again. Everything is now in place.");
    EXPECT_EQ(repaired(c)["result"], "Every file is in place and correct.");

    // Each fetch.log line is a local date and time followed by two spaces and the text.
    const std::regex line("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  .*");
    const auto lines = test::lines_of(read_file(paths.logs / "fetch.log"));
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
}

// Four failure paths, each with a fresh Controller: one unfetchable file, several unfetchable
// files, a cancel, and no manifest.
TEST_F(Repair, FailuresStopsAndNoList) {
    {
        // f2 is not served, so its download fails. The message quotes the last fetch's own error.
        list_files({"f0.bin", "f1.bin"});
        Controller c(maintenance_parts());
        const Json task = repaired(c);
        EXPECT_EQ(task["error"],
                  "A file could not be downloaded (" + last_fetch.error + "). Try again; what was downloaded is kept.");
        EXPECT_NE(last_fetch.error, "");
    }
    {
        list_files({"f0.bin"});
        // Both addresses answer 404 and both files are missing on disk, so the message counts two
        // and quotes the last error.
        host.on("/f1.bin", {test::DownloadHost::answering(404)});
        host.on("/f2.bin", {test::DownloadHost::answering(404)});
        fs::remove_all(paths.root / "models");
        fs::remove(paths.root / "f1.bin");
        Controller c(maintenance_parts());
        const Json task = repaired(c);
        EXPECT_EQ(task["error"], "2 files could not be downloaded (the last, " + last_fetch.error +
                                     "). Try again; what was downloaded is kept.");
    }
    {
        list_files({"f0.bin", "f1.bin", "f2.bin"});
        Controller c(maintenance_parts());
        // Cancels from the fetch hook, so the task stops at its first download and reports the
        // stop as a result, not as an error.
        before_fetch = [&](const FetchOptions&) { c.call("cancelTask", Json::object()); };
        EXPECT_EQ(repaired(c)["result"], "Stopped. What was downloaded is kept, and Repair carries on from there.");
        before_fetch = nullptr;
    }
    {
        fs::remove(paths.root / "manifest.json");
        write_file_with_folders(paths.config, "launch_game = off\n");
        Controller c(maintenance_parts());
        // The number of runs expected after this case's check and play, so the later comparison
        // shows the failed repair started nothing.
        const int runs = stub.runs() + 2;  // the check and the game run
        const int fetched = fetches;
        c.run_check(true);
        ASSERT_TRUE(engine_in(c, "running"));
        ASSERT_TRUE(test::wait_until([&] { return stub.runs() == runs; }, 5000ms));
        const Json task = repaired(c);
        EXPECT_EQ(task["error"],
                  "This installation has no list of its files to check against. Install the newest version over it.");
        // Without a manifest the repair ends before touching the engine: play keeps running, and
        // no engine run or fetch follows.
        EXPECT_TRUE(c.running());
        // Leaves time for a wrongly started run or fetch to show up in the counts.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(stub.runs(), runs);
        EXPECT_EQ(fetches, fetched);
    }
}

// An installation made from source: its manifest gives no addresses, so a
// file Repair finds missing or damaged is named, with how to put it back.
TEST_F(Repair, FilesWithoutAnAddressAreCheckedAndNamedButNeverFetched) {
    // Entries carry only path, size and hash. Each file is written correct here, and only f2 gets
    // an address below.
    Json files = Json::array();
    for (size_t k = 0; k < bodies.size(); ++k) {
        const std::string path = "f" + std::to_string(k) + ".bin";
        files.push_back({{"path", path}, {"bytes", bodies[k].size()}, {"sha256", sha_of(bodies[k])}});
        write_file_with_folders(paths.root / path, bodies[k]);
    }
    // The last one has an address and can be fetched again.
    host.serve("/f2.bin", bodies[2]);
    files[2]["url"] = host.url("/f2.bin");
    write_file_with_folders(paths.root / "manifest.json", Json({{"version", "0.1.0-5aefac3"}, {"files", files}}).dump());
    const std::string again = " is missing or damaged. Run scripts/install again from the source folder to put it back.";
    struct Case {
        const char* name;
        std::function<void()> harm;
        std::string error, result;
    };
    const Case cases[] = {
        {"all in place", [] {}, "", "Every file is in place and correct."},
        {"one with an address fetched again", [&] { fs::remove(paths.root / "f2.bin"); }, "",
         "1 file was downloaded again. Everything is now in place."},
        {"one deleted", [&] { fs::remove(paths.root / "f0.bin"); }, "f0.bin" + again, ""},
        {"one deleted, one damaged: both are named",
         [&] {
             fs::remove(paths.root / "f0.bin");
             write_file_with_folders(paths.root / "f1.bin", bodies[1].substr(0, 4999) + "!");
             fs::remove(paths.root / "f2.bin");
         },
         "f0.bin and f1.bin are missing or damaged. Run scripts/install again from the source folder to put them back.",
         ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // f0 and f1 are rewritten before each case so one case's harm does not carry into the
        // next. f2 is left for the repair to fetch back.
        for (size_t i = 0; i < 2; ++i) write_file_with_folders(paths.root / ("f" + std::to_string(i) + ".bin"), bodies[i]);
        k.harm();
        Controller c(maintenance_parts());
        // Requests made before this case are skipped in the check below.
        const auto requests = host.requests().size();
        const Json task = repaired(c);
        EXPECT_EQ(task["error"], k.error);
        EXPECT_EQ(task["result"], k.result);
        // Only the file with an address was asked for.
        for (size_t i = requests; i < host.requests().size(); ++i) EXPECT_EQ(host.requests()[i].path, "/f2.bin");
        // In every case the one file with an address ends up correct.
        EXPECT_EQ(read_file(paths.root / "f2.bin"), bodies[2]);
    }
}

// Files without an address: up to three named, else three and how many more;
// and a check that finds them right again (scripts/install run again) takes
// the ended repair's notice away, as Dismiss does.
TEST_F(Repair, EveryUnfetchableFileIsNamedAndARightCheckDismissesTheNotice) {
    std::vector<std::string> texts;
    Json files = Json::array();
    // Five small text files, none with an address, none written to disk yet.
    for (int k = 0; k < 5; ++k) {
        texts.push_back("text " + std::to_string(k));
        files.push_back({{"path", "f" + std::to_string(k) + ".txt"},
                         {"bytes", texts.back().size()},
                         {"sha256", sha_of(texts.back())}});
    }
    write_file_with_folders(paths.root / "manifest.json", Json({{"version", "0.1.0-5aefac3"}, {"files", files}}).dump());
    auto restore = [&](int from, int to) {
        for (int k = from; k < to; ++k) write_file_with_folders(paths.root / ("f" + std::to_string(k) + ".txt"), texts[k]);
    };
    const std::string them = " are missing or damaged. Run scripts/install again from the source folder to put them back.";
    // Four harmed files are all named. Five give three names and "2 more files".
    const std::pair<int, std::string> cases[] = {
        {2, "f0.txt and f1.txt" + them},
        {3, "f0.txt, f1.txt and f2.txt" + them},
        {4, "f0.txt, f1.txt, f2.txt and f3.txt" + them},
        {5, "f0.txt, f1.txt, f2.txt and 2 more files" + them},
    };
    for (const auto& [harmed, error] : cases) {
        SCOPED_TRACE(harmed);
        // Files from index harmed on are put back, then the first harmed ones are removed, so
        // exactly those are missing.
        restore(harmed, 5);
        for (int k = 0; k < harmed; ++k) fs::remove(paths.root / ("f" + std::to_string(k) + ".txt"));
        Controller c(maintenance_parts());
        EXPECT_EQ(repaired(c)["error"], error);
        // One file still missing: the notice stays true, and stays.
        restore(1, harmed);
        c.run_check(false);
        ASSERT_TRUE(checked(c));
        // The check reports ready while f0 is still missing, yet the repair's error stays in the
        // task.
        ASSERT_EQ(c.state_json()["check"]["ready"], true);
        EXPECT_EQ(c.state_json()["task"]["error"], error);
        // With every file back, the next check clears the ended task, whose kind becomes empty.
        restore(0, 1);
        c.run_check(false);
        EXPECT_TRUE(test::wait_until([&] { return c.state_json()["task"]["kind"] == ""; }, 5000ms))
            << c.state_json()["task"].dump();
        EXPECT_EQ(c.state_json()["check"]["state"], "done");
    }
}

// Drives the progress callback by hand with an empty manifest, recording the task's detail and
// counts after each report. Names lose their folders with either separator, and a waiting phase
// shows its note. Sizes are in whole MB with a thousands separator: 524288 bytes shows as 1 and
// 1073741824 as 1,024. A speed of 1572864 shows as 1.5 MB/s, and a zero speed is left out.
TEST_F(Repair, TheProgressTexts) {
    write_file_with_folders(paths.root / "manifest.json", R"({"version": "1.2.0", "files": []})");
    auto p = parts();
    std::vector<std::string> seen;
    // The callback needs the Controller, which exists only after the parts are moved into it, so
    // it reads through this pointer, set after construction.
    Controller* self = nullptr;
    p.fetch_files = [&](const Manifest&, const FetchOptions& o) {
        auto report = [&](std::string phase, std::string name, uint64_t done, uint64_t total, double speed,
                          std::string note) {
            Progress pr;
            pr.phase = std::move(phase);
            pr.name = std::move(name);
            pr.done = done;
            pr.total = total;
            pr.speed = speed;
            pr.note = std::move(note);
            o.progress(pr);
            const Json t = self->state_json()["task"];
            seen.push_back(t["detail"].get<std::string>() + " | " + std::to_string(t["done"].get<uint64_t>()) + "/" +
                           std::to_string(t["total"].get<uint64_t>()));
        };
        report("checking", "models/llm/x.gguf", 0, 10, 0, "");
        report("checking", "models\\llm\\y.gguf", 3, 10, 0, "");
        report("waiting", "a/b.bin", 4, 10, 0, "HTTP 503");
        report("downloading", "a/b.bin", 524288, 1073741824, 1572864, "");
        report("downloading", "a/b.bin", 5 << 20, 1073741824, 0, "");
        o.log("a line of the fetch");
        return FetchResult{};
    };
    // A clock fixed at 0 dates the log line at the epoch. The regex accepts 1969 or 197x to allow
    // for the local time zone.
    p.hooks.now = [] { return int64_t{0}; };
    Controller c(std::move(p));
    self = &c;
    repaired(c);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Checking x.gguf | 0/10",
                        "Checking y.gguf | 3/10",
                        "Trying b.bin again shortly (HTTP 503) | 4/10",
                        "Downloading: 1 of 1,024 MB, 1.5 MB/s | 524288/1073741824",
                        "Downloading: 5 of 1,024 MB | 5242880/1073741824",
                    }));
    const std::string log = read_file(paths.logs / "fetch.log");
    EXPECT_TRUE(std::regex_match(log, std::regex("19[67]\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  a line of the fetch\n")))
        << log;
}

// The mod is copied only when a game root is known, the game has a wexhollow_names folder under
// mods, and the installation has mod.manifest. A copy replaces the folder, so the stale file
// disappears.
TEST_F(Repair, TheModIsCopiedOnlyIntoAGameFolderThatHasIt) {
    write_file_with_folders(paths.root / "manifest.json", R"({"version": "1.2.0", "files": []})");
    write_file_with_folders(paths.root / "mod/wexhollow_names/mod.manifest", "<mod/>");
    write_file_with_folders(paths.root / "mod/wexhollow_names/Data/names.lua", "names");
    const fs::path game = dir / "game";
    struct Case {
        const char* name;
        std::string root_setting;
        bool has_mods_folder, has_manifest, copied;
    };
    const Case cases[] = {
        {"copied", game.string(), true, true, true},
        {"no game folder known", "", true, true, false},
        {"no mod folder in the game", game.string(), false, true, false},
        {"no mod.manifest in the installation", game.string(), true, false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove_all(game);
        // fetch.log is removed so each case reads only its own lines.
        fs::remove(paths.logs / "fetch.log");
        if (k.has_mods_folder) write_file_with_folders(game / "mods/wexhollow_names/stale.lua", "old");
        if (k.has_manifest)
            write_file_with_folders(paths.root / "mod/wexhollow_names/mod.manifest", "<mod/>");
        else
            fs::remove(paths.root / "mod/wexhollow_names/mod.manifest");
        write_file_with_folders(paths.config, k.root_setting.empty() ? "" : "root = " + k.root_setting + "\n");
        // The check finds no game, so the setting decides.
        stub.set("where", test::StubEngine::where_report(false, ""));
        Controller c(maintenance_parts());
        EXPECT_EQ(repaired(c)["result"], "Every file is in place and correct.");
        const std::string log = read_file(paths.logs / "fetch.log");
        const fs::path dest = game / "mods" / "wexhollow_names";
        EXPECT_EQ(log.find("mod copied to " + dest.string() + "\n") != std::string::npos, k.copied) << log;
        EXPECT_EQ(fs::exists(dest / "Data/names.lua"), k.copied);
        if (k.copied) {
            EXPECT_FALSE(fs::exists(dest / "stale.lua"));
        }
        // When nothing is copied, the log says nothing about the mod, neither a copy nor a
        // refusal.
        if (!k.copied) {
            EXPECT_EQ(log.find("mod copied"), std::string::npos);
            EXPECT_EQ(log.find("the mod was not copied"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace wexhollow::gui
