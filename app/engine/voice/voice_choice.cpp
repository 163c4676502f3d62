#include "engine/voice/voice_choice.hpp"

#include <initializer_list>
#include <utility>

namespace wexhollow {

namespace {

struct Band {
    std::string_view age;
    std::initializer_list<std::string_view> voices;
};

const Band kMen[] = {
    {"young", {"kestin", "benlow"}},
    {"adult", {"benlow", "marrick", "durrow", "fennick"}},
    {"middle-aged", {"durrow", "marrick", "fennick"}},
    {"elderly", {"fennick", "durrow"}},
    {"", {"benlow", "kestin", "marrick", "durrow", "fennick"}},
};

const Band kWomen[] = {
    {"young", {"isbet", "brisa-wynn", "tamsey"}},
    {"adult", {"kessa", "quilla", "yselde", "tamsey"}},
    {"middle-aged", {"kessa", "yselde", "quilla"}},
    {"elderly", {"yselde", "kessa"}},
    {"", {"kessa", "isbet", "quilla", "brisa-wynn", "yselde", "tamsey"}},
};

// The game's generic voices. Its individual voices have codes of their own,
// which only the game's data holds; those numbers give no code here.
const std::pair<int32_t, std::string_view> kVoiceCodes[] = {
    {200, "M29"}, {201, "M30"}, {202, "M31"}, {219, "F48"}, {220, "F49"},
    {222, "M24"}, {223, "M25"}, {224, "M26"}, {261, "F50"},
};

}  // namespace

std::string pick_kavrel_voice(std::string_view gender, std::string_view age_label, std::string_view seed) {
    bool woman = gender == "female";
    const Band* table = woman ? kWomen : kMen;
    const Band* row = &table[4];
    for (size_t i = 0; i < 4; ++i)
        if (table[i].age == age_label) row = &table[i];
    if (seed.empty()) return woman ? "kessa" : "benlow";
    uint32_t hash = 2166136261u;
    for (unsigned char c : seed) {
        hash ^= c;
        hash *= 16777619u;
    }
    return std::string(row->voices.begin()[hash % row->voices.size()]);
}

std::string voice_code_for_number(int32_t number) {
    for (const auto& [n, code] : kVoiceCodes)
        if (n == number) return std::string(code);
    return {};
}

}  // namespace wexhollow
