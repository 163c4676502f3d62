#pragma once
// The errors a game run's status shows. Each stays while it still holds, by
// a rule of its own; the status's error joins them, the most recent first.
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow {

class StatusErrors {
public:
    enum class Until {
        turn_written,   // a turn file that could not be written: until one is
        database_read,  // the NPC database could not be read: until a read of it succeeds
        reply_whole,    // anything else: until a reply comes whole
    };

    // The message goes first, in place of an earlier copy of it; past three,
    // the oldest goes. False when nothing changed.
    bool add(std::string_view message, Until rule);
    // Lets go of every message held until this; false when none was.
    bool clear(Until rule);
    // The messages held, the most recent first, separated by a space.
    std::string text() const;

private:
    struct Held {
        std::string message;
        Until rule;
    };
    std::vector<Held> held_;
};

// The rule of a message that is not a turn file's: a database read error's
// own, else until a reply comes whole.
StatusErrors::Until rule_of_message(std::string_view message);

}  // namespace wexhollow
