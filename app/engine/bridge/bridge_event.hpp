#pragma once
// One line of the game's log as the engine understands it.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/errands/soul_record.hpp"
#include "engine/scene.hpp"

namespace wexhollow {

struct BridgeEvent {
    enum class Kind : int32_t {
        none = 0,
        begin = 1,
        played_turn = 2,
        left = 3,
        said = 4,
        reset = 5,  // made by the log follower when the log got shorter
        soul_state = 6,
        soul_memory = 7,
        soul_known = 8,
        state_marker = 9,
        picked = 10,
        look = 11,
        game_quit = 12,
        hook_ran = 13,
        console = 14,
        console_line = 15,
        switches = 16,
        voice = 17,
        sfx = 18,
        say_start = 19,
        say_stop = 20,
        skipped_turn = 21,
        skipped_line = 22,
        talk_over = 23,
        guard_present = 24,
        nearby = 25,
    };

    Kind kind = Kind::none;
    int32_t number = 0;  // turn, hook or row number
    std::string npc;
    std::string doing;
    Approach approach;
    std::string text;
    std::string word;
    SoulRecord soul;
    MemoryLine memory;
    KnownLine known;
    std::optional<bool> all;  // switches: all=1 or all=0
};

// A "BRIDGE picked" line: the row number (1 or more), its key and its text.
struct PickedRow {
    int32_t number = 0;
    std::string key;
    std::string text;
    bool valid = false;
};

}  // namespace wexhollow
