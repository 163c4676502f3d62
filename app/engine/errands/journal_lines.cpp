/*
 * Formats the length-prefixed head lines of a turn file from flattened text.
 */
#include "engine/errands/journal_lines.hpp"

#include "engine/errands/remembered_facts.hpp"

namespace wexhollow {

std::string write_said_line(std::string_view text) {
    std::string line = one_line(text);
    // The byte count is taken after one_line, so "hi" gives "@said 2:hi".
    return "@said " + std::to_string(line.size()) + ":" + line;
}

std::string write_memory_line(std::string_view soul, int32_t rev, int32_t count, std::string_view text) {
    std::string line = one_line(text);
    return "@memory " + std::string(soul) + " compact " + std::to_string(rev) + " " + std::to_string(count) + " " +
           std::to_string(line.size()) + ":" + line;
}

}  // namespace wexhollow
