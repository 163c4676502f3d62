#pragma once
// Loudness of a line's audio in 20 ms blocks as it reaches the player, and
// the silences found in it.
#include <cstdint>
#include <utility>
#include <vector>

namespace wexhollow {

struct Silences {
    struct Heard {
        std::vector<std::pair<double, double>> silences;  // (start, end) in seconds
        double seconds = 0.0;                             // audio heard so far
        bool done = false;                                // the line's audio has ended
        double quiet_from = -1.0;                         // start of the quiet run at the end; -1 if none
    };
};

class MouthTracker {
public:
    explicit MouthTracker(std::int32_t sample_rate);

    void feed(const std::int16_t* samples, std::size_t count);
    void finish() { done = true; }
    Silences::Heard heard() const;

    std::uint64_t block_samples;
    std::vector<float> levels;  // dB per completed block
    double sum = 0.0;
    std::uint64_t count = 0;
    float peak_db = -120.0f;
    bool done = false;
};

}  // namespace wexhollow
