/*
 * Reports only the first failure in a run of failed writes through the note callback. One
 * successful write clears the flag, so the next failure is reported again.
 */
#include "engine/write_failure_note.hpp"

namespace wexhollow {

WriteFailureNote::WriteFailureNote(std::string what, Note note) : what_(std::move(what)), note_(std::move(note)) {}

void WriteFailureNote::record(bool written, std::string_view reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (written) {
        failing_ = false;
        return;
    }
    if (failing_) return;
    failing_ = true;
    if (note_) note_(what_ + " could not be written: " + std::string(reason));
}

bool WriteFailureNote::failing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failing_;
}

}  // namespace wexhollow
