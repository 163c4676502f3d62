#pragma once
// The Controller's state, shared by the files of its calls and jobs.
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "gui/controller.hpp"
#include "gui/controller_state.hpp"
#include "gui/fetch_records.hpp"
#include "gui/settings.hpp"

namespace wexhollow::gui {

struct Controller::Impl {
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    Impl(Controller& owner, Parts moved);

    Controller& owner;
    Parts parts;
    std::string version;

    std::mutex state_mutex;  // guards change_count and everything down to published
    std::condition_variable state_changed;
    uint64_t change_count = 0;
    Settings settings;
    bool has_key = false;
    nlohmann::json voice_list = nlohmann::json::array();
    std::string chat_model;  // the file name passed as --gguf, empty when none
    Check check;
    std::vector<std::string> logged_check;  // what the launcher's log last got of a check
    uint64_t check_generation = 0;
    bool check_plays = false;  // the check of check_generation starts play when ready
    Task task;
    uint64_t task_serial = 0;      // the number of the Task begun last
    // A Task begun outside a worker, handed to the next job that thread starts.
    uint64_t unclaimed_task = 0;
    std::thread::id unclaimed_by;
    UpdateInfo update;
    // manifest.json names where updates are published ("latest").
    bool updates_published = false;
    std::optional<Manifest> published;

    std::atomic<bool> cancel{false};
    std::atomic<bool> stopping{false};

    std::mutex workers_mutex;
    std::list<Worker> workers;

    // Last, so it is destroyed first, while everything its hook reaches lives.
    Supervisor supervisor;

    Supervisor::Hooks hooks_with_notify();
    // The body of each worker: the job, then done; an exception is logged
    // and ends the Task the job was given, so the page never shows it running.
    void worker_main(const std::function<void()>& job, uint64_t owned_task, std::atomic<bool>& done);
    void check_job(uint64_t generation, Settings settings, bool play);

    // The jobs of the maintenance calls.
    void update_check_job();
    void apply_update_job(bool reinstall);
    void repair_job();
    void collect_logs_job();
    void report_job(const std::string& name, const std::string& email, const std::string& description);
    void uninstall_job(const std::filesystem::path& uninstaller, bool remove_mod);

    // One line of fetch.log with the local time.
    void fetch_log_line(const std::string& line);
    // fetch_files with the Task's progress, the cancel test and fetch.log.
    FetchResult fetch_with_progress(const Manifest& manifest, const std::filesystem::path& root,
                                    const std::string& label);
    // The Task's detail, done and total from one progress report.
    void fetch_progress_text(const Progress& progress, const std::string& label);
    void report_upload_progress(uint64_t sent, uint64_t total);
    bool cancelled() const { return cancel || stopping; }
};

// What the log collector left: the file it wrote, the folder it named as
// the desktop, or why nothing was collected (error set exactly when written
// is empty).
struct CollectedLogs {
    std::string written;
    std::string desktop;
    std::string error;
};

inline constexpr const char* log_collector_name = "collect-logs.sh";

CollectedLogs run_log_collector(Controller::Impl& c, std::vector<std::pair<std::string, std::string>> env,
                                const std::function<bool()>& cancel);

// A page call's refusal: {"error": text, "ok": false}.
nlohmann::json error_answer(const std::string& text);

}  // namespace wexhollow::gui
