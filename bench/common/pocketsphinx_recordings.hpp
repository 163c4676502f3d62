#pragma once
// What the speech benchmarks share: Debian's pocketsphinx test recordings
// (16 kHz speech with transcripts) and a stopwatch.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/stopwatch.hpp"
#include "wexhollow-utils/wav_file.hpp"

namespace wexhollow::bench {

inline const char* const kRecordings[] = {
    "librivox/sense_and_sensibility_01_austen_64kb-0870.wav", "librivox/sense_and_sensibility_01_austen_64kb-0880.wav",
    "librivox/sense_and_sensibility_01_austen_64kb-0890.wav", "librivox/sense_and_sensibility_01_austen_64kb-0920.wav",
    "librivox/sense_and_sensibility_01_austen_64kb-0930.wav", "cards/001.wav", "cards/002.wav", "cards/003.wav",
    "cards/004.wav", "cards/005.wav",
};

// Every recording's samples, in the list's order; exits naming the program
// when one cannot be read.
inline std::vector<std::vector<float>> pocketsphinx_recordings(const char* program) {
    std::vector<std::vector<float>> all;
    for (const char* name : kRecordings) {
        const std::string path = std::string("/usr/share/pocketsphinx/test/data/") + name;
        float* samples = nullptr;
        size_t count = 0;
        int32_t rate = 0;
        if (!load_wav_file(path.c_str(), &samples, &count, &rate) || rate != 16000) {
            std::fprintf(stderr, "%s: cannot read %s\n", program, path.c_str());
            std::exit(1);
        }
        all.emplace_back(samples, samples + count);
        std::free(samples);
    }
    return all;
}

}  // namespace wexhollow::bench
