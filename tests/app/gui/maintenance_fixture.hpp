#pragma once
// A Controller over a fixture installation whose download host is real
// HTTPS on 127.0.0.1 with the test CA: the fetch parts pass that CA and a
// sleep that does not wait to the real fetch code. Tests can watch the
// fetch (its options and result) and the Task while it runs.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "download_host.hpp"
#include "gui/fetch_files.hpp"
#include "gui/fetch_text.hpp"
#include "platform/shell.hpp"
#include "support/controller_parts.hpp"

namespace wexhollow::test {

struct MaintenanceFixture : ControllerFixture {
    TestCertificates tls;
    DownloadHost host{&tls};
    gui::Controller* controller = nullptr;  // set once built, for the watchers
    std::function<void(const gui::FetchOptions&)> before_fetch;
    std::function<void(const gui::Progress&)> on_progress;  // after the Controller saw it
    std::mutex seen_mutex;
    std::vector<std::string> details;  // the Task's detail after each progress report
    gui::FetchResult last_fetch;
    std::atomic<int> fetches{0};

    gui::Controller::Parts maintenance_parts() {
        auto p = parts();
        p.start = [](const platform::Command& c, std::string* e) { return platform::start_detached(c, e); };
        const auto ca = tls.ca();
        p.fetch_text = [ca](const std::string& url, std::string* error) { return gui::fetch_text(url, error, {}, ca); };
        p.fetch_files = [this, ca](const gui::Manifest& m, const gui::FetchOptions& given) {
            ++fetches;
            gui::FetchOptions o = given;
            o.ca_file = ca;
            o.sleep = [](int) {};
            o.progress = [this, inner = given.progress](const gui::Progress& pr) {
                inner(pr);
                if (controller) {
                    std::lock_guard lock(seen_mutex);
                    details.push_back(controller->state_json()["task"]["detail"]);
                }
                if (on_progress) on_progress(pr);
            };
            if (before_fetch) before_fetch(o);
            gui::FetchResult r = gui::fetch_files(m, o);
            std::lock_guard lock(seen_mutex);
            last_fetch = r;
            return r;
        };
        return p;
    }

    // The hex SHA-256 of the bytes.
    std::string sha_of(const std::string& bytes) {
        const auto f = dir / "sha-input";
        write_file(f, bytes);
        return gui::sha256_of_file(f, {}, {});
    }
    static nlohmann::json file_entry(const std::string& path, const std::string& body, const std::string& url,
                                     const std::string& sha) {
        return {{"path", path}, {"bytes", body.size()}, {"sha256", sha}, {"url", url}};
    }
    static bool task_ended(gui::Controller& c, const std::string& kind = "") {
        return wait_until(
            [&] {
                const auto t = c.state_json()["task"];
                return t["running"] == false && t["kind"] != "" && (kind.empty() || t["kind"] == kind);
            },
            std::chrono::milliseconds(20000));
    }
};

}  // namespace wexhollow::test
