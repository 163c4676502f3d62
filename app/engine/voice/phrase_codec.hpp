#pragma once
// One cached line as a file: the "WXOP" header and 20 ms Opus packets of a
// mono 16 kbit/s stream.
#include <cstdint>
#include <vector>

namespace wexhollow {

struct PcmLine {
    std::vector<std::int16_t> samples;
    std::int32_t sample_rate = 0;
};

// Samples in 20 ms at the rate, or 0 for a rate Opus has no such frame at.
int opus_frame_samples(std::int32_t sample_rate);

// The bytes of a line file. Throws std::runtime_error ("phrase cache: ...").
std::vector<std::uint8_t> encode_phrase(const std::int16_t* samples, std::uint64_t count, std::int32_t sample_rate);

// The line of a line file. Every field is checked against the bytes there
// are; a damaged file throws std::runtime_error ("phrase cache: ...").
PcmLine decode_phrase(const std::uint8_t* data, std::size_t size);

// Bytes the line would take as 16 kHz 16-bit PCM over the file's bytes.
double compression_ratio(std::uint64_t file_bytes, std::uint64_t sample_count, std::int32_t sample_rate);

}  // namespace wexhollow
