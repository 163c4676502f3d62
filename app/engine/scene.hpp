#pragma once
// How the player comes up to a soul (the scene values of the game's state
// line or of the command line) and where one quest stands between them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow {

struct HeldCount {
    std::string quest;
    int32_t count = 0;
};

// Unknown numbers are -1 (or -1.0), unknown tri-states -1, empty text absent.
struct Approach {
    double charisma = -1.0;  // rch=
    double blood = -1.0;     // bld=
    double dirt = -1.0;      // drt=
    double drink = -1.0;     // dru=
    double health = -1.0;    // hp=
    bool armed = false;      // drawn=
    bool asleep = false;
    bool chatting = false;
    double hour = -1.0;
    double rain = -1.0;
    int32_t spc = -1;
    int32_t nspc = -1;
    bool met = false;  // never read from the line
    int32_t have = -1;
    std::vector<HeldCount> holding;
    int32_t pray = -1;
    std::string alms;
    std::string activity;  // never read from the line
    double at_x = -1.0;
    double at_y = -1.0;
    int32_t indoors = -1;  // in=
    std::string lead;
    std::string quest_set;  // qset=
    std::string mode;
    std::string location;  // loc=
};

// Where one quest stands between the player and one soul.
//
// The save's letters, as the memory-reading code names them elsewhere:
// paper_flag = paper (j), mark_R = warned, mark_D = door, mark_Z =
// plain_thanks, mark_E = escaped, mark_K = broken, value = stat,
// closed = waiting, known_unstarted = void. mark_S and mark_C are known only
// to the memory reader; a merge of given facts leaves them as remembered.
struct QuestFacts {
    bool accepted = false;
    bool handed = false;
    bool done = false;
    int32_t have = -1;
    bool broker = false;      // b
    bool apologised = false;  // p
    bool refused = false;     // r
    bool seen = false;        // s
    bool gone = false;        // v
    bool wed = false;         // M
    bool beaten = false;      // k
    bool dead = false;        // x
    bool prayed = false;      // y
    int32_t checked = 0;      // c, each occurrence
    bool left = false;        // l
    bool heard = false;       // h
    bool looted = false;      // o
    bool cursed = false;      // u
    bool directed = false;    // g
    bool ambushed = false;    // m
    bool cowed = false;       // Y
    bool onward = false;      // w
    bool arranged = false;    // A
    bool fallen = false;      // F
    bool pleaded = false;     // P
    bool keepsake = false;    // e
    bool paper = false;       // j
    bool rebuffed = false;    // n
    bool told_rebuffed = false;  // T
    bool named = false;       // a
    bool letin = false;       // i
    bool keyed = false;       // q
    bool warned = false;      // R
    bool door = false;        // D
    bool denounced = false;   // d
    bool plain_thanks = false;  // Z
    bool escaped = false;     // E
    bool broken = false;      // K
    bool mark_S = false;      // S
    bool mark_C = false;      // C
    std::string wrote;        // W and its digits
    bool waiting = false;
    bool void_ = false;       // "void" is a keyword
    std::string how;
    double stat = -1.0;
    bool unlearned = false;
};

// The scene values of a "begin" or "look" line of the game's log.
Approach approach_from_state_line(std::string_view line);

// The --quest-state list on a fresh QuestFacts; throws with the option's
// message on an empty or unknown item.
QuestFacts parse_quest_state(std::string_view list);

// Facts given from outside (the command line) merged into the ones computed
// from the save for the soul's first errand.
void merge_given_facts(QuestFacts& computed, const QuestFacts& given);

}  // namespace wexhollow
