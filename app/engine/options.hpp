#pragma once
// Generation settings that go with every request to a language model.
#include <cstdint>
#include <string>

namespace wexhollow {

struct Options {
    std::string model = "gemma4:12b";
    int32_t context_tokens = 4096;
    int32_t reply_tokens = 512;
    double temperature = 1.0;
    double top_p = 0.95;
    int32_t top_k = 20;
    bool disable_thinking = true;
    bool cpu_only = true;
    bool repack = false;
    std::string grammar;
    std::string keep_alive = "60m";
    // The judge's call: the backend also reads the share of a yes against a
    // no at the first reply token, where it can.
    bool read_yes_share = false;
    // Work ahead of need (warm-ups, guesses, folds): nobody waits on it and it
    // may be given up, so the backend computes it in small pieces that a
    // give-way does not throw away.
    bool background = false;
};

// The options with the call marked as work ahead.
inline Options in_background(Options options) {
    options.background = true;
    return options;
}

}  // namespace wexhollow
