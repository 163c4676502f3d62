/*
 * One mutex and condition variable guard the job queue, the evaluated scripts and the answers.
 * post, eval, resolve and end_loop each notify under that lock, so run() and wait_for() wake on
 * every change. Jobs run with the lock released, so a job may post more jobs or resolve a call.
 * The page side is driven through call(), which hands the request to the handler given to bind().
 * The public fields are left for a test to read directly.
 */
#pragma once
// A Webview without a display: it records what the window would have done
// (answers, scripts, window calls) and runs posted jobs in its own loop on
// the thread that calls run() or run_posted().
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/webview.hpp"

namespace wexhollow::test {

class TestWebview final : public platform::Webview {
public:
    void set_title(const std::string& title) override { title_ = title; }
    void set_size(int, int, SizeHint) override {}
    void bind(const std::string& name, Binding handler) override {
        bound_name = name;
        binding = std::move(handler);
    }
    void add_script(const std::string& script) override { scripts.push_back(script); }
    void load_html(const std::string& html) override { page = html; }

    // Clears ended_ on entry, so an end_loop made before this call does not stop it, and the loop
    // can run again after an earlier end.
    void run() override {
        std::unique_lock lock(mutex_);
        ended_ = false;
        while (!ended_) {
            // Wakes only for a job or the end; jobs queued before end_loop are still run in this
            // pass before the loop checks ended_ again.
            changed_.wait(lock, [&] { return ended_ || !jobs_.empty(); });
            run_jobs(lock);
        }
    }
    void end_loop() override {
        std::lock_guard lock(mutex_);
        ended_ = true;
        // Kept so a test can check which thread ended the loop.
        end_thread = std::this_thread::get_id();
        changed_.notify_all();
    }
    void drain() override { run_posted(); }
    void post(std::function<void()> job) override {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        changed_.notify_all();
    }
    void eval(const std::string& script) override {
        std::lock_guard lock(mutex_);
        evals_.push_back(script);
        changed_.notify_all();
    }
    void resolve(const std::string& id, int status, const std::string& result) override {
        std::lock_guard lock(mutex_);
        // A second answer for the same id overwrites the first.
        answers_[id] = result;
        statuses[id] = status;
        answered_on[id] = std::this_thread::get_id();
        changed_.notify_all();
    }
    void restore() override { ++restores; }
    void hide() override { ++hides; }
    void set_background(bool background) override { backgrounds.push_back(background); }
    void on_close_request(std::function<bool()> handler) override { close = std::move(handler); }
    void on_minimized(std::function<void(bool)> handler) override { minimized = std::move(handler); }

    // Runs the jobs posted so far (and those they post) on this thread.
    void run_posted() {
        std::unique_lock lock(mutex_);
        run_jobs(lock);
    }

    // The page's call as the bridge script sends it, answered or not.
    void call(const std::string& id, const std::string& request) { binding(id, request); }
    bool answered(const std::string& id) {
        std::lock_guard lock(mutex_);
        return answers_.count(id) != 0;
    }
    std::string answer(const std::string& id) {
        std::lock_guard lock(mutex_);
        auto it = answers_.find(id);
        return it == answers_.end() ? std::string() : it->second;
    }
    // Waits (without running jobs) until the predicate holds or the limit passes.
    bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            // The predicate runs unlocked so it may call answered(), answer() or evals(), which
            // take this same mutex.
            lock.unlock();
            bool d = done();
            lock.lock();
            return d;
        });
    }
    std::vector<std::string> evals() {
        std::lock_guard lock(mutex_);
        return evals_;
    }
    size_t posted() {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }
    // Wakes wait_for() after a change it would not otherwise hear of.
    void notify() { changed_.notify_all(); }

    std::string bound_name, page;
    Binding binding;
    std::vector<std::string> scripts;
    std::map<std::string, int> statuses;
    std::map<std::string, std::thread::id> answered_on;
    int restores = 0, hides = 0;
    std::vector<bool> backgrounds;
    std::function<bool()> close;
    std::function<void(bool)> minimized;
    std::thread::id end_thread;

private:
    void run_jobs(std::unique_lock<std::mutex>& lock) {
        while (!jobs_.empty()) {
            // Each job is taken under the lock and run without it; jobs it posts join the queue
            // and run in the same call, which returns with the lock held.
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::string title_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::string> evals_;
    std::map<std::string, std::string> answers_;
    bool ended_ = false;
};

}  // namespace wexhollow::test
