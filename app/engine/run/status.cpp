#include "engine/run/status.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

namespace wexhollow {

std::string status_json(const Status& s) {
    nlohmann::json j;
    j["ear"] = s.ear;
    j["error"] = s.error;
    j["game_log"] = s.game_log;
    j["model"] = s.model;
    j["phase"] = s.phase;
    j["pid"] = static_cast<long long>(::getpid());
    j["remote_model"] = s.remote_model;
    j["talking_to"] = s.talking_to;
    j["updated"] = static_cast<long long>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    j["voice"] = s.voice;
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

namespace {
bool rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}
}  // namespace

StatusFile::StatusFile(std::filesystem::path path) : path_(std::move(path)), rename_(rename_file) {}

void StatusFile::update(const std::function<void(Status&)>& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    Status next = current_;
    change(next);
    if (written_ && next == current_ && !not_on_disk_) return;
    current_ = std::move(next);
    if (path_.empty()) return;
    write_locked(current_);
    written_ = true;
}

void StatusFile::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!path_.empty() && not_on_disk_) write_locked(current_);
}

Status StatusFile::current() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
}

bool StatusFile::on_disk() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_ && !not_on_disk_;
}

void StatusFile::set_rename_step(RenameStep step) {
    std::lock_guard<std::mutex> lock(mutex_);
    rename_ = std::move(step);
}

void StatusFile::write_locked(const Status& status) {
    std::filesystem::path part = path_;
    part += ".part";
    not_on_disk_ = true;
    std::FILE* file = std::fopen(part.c_str(), "wb");
    if (!file) return;
    std::string text = status_json(status);
    bool wrote = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0) wrote = false;
    if (!wrote) {
        std::remove(part.c_str());
        return;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (rename_(part, path_)) {
            not_on_disk_ = false;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::remove(part.c_str());
}

namespace {
// Never destroyed, so a status change during static destruction still has a target.
std::unique_ptr<StatusFile>& process_status_slot() {
    static auto* slot = new std::unique_ptr<StatusFile>(std::make_unique<StatusFile>(std::filesystem::path{}));
    return *slot;
}
}  // namespace

StatusFile& process_status() { return *process_status_slot(); }

void install_status_file(std::unique_ptr<StatusFile> file) { process_status_slot() = std::move(file); }

void apply_status(const std::function<void(Status&)>& change) { process_status().update(change); }

}  // namespace wexhollow
