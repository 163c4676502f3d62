#pragma once
// Real speech, so that the voice detector and the speaker sessions work: the
// pocketsphinx recording at 16 kHz, empty when it cannot be read.
#include <cstdlib>
#include <vector>

#include "wexhollow-utils/wav_file.hpp"

namespace wexhollow::test {

inline const std::vector<float>& speech_recording() {
    static const std::vector<float> audio = [] {
        float* samples = nullptr;
        size_t count = 0;
        int32_t rate = 0;
        const char* path = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav";
        std::vector<float> read;
        if (load_wav_file(path, &samples, &count, &rate) && rate == 16000) read.assign(samples, samples + count);
        std::free(samples);
        return read;
    }();
    return audio;
}

}  // namespace wexhollow::test
