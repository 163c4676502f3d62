#pragma once
// Files the engine rewrites again and again (the heartbeat, the lip files, the
// status file) say once that they began to fail, with the system's reason,
// and again only after one of their kind has been written.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace wexhollow {

class WriteFailureNote {
public:
    using Note = std::function<void(std::string_view)>;
    // what: "the heartbeat", as the note begins.
    WriteFailureNote(std::string what, Note note);

    // Safe from any thread; the note is given under the object's own lock.
    void record(bool written, std::string_view reason);
    bool failing() const;

private:
    std::string what_;
    Note note_;
    mutable std::mutex mutex_;
    bool failing_ = false;
};

}  // namespace wexhollow
