#pragma once
// The journal lines a turn file carries at its head about what the player
// said and about the remembered entries of a soul.
#include <cstdint>
#include <string>
#include <string_view>

namespace wexhollow {

// "@said <bytes>:<the text on one line>".
std::string write_said_line(std::string_view text);
// "@memory <soul> compact <rev> <count> <bytes>:<paragraph on one line>": the
// mod replaces that many remembered entries by the paragraph.
std::string write_memory_line(std::string_view soul, int32_t rev, int32_t count, std::string_view text);

}  // namespace wexhollow
