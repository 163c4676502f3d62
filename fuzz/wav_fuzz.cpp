// A WAV file given to the speech library.
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.hpp"
#include "wexhollow-utils/wav_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const wexhollow::fuzz::MemoryFile file(data, size);
    float* samples = nullptr;
    size_t count = 0;
    int32_t rate = 0;
    // Only after a successful load is the samples buffer released, and it goes back through
    // std::free.
    if (wexhollow::load_wav_file(file.path().c_str(), &samples, &count, &rate)) std::free(samples);
    return 0;
}
