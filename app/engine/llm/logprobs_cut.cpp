#include "engine/llm/logprobs_cut.hpp"

namespace wexhollow {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t past_blanks(std::string_view s, size_t at) {
    while (at < s.size() && blank(s[at])) ++at;
    return at;
}

// Just past the string that opens at `at` (a '"'); npos when it never closes.
size_t past_string(std::string_view s, size_t at) {
    for (size_t k = at + 1; k < s.size(); ++k) {
        if (s[k] == '\\') ++k;
        else if (s[k] == '"') return k + 1;
    }
    return std::string_view::npos;
}

// Just past the value that starts at `at`: a string, an object or array with
// what it holds, or a bare word or number up to the next ',', '}' or ']'.
size_t past_value(std::string_view s, size_t at) {
    if (at >= s.size()) return std::string_view::npos;
    if (s[at] == '"') return past_string(s, at);
    if (s[at] == '{' || s[at] == '[') {
        size_t depth = 0;
        for (size_t k = at; k < s.size(); ++k) {
            const char c = s[k];
            if (c == '"') {
                k = past_string(s, k);
                if (k == std::string_view::npos) return k;
                --k;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) return k + 1;
            }
        }
        return std::string_view::npos;
    }
    size_t k = at;
    while (k < s.size() && s[k] != ',' && s[k] != '}' && s[k] != ']') ++k;
    while (k > at && blank(s[k - 1])) --k;
    return k > at ? k : std::string_view::npos;
}

}  // namespace

std::optional<std::string> without_logprobs(std::string_view s) {
    constexpr std::string_view key = "\"logprobs\"";
    std::string out;
    size_t kept = 0;  // s[kept..] is not yet copied
    bool cut = false;
    for (size_t k = 0; k < s.size();) {
        if (s[k] != '"') {
            ++k;
            continue;
        }
        const size_t end = past_string(s, k);
        if (end == std::string_view::npos) return std::nullopt;
        const size_t colon = past_blanks(s, end);
        if (s.substr(k, end - k) != key || colon >= s.size() || s[colon] != ':') {
            k = end;
            continue;
        }
        const size_t value = past_blanks(s, colon + 1);
        const size_t after = past_value(s, value);
        if (after == std::string_view::npos) return std::nullopt;
        // The member goes with the comma after it, or else the one before it.
        size_t from = k, to = past_blanks(s, after);
        if (to < s.size() && s[to] == ',') {
            ++to;
        } else {
            to = after;
            size_t back = from;
            while (back > kept && blank(s[back - 1])) --back;
            if (back > kept && s[back - 1] == ',') from = back - 1;
        }
        out.append(s.substr(kept, from - kept));
        kept = to;
        k = to;
        cut = true;
    }
    if (!cut) return std::nullopt;
    out.append(s.substr(kept));
    return out;
}

}  // namespace wexhollow
