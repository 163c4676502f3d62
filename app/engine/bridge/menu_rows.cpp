/*
 * Turns menu rows into a single line of "@opt" tags closed by an "@rows" footer. Each row states
 * the byte length of its text, so the reader can take the text by count even when it holds spaces
 * or words that look like tags.
 */
#include "engine/bridge/menu_rows.hpp"

#include <string_view>

#include "engine/llm/collapse_spaces.hpp"
#include "engine/session/speakable_text.hpp"

namespace wexhollow {

std::string encode_row(const MenuOption& row) {
    // Rows are cleaned as model text is, before their length is taken.
    std::string text = collapse_spaces(replace_dashes(row.text));
    return "@opt " + std::to_string(row.number) + " " + row.key + " " + std::to_string(text.size()) + ":" + text;
}

std::string join_rows(const std::vector<MenuOption>& rows) {
    std::string out;
    for (const MenuOption& row : rows) {
        if (!out.empty()) out += ' ';
        out += encode_row(row);
    }
    return out;
}

std::string rows_footer(int64_t count, bool closed) {
    return "@rows " + std::to_string(count) + (closed ? " closed" : "");
}

std::string encode_menu(const std::vector<MenuOption>& rows, bool closed) {
    if (rows.empty()) return "@rows 0";
    return join_rows(rows) + " " + rows_footer(static_cast<int64_t>(rows.size()), closed);
}

std::vector<MenuOption> default_rows() {
    return {{1, "help", "Is there anything I can help you with?"},
            {2, "ask", "I have a question."},
            {3, "about", "Tell me about yourself."}};
}

}  // namespace wexhollow
