#pragma once
// Standard normal draws that give the same numbers for a seed on every build:
// Marsaglia's polar method in single precision over std::mt19937, written out
// because std::normal_distribution differs between standard libraries.
#include <cstdint>
#include <random>

namespace wexhollow_tts {

class PolarNormal {
public:
    // Mean 0, deviation 1; every second value is the spare of the pair before.
    float draw(std::mt19937& generator);
    void reset() { has_spare_ = false; }
    bool has_spare() const { return has_spare_; }

private:
    bool has_spare_ = false;
    float spare_ = 0.0f;
};

}  // namespace wexhollow_tts
