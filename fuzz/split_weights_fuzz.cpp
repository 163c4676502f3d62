// The weights file of a split model: its bytes go to the runtime's own ORT
// reader (not ours and not instrumented), then our collection of its outputs
// (their count, element type and shapes).
#include <cstdint>
#include <stdexcept>

#include "ort-utils/ort_utils.hpp"
#include "ort-utils/split_weights.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Ort::Env* env = new Ort::Env(ORT_LOGGING_LEVEL_FATAL, "fuzz");
    static const Ort::SessionOptions* options = new Ort::SessionOptions(wexhollow::make_session_options({}, "", 1, 1));
    try {
        wexhollow::load_split_weights_from_memory(*env, data, size, *options);
    } catch (const Ort::Exception&) {
    } catch (const std::runtime_error&) {
    }
    return 0;
}
