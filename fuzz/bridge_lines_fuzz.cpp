// Lines of kcd.log as the game writes them, one per line of the input, and
// the soul files read whole (state, memory and known lines).
#include <cstdint>

#include "engine/bridge/bridge_lines.hpp"
#include "engine/errands/soul_record.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = wexhollow::fuzz::text_of(data, size);
    wexhollow::read_soul_record(text);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        wexhollow::parse_bridge_line(line);
        wexhollow::parse_pick(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return 0;
}
