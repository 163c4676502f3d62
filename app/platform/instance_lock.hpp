#pragma once
// One launcher at a time: a lock file held with flock, and beside it a local
// socket through which a second launcher asks the first to show its window.
// Both are opened close-on-exec, so no program the launcher starts keeps them.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace wexhollow::platform {

class InstanceLock {
public:
    // Takes <folder>/<name>.lock. When another process holds it, this is a
    // second launcher: it asks the holder (over <folder>/<name>.socket) to
    // present itself and holds nothing. A lock that cannot be made at all
    // counts as taken by this launcher. present runs on a thread of the lock.
    InstanceLock(const std::filesystem::path& folder, const std::string& name, std::function<void()> present);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool second() const;
    // Gives the lock and its socket up, once; later calls do nothing.
    void release();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Holds <folder>/<name>.lock until the process ends (never released).
void hold_process_lock(const std::filesystem::path& folder, const std::string& name);

}  // namespace wexhollow::platform
