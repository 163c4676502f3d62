#pragma once
// One model file given either way: a path, or a caller-owned buffer with its
// size. The buffer wins when both are given.
#include <cstddef>
#include <cstdint>
#include <string>

namespace wexhollow {

struct ModelAsset {
    std::string path;              // narrow file-name encoding; empty when given in memory
    const uint8_t* data = nullptr; // borrowed
    size_t size = 0;

    bool in_memory() const { return data != nullptr && size != 0; }
    bool usable() const { return in_memory() || !path.empty(); }
};

}  // namespace wexhollow
