#pragma once
// One person as the command director knows it, and the three plain facts of
// a life that the director may pass on.
#include <cstdint>
#include <string>
#include <vector>

namespace wexhollow {

// The director's code names some fields differently; the same field is
// meant: given_name = given, trade = occupation, roles = relations,
// tier = degree, right_here = here, absent = absentee,
// absent_reason = why_unmeetable, name_key = key, via = reason.
struct PersonRecord {
    std::string soul;  // empty for an absentee
    std::string full_name;
    std::string given;
    std::string title;
    std::string byname;
    std::string display_name;
    std::string gender;  // lower case
    std::string settlement;
    std::string occupation;  // the trade, else the occupation
    std::vector<std::string> relations;  // what ties the person to the subject
    std::vector<std::string> aliases;    // other names and forms of address
    int32_t degree = 1;                  // 1 a direct tie, 2 a second-hand one
    double weight = 1.0;                 // strength of the tie, 0 to 1
    bool absentee = false;               // belongs to a circle but cannot be met
    bool named = false;
    bool notable = false;
    bool companion = false;
    bool here = false;  // stands right here in the scene (set by the director)
    std::string why_unmeetable;
    std::string key;     // normalise_key of the soul name (of the name for an absentee)
    std::string reason;  // how the person came into a collection
    std::vector<std::string> quests;
};

struct LifeFacts {
    std::string home;
    std::string day;
    std::string self_account;
};

}  // namespace wexhollow
