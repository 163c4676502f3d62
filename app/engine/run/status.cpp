/*
 * Keeps a process-wide record of what the engine is doing and mirrors it into a JSON file by
 * writing a ".part" sibling and renaming it over the target. StatusFile guards every read and
 * change with one mutex. update applies a caller's change to a copy and writes only when the
 * record differs, on the first write, or after a failed write; flush retries a failed write. Each
 * write's outcome goes to the WriteFailureNote and into write_error. apply_status reaches the
 * process-wide slot, which starts as a pathless StatusFile that keeps state but writes nothing
 * until install_status_file replaces it.
 */
#include "engine/run/status.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <chrono>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

#include "wexhollow-utils/part_file.hpp"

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
    // Seconds since the Unix epoch, taken when the text is built, so it moves only when the file
    // is actually rewritten, since update skips an unchanged record.
    j["updated"] = static_cast<long long>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    j["voice"] = s.voice;
    // The replace handler turns bytes that are not UTF-8 into U+FFFD instead of letting dump throw
    // partway through a write.
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

namespace {
bool rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string status_error_text(int error) { return std::generic_category().message(error); }

// 0, or the errno of the failed write.
int write_whole(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        // An interrupted write is retried. A write that reports zero bytes counts as ENOSPC, so
        // the loop cannot spin without making progress.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        // Partial writes advance past what was written: for 300 bytes, a write of 200 leaves 100
        // for the next pass.
        text.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}
}  // namespace

StatusFile::StatusFile(std::filesystem::path path, WriteFailureNote::Note note)
    : path_(std::move(path)), rename_(rename_file), failures_("the status file", std::move(note)) {}

void StatusFile::update(const std::function<void(Status&)>& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    Status next = current_;
    change(next);
    // With an unchanged record, a write is still done if none has happened yet or the last one
    // failed, so a failure heals on the next update.
    if (written_ && next == current_ && !not_on_disk_) return;
    current_ = std::move(next);
    // A pathless file keeps the record in memory only; written_ stays false, so on_disk reports
    // false.
    if (path_.empty()) return;
    record_write(current_);
    written_ = true;
}

void StatusFile::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!path_.empty() && not_on_disk_) record_write(current_);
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

std::string StatusFile::write_error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return write_error_;
}

void StatusFile::record_write(const Status& status) {
    write_error_ = write_locked(status);
    not_on_disk_ = !write_error_.empty();
    // The note is told whether this write reached the disk, along with the reason when it did not.
    failures_.record(!not_on_disk_, write_error_);
}

std::string StatusFile::write_locked(const Status& status) {
    std::filesystem::path part = path_;
    part += ".part";
    int fd = create_part_file(part.string());
    if (fd < 0) return status_error_text(errno);
    int error = write_whole(fd, status_json(status));
    // A close error counts only when the write itself succeeded, so the first failure's reason is
    // the one reported.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(part.c_str());
        return status_error_text(error);
    }
    // Up to five rename attempts with a 20 ms pause after each failure, about 100 ms in all,
    // before the part file is removed.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // errno is cleared so that a rename step failing without setting errno leaves error at 0,
        // which selects the fixed message below.
        errno = 0;
        if (rename_(part, path_)) return {};
        error = errno;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::unlink(part.c_str());
    return error != 0 ? status_error_text(error) : "it could not be moved over the old one";
}

namespace {
// Never destroyed, so a status change during static destruction still has a target.
std::unique_ptr<StatusFile>& process_status_slot() {
    static auto* slot = new std::unique_ptr<StatusFile>(std::make_unique<StatusFile>(std::filesystem::path{}));
    return *slot;
}
}  // namespace

StatusFile& process_status() { return *process_status_slot(); }

// Assignment destroys the previous StatusFile, so a reference taken earlier from process_status
// then refers to a destroyed object; apply_status looks the slot up on each call.
void install_status_file(std::unique_ptr<StatusFile> file) { process_status_slot() = std::move(file); }

void apply_status(const std::function<void(Status&)>& change) { process_status().update(change); }

}  // namespace wexhollow
