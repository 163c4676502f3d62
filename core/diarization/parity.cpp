/*
 * Reads the ORVALDI_PARITY level afresh on every call, writes tagged lines to standard error only
 * when it is 1 or 2, and hashes float arrays into 16 hex digits so that two runs can be compared
 * line by line.
 */
#include "diarization/parity.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wexhollow {

int32_t parity_level() {
    const char* value = std::getenv("ORVALDI_PARITY");
    if (!value || !*value) return 0;
    // Only the first character counts: "2" or "25" give 2, "1x" gives 1, and anything else gives
    // 0.
    if (value[0] == '2') return 2;
    if (value[0] == '1') return 1;
    return 0;
}

void parity_log(const std::string& text) {
    if (parity_level() < 1) return;
    std::fputs("[ORVALDI_PARITY] ", stderr);
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
}

std::string parity_fingerprint(const float* values, uint64_t count, uint64_t stride) {
    uint64_t h = 0xcbf29ce484222325ull;
    const uint64_t step = stride == 0 ? 1 : stride;
    for (uint64_t i = 0; i < count;) {
        uint32_t bits;
        std::memcpy(&bits, values + i, sizeof bits);
        h ^= bits;
        h *= 0x100000001b3ull;
        // With count 5 and stride 2, the values at 0, 2 and 4 are hashed. The loop stops before i
        // + step would reach count, so i can never overflow.
        if (step >= count - i) break;  // no wrap-around with a huge stride
        i += step;
    }
    // Arrays whose sampled values agree but whose lengths differ still get different hashes.
    h ^= count;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

}  // namespace wexhollow
