/*
 * Builds a copy with blank runs squeezed; for example, "  a \n b " gives "a b".
 */
#include "engine/llm/collapse_spaces.hpp"

namespace wexhollow {

std::string collapse_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // Blanks set pending only once output exists, so leading ones drop, and trailing ones
            // are never written.
            pending = !out.empty();
            continue;
        }
        if (pending) out += ' ';
        out += c;
        pending = false;
    }
    return out;
}

}  // namespace wexhollow
