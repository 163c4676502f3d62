#pragma once
// 16-bit PCM WAV files for diagnostics: the reader behind transcribing a WAV
// file, the writer behind the dump of incoming audio. Each failure prints one
// message on standard error and returns false; nothing throws.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wexhollow {

// Every 16-bit value of the data chunk as one sample in [-1, 1) (channels stay
// interleaved). On success *samples is a malloc'ed block the caller frees with
// free(); on failure it is null and *count 0.
bool load_wav_file(const char* path, float** samples, size_t* count, int32_t* sample_rate);

// A 16-bit PCM file as its format and raw samples (channels interleaved),
// read without printing anything: false when it is not such a file.
struct WavPcm16 {
    int channels = 0;
    int sample_rate = 0;
    std::vector<int16_t> samples;
};
bool read_wav_pcm16(const char* path, WavPcm16& out);

// One channel, 16-bit, samples clipped to [-1, 1]; written under path +
// ".part" and renamed over path, so a failed write leaves no cut-off file.
bool save_wav_file(const char* path, const float* samples, size_t count, int32_t sample_rate);

// Whether the header's two 32-bit sizes can hold this many 16-bit samples.
bool wav_mono_pcm16_fits(uint64_t sample_count);
// The 44-byte header of a one-channel 16-bit file of sample_count samples;
// the count must fit.
std::vector<uint8_t> wav_mono_pcm16_header(uint64_t sample_count, int32_t sample_rate);
// That header and the data, each sample converted by to_pcm; count must fit.
std::vector<uint8_t> wav_mono_pcm16_bytes(const float* samples, size_t count, int32_t sample_rate,
                                          int16_t (*to_pcm)(float));

}  // namespace wexhollow
