// The engine's status file as the launcher reads it.
#include <cstdint>

#include "fuzz_input.hpp"
#include "gui/engine_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const wexhollow::fuzz::MemoryFile file(data, size);
    wexhollow::gui::EngineState state;
    wexhollow::gui::read_status(file.path(), state);
    return 0;
}
