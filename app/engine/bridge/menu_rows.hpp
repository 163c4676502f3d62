#pragma once
// The rows offered to the player as the "@opt" and "@rows" tags of a turn file.
#include <cstdint>
#include <string>
#include <vector>

namespace wexhollow {

struct MenuOption {
    int32_t number = 0;  // place in the list from 1; 0 while a set is assembled
    std::string key;     // handed back by the mod when the row is picked
    std::string text;
};

// "@opt <number> <key> <bytes>:<text>", the text cleaned of dashes and
// flattened first, so the length matches what the mod reads.
std::string encode_row(const MenuOption& row);
std::string join_rows(const std::vector<MenuOption>& rows);
std::string rows_footer(int64_t count, bool closed);
// The rows and their footer; an empty list is "@rows 0" whatever `closed` says.
std::string encode_menu(const std::vector<MenuOption>& rows, bool closed);
std::vector<MenuOption> default_rows();

}  // namespace wexhollow
