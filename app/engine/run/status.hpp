#pragma once
// What the engine is doing, kept in a JSON file for the launcher.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/console.hpp"
#include "engine/write_failure_note.hpp"

namespace wexhollow {

struct Status {
    std::string phase = "starting";
    std::string talking_to;
    std::string model;
    bool remote_model = false;
    bool voice = false;
    bool ear = false;
    bool game_log = false;
    std::string error;

    bool operator==(const Status&) const = default;
};

// The file's text: ten members sorted by key, two blanks of indent, a final
// line feed; bytes that are not UTF-8 become U+FFFD.
std::string status_json(const Status& status);

class StatusFile {
public:
    // The step that moves the ".part" file over the status file; replaceable
    // so that tests can make it fail.
    using RenameStep = std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)>;

    // A write that begins to fail is told to `note` once, with the system's
    // reason, and again only after a write has reached the disk.
    explicit StatusFile(std::filesystem::path path, WriteFailureNote::Note note = print_note);

    // Applies the change and rewrites the file when the record changed, on the
    // first update, or when the last write did not reach the disk.
    void update(const std::function<void(Status&)>& change);
    // Writes once more if the last write did not reach the disk.
    void flush();

    Status current() const;
    bool on_disk() const;
    // Why the last write did not reach the disk ("No space left on device");
    // empty once one has.
    std::string write_error() const;
    void set_rename_step(RenameStep step);

private:
    // Empty, or the system's reason why the file was not replaced.
    std::string write_locked(const Status& status);
    void record_write(const Status& status);

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    Status current_;
    bool written_ = false;
    bool not_on_disk_ = false;
    std::string write_error_;
    RenameStep rename_;
    WriteFailureNote failures_;
};

// The process-wide status; one with no path exists before main runs.
StatusFile& process_status();
void install_status_file(std::unique_ptr<StatusFile> file);

// The one way any part of the engine changes the status.
void apply_status(const std::function<void(Status&)>& change);

}  // namespace wexhollow
