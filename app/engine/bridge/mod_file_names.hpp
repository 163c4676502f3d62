#pragma once
// The names of the files the engine writes into the mod's five folders.
// Header-only: the launcher removes the same files at uninstall, and must
// never match a file the engine did not write.
#include <string_view>

namespace wexhollow {

// "turn_" with a number as the engine writes one (from 1, no leading zero)
// and its companions, and the alive_, hook_ and lip_ files, each also as the
// ".part" a cut-short write leaves.
inline bool engine_mod_file_name(std::string_view name) {
    if (name.starts_with("turn_")) {
        std::string_view rest = name.substr(5);
        size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        if (digits == 0 || rest[0] == '0') return false;
        std::string_view suffix = rest.substr(digits);
        return suffix == ".txt" || suffix == ".txt.part" || suffix == ".xml" || suffix == ".lua";
    }
    if (!name.starts_with("alive_") && !name.starts_with("hook_") && !name.starts_with("lip_")) return false;
    return name.ends_with(".txt") || name.ends_with(".txt.part");
}

}  // namespace wexhollow
