#include "engine/bridge/menu_rows.hpp"

#include <string_view>

#include "engine/bridge/mod_files.hpp"

namespace wexhollow {

namespace {

bool is_mark(char c) { return c == '.' || c == '!' || c == '?' || c == ',' || c == ':' || c == ';'; }

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the dash at i: an em or en dash, a run of two or more
// hyphens, or a lone hyphen between spaces; 0 when there is none.
size_t dash_at(std::string_view t, size_t i) {
    if (t.size() - i >= 3 && t[i] == '\xE2' && t[i + 1] == '\x80' && (t[i + 2] == '\x94' || t[i + 2] == '\x93'))
        return 3;
    if (t[i] != '-') return 0;
    size_t run = 1;
    while (i + run < t.size() && t[i + run] == '-') ++run;
    if (run >= 2) return run;
    if (i > 0 && t[i - 1] == ' ' && i + 1 < t.size() && t[i + 1] == ' ') return 1;
    return 0;
}

// Dashes used as punctuation become a comma, a full stop or nothing, as a
// writer would have put it. The conversation code cleans model text the same
// way; rows are cleaned here before their length is taken.
std::string replace_row_dashes(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    size_t i = 0;
    while (i < t.size()) {
        size_t len = dash_at(t, i);
        if (len == 0) {
            out += t[i++];
            continue;
        }
        i += len;
        while (i < t.size() && t[i] == ' ') ++i;
        while (!out.empty() && out.back() == ' ') out.pop_back();
        bool has_p = !out.empty();
        char p = has_p ? out.back() : '\0';
        bool has_n = i < t.size();
        char n = has_n ? t[i] : '\0';
        if (!has_p || p == '\n' || p == '(') continue;
        if (!has_n || n == '\n' || n == '\r') {
            if (!is_mark(p)) out += '.';
        } else if (is_mark(n) || n == ')') {
        } else if (is_mark(p)) {
            out += ' ';
        } else if (n == '"' || n == '\'' || is_digit(n) || is_upper(n)) {
            out += ". ";
        } else {
            out += ", ";
        }
    }
    return out;
}

}  // namespace

std::string encode_row(const MenuOption& row) {
    std::string text = collapse_whitespace(replace_row_dashes(row.text));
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
