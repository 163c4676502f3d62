// What the command director reads from outside: the command model's reply,
// the "gap" memory text of the game's save, and a gate weights file.
#include <cstdint>

#include "engine/director/command_extraction.hpp"
#include "engine/director/command_gate.hpp"
#include "engine/director/places.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = wexhollow::fuzz::text_of(data, size);
    wexhollow::parse_tool_call(text);
    wexhollow::strip_locate_request(text);
    double x = 0, y = 0;
    bool indoors = false;
    wexhollow::parse_gap_position(text, x, y, indoors);
    const wexhollow::fuzz::MemoryFile file(data, size);
    if (auto gate = wexhollow::load_command_gate(file.path())) {
        std::vector<float> embedding(static_cast<size_t>(gate->dim > 0 && gate->dim < 4096 ? gate->dim : 1), 0.5f);
        gate->passes(embedding);
    }
    return 0;
}
