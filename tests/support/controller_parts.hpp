#pragma once
// A Controller's parts over a fixture installation: the stub engine in its
// root, the in-memory key, a stand-in xdg-open on PATH, and the real process
// hooks. Tests replace single members where they need to count or hold.
#include <memory>

#include "gui/controller.hpp"
#include "support/fake_xdg_open.hpp"
#include "support/memory_secret_store.hpp"
#include "support/stub_engine.hpp"

namespace wexhollow::test {

// The answer of a call that only starts or stops something.
inline const nlohmann::json ok_answer = {{"ok", true}};

struct ControllerFixture {
    TempDir dir;
    gui::Paths paths = gui::Paths::at(dir / "root", "");
    StubEngine stub{dir / "root", dir / "records"};
    FakeXdgOpen opener;
    std::shared_ptr<MemorySecretStore::State> keys = std::make_shared<MemorySecretStore::State>();

    ControllerFixture() {
        std::filesystem::create_directories(dir / "temp");
        stub.set("where", StubEngine::where_report(true, R"({"name": "model", "text": "ok", "state": "ok"})",
                                                   "/games/KCD2"));
    }

    gui::Controller::Parts parts() {
        gui::Controller::Parts p;
        p.paths = paths;
        p.hooks = gui::Supervisor::Hooks::system(paths);
        p.hooks.sleep = [](double) {};
        p.secrets = std::make_unique<MemorySecretStore>(keys);
        p.run = [](const platform::Command& c, int64_t limit, const std::function<bool()>& cancel) {
            return platform::run_command(c, limit, cancel);
        };
        p.temp = dir / "temp/";
        return p;
    }

    nlohmann::json state(gui::Controller& c) { return c.state_json(); }

    // Waits until the check is no longer "checking".
    static bool checked(gui::Controller& c) {
        return wait_until([&] { return c.state_json()["check"]["state"] != "checking"; },
                          std::chrono::milliseconds(5000));
    }
    static bool engine_in(gui::Controller& c, const std::string& state) {
        return wait_until([&] { return c.state_json()["engine"]["state"] == state; }, std::chrono::milliseconds(5000));
    }
};

}  // namespace wexhollow::test
