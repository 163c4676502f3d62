// The key in a real Secret Service (gnome-keyring in a private session bus),
// run only through tests/support/keyring-session, which gives the mode in
// WEXHOLLOW_TEST_KEYRING; then a whole play with the real parts.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>

#include "gui/controller.hpp"
#include "gui/private_temp_folder.hpp"
#include "support/controller_parts.hpp"
#include "support/process.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Both sentences are compared exactly against the store's error text, and the Controller prefixes
// them when a save fails.
const std::string no_keyring = "no keyring (Secret Service) answers on this desktop, so the key cannot be kept";
const std::string no_open_keyring =
    "the desktop's keyring is locked or has no default keyring, so it cannot keep the key. Open Passwords and Keys, "
    "unlock the login keyring or create one, and save again";

// Gives "" when the variable is unset, which REQUIRE_MODE then rejects.
std::string mode() {
    const char* m = std::getenv("WEXHOLLOW_TEST_KEYRING");
    return m ? m : "";
}

// Never reach the desktop's own keyring.
#define REQUIRE_MODE(...)                                                                                       \
    do {                                                                                                        \
        const std::string m = mode();                                                                           \
        bool fits = false;                                                                                      \
        for (const char* allowed : {__VA_ARGS__}) fits = fits || m == allowed;                                  \
        if (!fits)                                                                                              \
            FAIL() << "run this test through tests/support/keyring-session (WEXHOLLOW_TEST_KEYRING is \"" << m \
                   << "\")";                                                                                    \
    } while (0)

// Runs through the shell with stderr folded into stdout, so lookup results and secret-tool's own
// messages both come back in out.
std::string secret_tool(const std::string& args) {
    auto r = test::run_program("/bin/sh", {"-c", "secret-tool " + args + " 2>&1"});
    return r.out;
}

// Every file under the folder whose bytes hold the text.
std::vector<fs::path> files_holding(const fs::path& folder, const std::string& text) {
    std::vector<fs::path> found;
    std::error_code ec;
    // The error_code overloads end the walk on an error instead of throwing, and folders that
    // cannot be read are skipped.
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A separate error code lets entries whose type cannot be read simply fail the test,
        // without ending the walk.
        std::error_code type_ec;
        if (it->is_regular_file(type_ec) && test::read_file(it->path()).find(text) != std::string::npos)
            found.push_back(it->path());
    }
    return found;
}

// Writing "" with nothing stored still succeeds and reads back as "". Each key, including one with
// non-ASCII bytes, must round-trip and be visible to secret-tool under the label 'Wexhollow: model
// API key'.
TEST(UnlockedKeyring, KeepsReadsReplacesAndRemovesTheKey) {
    REQUIRE_MODE("unlocked");
    auto store = keyring_secret_store();
    std::string error;
    EXPECT_TRUE(store->write("", &error)) << error;  // none stored
    EXPECT_EQ(store->read(), "");
    for (const std::string key : {"sk-plain-1", "sk-t\xC3\xA9st-\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87"}) {
        ASSERT_TRUE(store->write(key, &error)) << error;
        EXPECT_EQ(store->read(), key);
        EXPECT_EQ(secret_tool("lookup target 'Wexhollow: model API key'"), key);
    }
    ASSERT_TRUE(store->write("sk-twice", &error));
    ASSERT_TRUE(store->write("sk-twice", &error));
    const std::string all = secret_tool("search --all target 'Wexhollow: model API key'");
    size_t items = 0;
    // Each stored item prints one "label = " line, so counting them shows that writing the same
    // key twice replaced the item instead of adding one.
    for (size_t at = all.find("label = "); at != std::string::npos; at = all.find("label = ", at + 1)) ++items;
    EXPECT_EQ(items, 1u) << all;
    EXPECT_NE(all.find("attribute.user = Wexhollow"), std::string::npos) << all;
    EXPECT_TRUE(store->write("", &error)) << error;
    EXPECT_EQ(store->read(), "");
    EXPECT_EQ(secret_tool("lookup target 'Wexhollow: model API key'"), "");
}

// The uninstall must clear the keyring item. The start stub only records the call, so nothing is
// really uninstalled.
TEST(UnlockedKeyring, TheUninstallRemovesTheStoredKey) {
    REQUIRE_MODE("unlocked");
    test::ControllerFixture f;
    auto store = keyring_secret_store();
    std::string error;
    ASSERT_TRUE(store->write("sk-to-remove", &error)) << error;
    auto parts = f.parts();
    parts.secrets = keyring_secret_store();
    parts.find_uninstaller = [] { return fs::path("/opt/wexhollow/uninstall"); };
    std::atomic<bool> started{false};
    // Assigning to the atomic yields true, so the stub reports a successful start.
    parts.start = [&](const platform::Command&, std::string*) { return started = true; };
    Controller c(std::move(parts));
    EXPECT_EQ(c.call("uninstall", Json::object()), Json({{"ok", true}}));
    // The uninstaller is started asynchronously, so the test waits up to 10 seconds before
    // shutting down and checking the store.
    ASSERT_TRUE(test::wait_until([&] { return started.load(); }, 10000ms));
    c.shutdown();
    EXPECT_EQ(store->read(), "");
    EXPECT_EQ(secret_tool("lookup target 'Wexhollow: model API key'"), "");
}

// The test keyring's daemon pid comes from the environment. SIGSTOP freezes it so calls hit the
// 2000 ms limit, and SIGCONT lets it answer again. The last write removes the key so later tests
// start empty.
TEST(UnlockedKeyring, AStoppedKeyringIsGivenUpAfterTheLimit) {
    REQUIRE_MODE("unlocked");
    const char* pid_text = std::getenv("WEXHOLLOW_TEST_KEYRING_PID");
    ASSERT_TRUE(pid_text);
    const pid_t daemon = static_cast<pid_t>(std::atol(pid_text));
    auto store = keyring_secret_store(2000ms);
    std::string error;
    ASSERT_TRUE(store->write("sk-before", &error)) << error;
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    EXPECT_FALSE(store->write("sk-during", &error));
    EXPECT_EQ(error, "the desktop's keyring did not answer in time");
    // A read during the freeze gives "" rather than blocking or failing.
    EXPECT_EQ(store->read(), "");
    ASSERT_EQ(::kill(daemon, SIGCONT), 0);
    EXPECT_TRUE(store->write("sk-after", &error)) << error;
    EXPECT_EQ(store->read(), "sk-after");
    EXPECT_TRUE(store->write("", &error)) << error;
}

TEST(NoKeyring, WritesFailWithTheirSentenceAndReadsGiveNothing) {
    // no-bus, no-service and locked are the three setups where keeping the key must fail.
    REQUIRE_MODE("no-bus", "no-service", "locked");
    // A keyring that answers but has no unlocked default keyring says what to do about it.
    const std::string reason = mode() == "locked" ? no_open_keyring : no_keyring;
    auto store = keyring_secret_store(10s);
    std::string error;
    EXPECT_FALSE(store->write("sk-1", &error));
    EXPECT_EQ(error, reason);
    // The sentence must not leak D-Bus object paths to the user.
    EXPECT_EQ(error.find("/org/freedesktop"), std::string::npos);
    EXPECT_EQ(store->read(), "");

    // A save through the Controller stores nothing.
    test::ControllerFixture f;
    auto parts = f.parts();
    parts.secrets = keyring_secret_store(10s);
    Controller c(std::move(parts));
    // A failed key save fails the whole save: no config file is written and has_key stays false.
    EXPECT_EQ(c.call("saveSettings", Json({{"mic", false}, {"key", "sk-1"}})),
              Json({{"error", "The key was not saved: " + reason}, {"ok", false}}));
    EXPECT_FALSE(fs::exists(f.paths.config));
    EXPECT_EQ(c.state_json()["has_key"], false);
}

TEST(EndToEnd, SaveTheApiAndAKeyThenPlayAndStop) {
    REQUIRE_MODE("unlocked");
    test::ControllerFixture f;
    const std::string key = "sk-e2e-\xC3\xA9-4711";
    auto parts = Controller::Parts::system(f.paths);
    // The system parts use the private temp folder, which ends in /wexhollow/temp/ and is open to
    // its owner only: masking with perms::all must leave exactly owner_all.
    EXPECT_EQ(parts.temp, private_temp_folder());
    EXPECT_TRUE(parts.temp.string().ends_with("/wexhollow/temp/"));
    EXPECT_EQ(fs::status(parts.temp).permissions() & fs::perms::all, fs::perms::owner_all);
    Controller c(std::move(parts));
    EXPECT_EQ(c.call("saveSettings", Json({{"api", true},
                                           {"api_url", "https://api.example.com/v1"},
                                           {"api_model", "m"},
                                           {"key", key}})),
              Json({{"ok", true}, {"restarted", false}}));
    EXPECT_EQ(c.state_json()["has_key"], true);
    EXPECT_EQ(secret_tool("lookup target 'Wexhollow: model API key'"), key);

    EXPECT_EQ(c.call("play", Json::object()), Json({{"ok", true}}));
    // Play returns at once, so the test polls until the engine is running and reports phase ready.
    ASSERT_TRUE(test::wait_until(
        [&] {
            Json engine = c.state_json()["engine"];
            return engine["state"] == "running" && engine["phase"] == "ready";
        },
        10000ms));
    // The key reaches the engine stub (which records its environment) but never appears in its
    // arguments.
    EXPECT_EQ(f.stub.get("key"), key);
    EXPECT_EQ(f.stub.get("args").find(key), std::string::npos);
    EXPECT_EQ(f.opener.given_text(), "steam://rungameid/1771300\n");
    const std::string state = c.state_json().dump();
    // The state sent to the interface never carries the key's bytes.
    EXPECT_EQ(state.find(key), std::string::npos);

    // Cleared outside: the launcher believes in the key until the next save.
    secret_tool("clear target 'Wexhollow: model API key'");
    // has_key reflects what the launcher last saved, not a fresh lookup, so it stays true.
    EXPECT_EQ(c.state_json()["has_key"], true);

    EXPECT_EQ(c.call("stop", Json::object()), Json({{"ok", true}}));
    ASSERT_TRUE(test::ControllerFixture::engine_in(c, "idle"));
    // Stopping sends one "quit" line to the engine stub.
    EXPECT_EQ(f.stub.get("quits"), "quit\n");
    c.shutdown();

    // The key's bytes stand in no file but the stub's own record of its environment.
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home);
    EXPECT_TRUE(files_holding(home, key).empty());
    // XDG_DATA_HOME may lie outside HOME, so it is searched separately when set.
    if (const char* data = std::getenv("XDG_DATA_HOME")) {
        EXPECT_TRUE(files_holding(data, key).empty());
    }
    EXPECT_TRUE(files_holding(f.paths.root, key).empty());
    EXPECT_TRUE(files_holding(private_temp_folder(), key).empty());
}

}  // namespace
}  // namespace wexhollow::gui
