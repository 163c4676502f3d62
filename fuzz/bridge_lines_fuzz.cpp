// Lines of kcd.log as the game writes them, split as the follower splits the
// log (in pieces, the first byte picking their size) and as the start-up scan
// reads the file; and the soul files read whole (state, memory and known
// lines).
#include <cstdint>

#include "engine/bounded_lines.hpp"
#include "engine/bridge/bridge_lines.hpp"
#include "engine/bridge/game_log_follower.hpp"
#include "engine/errands/soul_record.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = wexhollow::fuzz::text_of(data, size);
    wexhollow::read_soul_record(text);
    const size_t step = size > 0 ? 1 + data[0] % 64 : 1;
    auto take = [](std::string_view line) {
        wexhollow::parse_bridge_line(line);
        wexhollow::parse_pick(line);
    };
    auto skipped = [](int64_t, int64_t) {};
    wexhollow::LineSplitter lines;
    for (size_t at = 0; at < text.size(); at += step) lines.feed(text.substr(at, step), take, skipped);
    lines.finish(take, skipped);
    wexhollow::fuzz::MemoryFile file(data, size);
    wexhollow::scan_log_tail(file.path(), -1, nullptr);
    return 0;
}
