/*
 * Tests the window that connects the launcher page in a webview to the Controller, driven through
 * a TestWebview that records answers, posted jobs, evaluated scripts and loop ends. Each fixture
 * writes a config, builds a Controller from the fixture's parts and a LauncherWindow with an
 * injected clock (`now`) and folder picker, attaches the window, then starts the controller
 * without playing. Requests go in as JSON text through `view.call`, close and minimize notices
 * through the view. Jobs the window posts run only when the test calls `run_posted` or `run`. The
 * StatePush tests add a thread running `push_states` until a stop flag is set and the controller
 * is notified.
 */
#include "gui/window/launcher_window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "gui/page_assembly.hpp"
#include "gui/window/run_window.hpp"
#include "support/controller_parts.hpp"
#include "support/test_webview.hpp"

namespace wexhollow::gui {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class Window : public ::testing::Test, protected test::ControllerFixture {
protected:
    // The config is written before the Controller is built. The picker records the folder it was
    // opened at in `picker_start` and answers whatever `picked` holds at that moment.
    Window() {
        write_file(paths.config, "launch_game = off\nautostart = off\n");
        controller = std::make_unique<Controller>(parts());
        window = std::make_unique<LauncherWindow>(view, *controller, [this] { return now; },
                                                  [this](const std::string& start) {
                                                      picker_start = start;
                                                      return picked;
                                                  });
        window->attach();
        controller->start(Controller::Start::no_play);
    }
    // Shutdown comes first so that any jobs it posts still run on this thread before the window,
    // controller and view are destroyed.
    ~Window() override {
        controller->shutdown();
        view.run_posted();
    }

    // The answer is read right after the call, so this only suits calls answered inside the call
    // itself, not those handed to a worker or posted.
    std::string call_now(const std::string& id, const std::string& request) {
        view.call(id, request);
        return view.answer(id);
    }
    void start_engine() {
        ASSERT_EQ(controller->call("play", Json::object()), Json({{"ok", true}}));
        ASSERT_TRUE(engine_in(*controller, "running"));
        ASSERT_TRUE(controller->running());
    }
    // Counts every script that asked the page to confirm closing, since the view keeps all
    // evaluated scripts.
    size_t confirm_questions() {
        size_t n = 0;
        for (const auto& e : view.evals()) n += e == "window.wexhollow && window.wexhollow.confirmClose()";
        return n;
    }

    // Declared before `controller` and `window`, so it is destroyed after both and outlives
    // anything they post to it.
    test::TestWebview view;
    std::unique_ptr<Controller> controller;
    std::unique_ptr<LauncherWindow> window;
    // The clock the window reads, in nanoseconds; tests move it by assigning.
    int64_t now = 0;
    // `picked` is what the picker returns; left empty, the choose-folder answer is `ok:false` with
    // an empty path.
    std::string picked, picker_start;
};

TEST_F(Window, RequestsReachTheRightHandler) {
    EXPECT_EQ(view.bound_name, "wexhollowCall");
    struct Case {
        const char* request;
        const char* answer;
    };
    // Text that is not JSON, or not an array starting with a method name, is reported with an
    // empty name. Method names are compared exactly, so "Quit" and "QUIT" do not match "quit".
    const Case cases[] = {
        {"not json", R"({"error":"unknown call: ","ok":false})"},
        {"[]", R"({"error":"unknown call: ","ok":false})"},
        {"[7,{}]", R"({"error":"unknown call: ","ok":false})"},
        {R"({"method":"getState"})", R"({"error":"unknown call: ","ok":false})"},
        {R"(["getState" /* a comment */])", R"({"error":"unknown call: ","ok":false})"},
        {R"(["Quit"])", R"({"error":"unknown call: Quit","ok":false})"},
        {R"(["QUIT",{}])", R"({"error":"unknown call: QUIT","ok":false})"},
        {R"(["open",{"what":"LOGS"}])", R"({"error":"There is nothing to open.","ok":false})"},
    };
    // Each request gets a fresh id so its answer and status do not mix with an earlier one.
    int id = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.request);
        const std::string name = std::to_string(++id);
        EXPECT_EQ(call_now(name, k.request), k.answer);
        // Failures are reported in the JSON body; the status stays 0 for every case.
        EXPECT_EQ(view.statuses[name], 0);
    }
    EXPECT_EQ(view.end_thread, std::thread::id());  // "Quit" and "QUIT" did not quit
}

// Only an object in the second array slot is written; a string or array is written as `{}` and
// extra elements are dropped. Each call appends one line. A path in a missing folder, or no
// variable at all, still answers ok and writes nothing.
TEST_F(Window, TracesAppendExactlyTheirArguments) {
    const fs::path trace = dir / "trace.txt";
    setenv("WEXHOLLOW_UI_TRACE", trace.c_str(), 1);
    EXPECT_EQ(call_now("1", R"(["trace",{"a":1}])"), R"({"ok":true})");
    EXPECT_EQ(call_now("2", R"(["trace","text"])"), R"({"ok":true})");
    EXPECT_EQ(call_now("3", R"(["trace",{"b":"é"},"ignored"])"), R"({"ok":true})");
    EXPECT_EQ(call_now("4", R"(["trace",[1,2]])"), R"({"ok":true})");
    EXPECT_EQ(read_file(trace), "{\"a\":1}\n{}\n{\"b\":\"é\"}\n{}\n");
    setenv("WEXHOLLOW_UI_TRACE", (dir / "missing" / "trace.txt").c_str(), 1);
    EXPECT_EQ(call_now("5", R"(["trace",{}])"), R"({"ok":true})");
    unsetenv("WEXHOLLOW_UI_TRACE");
    EXPECT_EQ(call_now("6", R"(["trace",{"c":2}])"), R"({"ok":true})");
    EXPECT_EQ(read_file(trace), "{\"a\":1}\n{}\n{\"b\":\"é\"}\n{}\n");
}

TEST_F(Window, TheFolderPickerAnswersFromAJobWithTheGameFolder) {
    // Once the check has passed, the picker is expected to open at "/games/KCD2".
    ASSERT_TRUE(checked(*controller));
    view.call("1", R"(["chooseFolder"])");
    EXPECT_FALSE(view.answered("1"));  // never opened inside the call
    // The picker runs inside a posted job, so the answer only exists after the posted jobs have
    // run.
    view.run_posted();
    EXPECT_EQ(view.answer("1"), R"({"ok":false,"path":""})");
    EXPECT_EQ(picker_start, "/games/KCD2");
    // A path with spaces and non-ASCII text comes back unchanged.
    picked = "/home/me/Games/KCD2 é";
    view.call("2", R"(["chooseFolder",{}])");
    view.run_posted();
    EXPECT_EQ(view.answer("2"), R"({"ok":true,"path":"/home/me/Games/KCD2 é"})");
}

TEST_F(Window, SlowCallsRunOnAWorkerWhileOthersAnswerAtOnce) {
    // Membership is an exact, case-sensitive name match: "testapi" and "getState" are answered at
    // once.
    EXPECT_TRUE(is_background_call("testApi"));
    EXPECT_TRUE(is_background_call("previewVoice"));
    EXPECT_FALSE(is_background_call("testapi"));
    EXPECT_FALSE(is_background_call("getState"));

    stub.set("exit_code", "1");  // the preview's engine fails, so both answers say no
    view.call("api", R"(["testApi",{}])");
    view.call("voice", R"(["previewVoice",{"voice":"orwick"}])");
    view.call("state", R"(["getState"])");
    ASSERT_TRUE(view.answered("state"));  // in the call itself
    EXPECT_EQ(view.answered_on["state"], std::this_thread::get_id());
    EXPECT_TRUE(Json::parse(view.answer("state")).contains("home"));
    // Background answers come from another thread, so the test polls for up to 10 s instead of
    // reading them right away.
    ASSERT_TRUE(view.wait_for([&] { return view.answered("api") && view.answered("voice"); }, 10000ms));
    for (const char* id : {"api", "voice"}) {
        EXPECT_NE(view.answered_on[id], std::this_thread::get_id()) << id;
        EXPECT_EQ(Json::parse(view.answer(id)).value("ok", true), false) << id;
    }
}

TEST_F(Window, QuitAnswersAndEndsTheLoopAndQuitFromAWorkerEndsItOnTheWindowsThread) {
    std::thread loop([&] {
        view.call("q", R"(["quit"])");
    });
    loop.join();
    EXPECT_EQ(view.answer("q"), R"({"ok":true})");
    EXPECT_NE(view.end_thread, std::thread::id());

    test::TestWebview other;
    // A second window over a separate view, so that ending its loop leaves the fixture's view
    // untouched.
    LauncherWindow w(other, *controller, [] { return 0; }, [](const std::string&) { return std::string(); });
    std::thread worker([&] { w.quit(); });
    worker.join();
    EXPECT_EQ(other.end_thread, std::thread::id());  // only posted
    // The posted job ends the loop on the thread that runs it, which is why `end_thread` then
    // equals this thread.
    other.run();                                       // returns once the posted job has ended it
    EXPECT_EQ(other.end_thread, std::this_thread::get_id());
}

TEST_F(Window, CloseAsksOnlyWhileTheEngineRuns) {
    // With no engine running, close returns true and no confirm script is evaluated.
    EXPECT_TRUE(view.close());  // no engine: closes at once
    EXPECT_EQ(confirm_questions(), 0u);

    start_engine();
    struct Step {
        int64_t at_ns;
        bool closes;
    };
    // The first request asks although the clock reads 0.
    // Strictly more than 5 s after the last question asks again.
    const Step steps[] = {{0, false},
                          {4'900'000'000, true},
                          {5'100'000'000, false},
                          {10'000'000'000, true},
                          {10'100'000'000, true},
                          {10'200'000'000, false}};
    // Worked timeline: the question at 0 lets 4.9 s close. 5.1 s is more than 5 s after it, so it
    // asks again. 10.0 s (4.9 s later) and 10.1 s (exactly 5.0 s later) close. 10.2 s is 5.1 s
    // later and asks.
    size_t asked = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at_ns);
        now = s.at_ns;
        EXPECT_EQ(view.close(), s.closes);
        // A close that is refused is the one that evaluated a new confirm script.
        if (!s.closes) ++asked;
        EXPECT_EQ(confirm_questions(), asked);
    }
    // The window was never minimized, so nothing was restored before asking.
    EXPECT_EQ(view.restores, 0);
}

TEST_F(Window, AMinimizedWindowIsRestoredBeforeTheQuestionAndAfterQuitNothingIsAsked) {
    start_engine();
    view.minimized(true);
    EXPECT_FALSE(view.close());
    EXPECT_EQ(view.restores, 1);
    EXPECT_EQ(confirm_questions(), 1u);

    view.call("q", R"(["quit"])");
    // 100 s is far past the 5 s window, so the close goes through without a question only because
    // "quit" was called.
    now = 100'000'000'000;
    EXPECT_TRUE(view.close());
    EXPECT_EQ(confirm_questions(), 1u);
}

// Repeated notices of the same state are passed on once; `backgrounds` records each change the
// window forwards.
TEST_F(Window, MinimizeNoticesTurnTheBackgroundOnceEachWay) {
    view.minimized(true);
    view.minimized(true);
    EXPECT_EQ(view.backgrounds, std::vector<bool>({true}));
    view.minimized(false);
    view.minimized(false);
    EXPECT_EQ(view.backgrounds, std::vector<bool>({true, false}));
    EXPECT_FALSE(window->minimized());
}

class StatePush : public Window {
protected:
    void start_pusher() {
        // `push_states` loops on this thread until `stop` is true. It takes the flag by reference,
        // so the test can set it later.
        pusher = std::thread([this] { window->push_states(stop); });
    }
    void stop_pusher() {
        // The flag is set before the notify, so the pusher wakes, sees it and returns, and the
        // join does not hang.
        stop = true;
        controller->notify();
        pusher.join();
    }
    // The states pushed so far, as the texts the page received.
    std::vector<std::string> pushes() {
        // Pushes reach the page through posted jobs, so those run first. Each text is the script
        // minus its head and trailing ")": `window.wexhollow && window.wexhollow.push({...})`
        // gives `{...}`.
        view.run_posted();
        std::vector<std::string> out;
        const std::string head = "window.wexhollow && window.wexhollow.push(";
        for (const auto& e : view.evals())
            if (e.rfind(head, 0) == 0) out.push_back(e.substr(head.size(), e.size() - head.size() - 1));
        return out;
    }
    bool pushed(size_t n) {
        // The pusher waits until n jobs are posted or n pushes are already seen, then keeps
        // polling `pushes()` (which runs the posted jobs) until n texts are there.
        return view.wait_for([&] { return view.posted() >= n || pushes().size() >= n; }, 5000ms) &&
               test::wait_until([&] { return pushes().size() >= n; }, 5000ms);
    }

    // Shared between the test thread and the pusher, hence atomic.
    std::atomic<bool> stop{false};
    std::thread pusher;
};

TEST_F(StatePush, TheFirstStateIsPushedAndEqualTextsAreNot) {
    ASSERT_TRUE(checked(*controller));
    start_pusher();
    ASSERT_TRUE(pushed(1));
    // Two changes that leave the text as it was.
    controller->notify();
    controller->notify();
    // Gives the pusher time to react to the notifies; a push arriving then would raise the count
    // above 1.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(pushes().size(), 1u);
    // A getState answer is the text the pusher pushes.
    EXPECT_EQ(call_now("s", R"(["getState"])"), pushes()[0]);

    // A change of the text is pushed.
    ASSERT_EQ(controller->call("saveSettings", Json({{"mic", false}})).value("ok", false), true);
    ASSERT_TRUE(pushed(2));
    EXPECT_EQ(Json::parse(pushes().back())["settings"]["mic"], false);
    stop_pusher();
}

TEST_F(StatePush, NothingIsBuiltWhileMinimizedAndTheRestoreIsPushedAgain) {
    ASSERT_TRUE(checked(*controller));
    start_pusher();
    ASSERT_TRUE(pushed(1));
    // While minimized, the settings change and notify below produce no push.
    view.minimized(true);
    ASSERT_EQ(controller->call("saveSettings", Json({{"mic", false}})).value("ok", false), true);
    controller->notify();
    std::this_thread::sleep_for(900ms);  // two waits of the pusher
    EXPECT_EQ(pushes().size(), 1u);
    view.minimized(false);
    controller->notify();
    ASSERT_TRUE(pushed(2));
    // Unchanged since, yet pushed again after the restore.
    view.minimized(true);
    std::this_thread::sleep_for(900ms);
    view.minimized(false);
    controller->notify();
    ASSERT_TRUE(pushed(3));
    // The third push repeats the second byte for byte, so a restore forces a push even without a
    // change.
    EXPECT_EQ(pushes()[1], pushes()[2]);
    stop_pusher();
}

TEST_F(StatePush, AfterTheStopFlagNothingIsPosted) {
    ASSERT_TRUE(checked(*controller));
    start_pusher();
    ASSERT_TRUE(pushed(1));
    stop_pusher();
    const size_t before = pushes().size();
    ASSERT_EQ(controller->call("saveSettings", Json({{"mic", false}})).value("ok", false), true);
    std::this_thread::sleep_for(100ms);
    // `pushes()` above already ran every job posted before the stop, so a nonzero count here could
    // only come from after it.
    EXPECT_EQ(view.posted(), 0u);
    EXPECT_EQ(pushes().size(), before);
}

TEST(StartMode, TheCommandLineDecides) {
    struct Case {
        const char* line;
        Controller::Start mode;
    };
    const Case cases[] = {
        {"", Controller::Start::automatic},
        {"--play", Controller::Start::play},
        {"--no-play", Controller::Start::no_play},
        {"--play --no-play", Controller::Start::no_play},
        {"--no-play --play", Controller::Start::no_play},
        {"--playfully", Controller::Start::play},
        {"x--no-play-y", Controller::Start::no_play},
        {"--pla y", Controller::Start::automatic},
    };
    // Worked cases: "--playfully" and "x--no-play-y" match because the flags are found inside
    // longer words. "--no-play" wins in either order. "--pla y" has neither flag and gives
    // automatic.
    for (const auto& k : cases) EXPECT_EQ(start_mode(k.line), k.mode) << k.line;
}

TEST(PageHtml, TheBuiltInPageOrTheDevelopmentFolder) {
    // An empty folder variable gives the same page as no variable: the built-in one, with inline
    // style and no separate app.js or mock.js script.
    setenv("WEXHOLLOW_UI_DIR", "", 1);
    const std::string page = page_html();
    unsetenv("WEXHOLLOW_UI_DIR");
    EXPECT_EQ(page_html(), page);
    EXPECT_EQ(page.find("mock.js"), std::string::npos);
    EXPECT_EQ(page.find("src=\"app.js\""), std::string::npos);
    EXPECT_NE(page.find("<style>\n"), std::string::npos);
    EXPECT_NE(page.find("window.wexhollow = "), std::string::npos);

    test::TempDir dir;
    setenv("WEXHOLLOW_UI_DIR", dir.path().c_str(), 1);
    // A non-empty folder variable switches to the page built from that folder.
    EXPECT_EQ(page_html(), page_for_folder(dir.path()));
    unsetenv("WEXHOLLOW_UI_DIR");

    EXPECT_EQ(development_script(), "");
    write_file(dir / "dev.js", "wexhollowCall('trace', {});");
    setenv("WEXHOLLOW_UI_SCRIPT", (dir / "dev.js").c_str(), 1);
    // The development script file's text is wrapped in a load listener, with a newline before and
    // after the file's text.
    EXPECT_EQ(development_script(), "window.addEventListener('load', function () {\nwexhollowCall('trace', {});\n});");
    unsetenv("WEXHOLLOW_UI_SCRIPT");
}

TEST(ConsoleOffer, TheTextSaysWhyAndOffersOnlyWhenItCan) {
    const std::string base =
        "Wexhollow's window could not be opened (no display).\n\nIt needs a graphical desktop (X11 or Wayland) "
        "and WebKitGTK (libwebkit2gtk-4.1), which the Wexhollow package brings along. Installing the package "
        "again will put WebKitGTK back.";
    // The reason is put in parentheses; the second argument only decides whether the console offer
    // is appended.
    EXPECT_EQ(console_offer_text("no display", false), base);
    EXPECT_EQ(console_offer_text("no display", true), base + "\n\nStart Wexhollow in a console window instead?");
}

}  // namespace
}  // namespace wexhollow::gui
