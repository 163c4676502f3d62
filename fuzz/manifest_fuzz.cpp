// The launcher's download manifest, as a server sends it.
#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "gui/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    wexhollow::gui::parse_manifest(wexhollow::fuzz::text_of(data, size), &error);
    return 0;
}
