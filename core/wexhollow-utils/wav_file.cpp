/*
 * Reads and writes 16-bit PCM WAV files with little-endian helpers over stdio. Both readers go
 * through read_pcm16_layout, which checks the RIFF/WAVE header, walks to the fmt and then the data
 * chunk, and caps the data length at what the file really holds. load_wav_file scales the samples
 * to floats and prints each failure, while read_wav_pcm16 keeps raw int16 values and prints
 * nothing. Writing first asks wav_mono_pcm16_fits whether the sizes fit the header's 32-bit
 * fields. It then builds the whole file in memory, the 44-byte header followed by the samples, and
 * hands it to write_part_file in one call.
 */
#include "wexhollow-utils/wav_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "wexhollow-utils/part_file.hpp"

namespace wexhollow {

namespace {

void print_line(const std::string& text) {
    std::cerr << text << "\n";
    std::cerr.flush();
}

void print_system_error(const char* text, int error) { print_line(std::string(text) + ": " + std::strerror(error)); }

// Fields are little-endian with the first byte low: the bytes 0x44 0xAC read as 0xAC44, which is
// 44100.
bool read_u16(FILE* f, uint16_t* value) {
    unsigned char b[2];
    if (std::fread(b, 1, 2, f) != 2) return false;
    *value = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool read_u32(FILE* f, uint32_t* value) {
    unsigned char b[4];
    if (std::fread(b, 1, 4, f) != 4) return false;
    *value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
             (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

bool read_id(FILE* f, char id[4]) { return std::fread(id, 1, 4, f) == 4; }

// Walks chunks until one named want; false when the file ends first.
bool find_chunk(FILE* f, const char* want, uint32_t* size) {
    char id[4];
    // Each chunk starts with a 4-byte id and a 32-bit size; a failed read of either is how the end
    // of the file shows.
    while (read_id(f, id) && read_u32(f, size)) {
        // On a match f stands at the chunk's first body byte and *size holds its length, which the
        // caller reads next.
        if (std::memcmp(id, want, 4) == 0) return true;
        if (fseeko(f, static_cast<off_t>(*size), SEEK_CUR) != 0) return false;
    }
    return false;
}

struct Pcm16Layout {
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint64_t data_bytes = 0;  // no more than the file holds
};

// Reads a 16-bit PCM file's header and leaves f at its first sample; null
// when that worked, else what is wrong with the file.
const char* read_pcm16_layout(FILE* f, Pcm16Layout& layout) {
    char id[4];
    if (!read_id(f, id) || std::memcmp(id, "RIFF", 4) != 0) return "Not a RIFF file";
    uint32_t riff_size = 0;
    // The RIFF size is read only to step past it; nothing compares it with the file.
    if (!read_u32(f, &riff_size) || !read_id(f, id) || std::memcmp(id, "WAVE", 4) != 0) return "Not a WAVE file";

    uint32_t size = 0;
    if (!find_chunk(f, "fmt ", &size)) return "No fmt chunk found";
    if (size < 16) return "fmt chunk too small";
    uint16_t format = 0, block_align = 0, bits = 0;
    uint32_t byte_rate = 0;
    if (!read_u16(f, &format) || !read_u16(f, &layout.channels) || !read_u32(f, &layout.rate) ||
        !read_u32(f, &byte_rate) || !read_u16(f, &block_align) || !read_u16(f, &bits))
        return "Truncated fmt chunk";
    // A fmt body longer than 16 bytes has the rest skipped so that f reaches the next chunk; a
    // size of 18 skips 2 bytes.
    if (size > 16 && fseeko(f, static_cast<off_t>(size - 16), SEEK_CUR) != 0) return "Truncated fmt chunk";
    if (format != 1 || bits != 16) return "Only 16-bit PCM WAV files are supported";

    // The data search resumes where fmt ended, so a data chunk placed before fmt is passed over
    // and the file is refused.
    if (!find_chunk(f, "data", &size)) return "No data chunk found";
    // The end of the file is measured so that a declared size larger than what follows is cut to
    // the bytes present (1000 declared with 600 left gives 600), and f is then put back at the
    // first sample.
    const off_t start = ftello(f);
    if (start < 0 || fseeko(f, 0, SEEK_END) != 0) return "Failed to determine WAV data size";
    const off_t end = ftello(f);
    if (end < 0) return "Failed to determine WAV data size";
    if (end < start || fseeko(f, start, SEEK_SET) != 0) return "Failed to seek to WAV data";
    layout.data_bytes = size;
    if (layout.data_bytes > static_cast<uint64_t>(end - start)) layout.data_bytes = static_cast<uint64_t>(end - start);
    return nullptr;
}

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>((v >> shift) & 0xff));
}

void put_id(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

int16_t to_pcm16(float sample) {
    if (!(sample <= 1.0f)) sample = 1.0f;  // a NaN becomes 1.0 too
    if (!(sample >= -1.0f)) sample = -1.0f;
    const int value = static_cast<int>(sample * 32768.0f);
    return static_cast<int16_t>(value > 32767 ? 32767 : value);
}

}  // namespace

// The limit is 2147483629 samples: their 4294967258 data bytes plus 36 give 4294967294, which
// still fits in 32 bits.
bool wav_mono_pcm16_fits(uint64_t sample_count) {
    // The RIFF size field must hold the data plus 36 header bytes.
    return sample_count <= (UINT32_MAX - 36) / 2;
}

std::vector<uint8_t> wav_mono_pcm16_header(uint64_t sample_count, int32_t sample_rate) {
    const uint32_t data_bytes = static_cast<uint32_t>(sample_count * 2);
    std::vector<uint8_t> bytes;
    bytes.reserve(44);
    put_id(bytes, "RIFF");
    put_u32(bytes, data_bytes + 36);
    put_id(bytes, "WAVE");
    put_id(bytes, "fmt ");
    put_u32(bytes, 16);
    put_u16(bytes, 1);
    put_u16(bytes, 1);
    put_u32(bytes, static_cast<uint32_t>(sample_rate));
    // Byte rate is the rate times two bytes per mono frame, so 16000 Hz gives 32000.
    put_u32(bytes, static_cast<uint32_t>(sample_rate) * 2);
    put_u16(bytes, 2);
    put_u16(bytes, 16);
    put_id(bytes, "data");
    put_u32(bytes, data_bytes);
    return bytes;
}

std::vector<uint8_t> wav_mono_pcm16_bytes(const float* samples, size_t count, int32_t sample_rate,
                                          int16_t (*to_pcm)(float)) {
    std::vector<uint8_t> bytes = wav_mono_pcm16_header(count, sample_rate);
    bytes.reserve(44 + 2 * count);
    for (size_t i = 0; i < count; ++i) put_u16(bytes, static_cast<uint16_t>(to_pcm(samples[i])));
    return bytes;
}

bool read_wav_pcm16(const char* path, WavPcm16& out) {
    // out is reset first, so a false return leaves it empty.
    out = WavPcm16{};
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    Pcm16Layout layout;
    if (read_pcm16_layout(f, layout) != nullptr || layout.channels == 0) {
        std::fclose(f);
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(layout.data_bytes));
    // A short read is kept: the buffer shrinks to the bytes actually read, and the halving below
    // drops an odd last byte.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    out.channels = layout.channels;
    out.sample_rate = static_cast<int>(layout.rate);
    out.samples.resize(bytes.size() / 2);
    for (size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    return true;
}

bool load_wav_file(const char* path, float** samples, size_t* count, int32_t* sample_rate) {
    if (!samples || !count || !sample_rate || !path) {
        print_line("load_wav_file: null argument");
        return false;
    }
    *samples = nullptr;
    *count = 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        print_system_error("Failed to open WAV file", errno);
        return false;
    }
    auto report = [&](const char* message) {
        std::fclose(f);
        print_line(message);
        return false;
    };
    Pcm16Layout layout;
    if (const char* wrong = read_pcm16_layout(f, layout)) return report(wrong);

    // An odd data length loses its last byte: 7 bytes give 3 samples.
    const size_t n = static_cast<size_t>(layout.data_bytes / 2);
    if (n == 0) return report("No samples found");
    auto* out = static_cast<float*>(std::malloc(n * sizeof(float)));
    if (!out) {
        std::fclose(f);
        char text[64];
        std::snprintf(text, sizeof text, "Failed to allocate %zu samples", n);
        print_line(text);
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        uint16_t raw = 0;
        if (!read_u16(f, &raw)) {
            std::free(out);
            std::fclose(f);
            char text[64];
            std::snprintf(text, sizeof text, "Failed to read sample %zu", i);
            print_line(text);
            return false;
        }
        // Scaling by 2^-15 maps -32768 to -1.0 and 32767 to about 0.99997.
        out[i] = static_cast<float>(static_cast<int16_t>(raw)) * 0x1p-15f;
    }
    std::fclose(f);
    *samples = out;
    *count = n;
    *sample_rate = static_cast<int32_t>(layout.rate);
    return true;
}

bool save_wav_file(const char* path, const float* samples, size_t count, int32_t sample_rate) {
    // A null sample pointer is accepted only with count 0, which writes a header and no data.
    if (!path || (!samples && count > 0)) {
        print_line("save_wav_file: null argument");
        return false;
    }
    if (!wav_mono_pcm16_fits(count)) {
        print_line("Too many samples for a WAV file");
        return false;
    }
    const std::vector<uint8_t> bytes = wav_mono_pcm16_bytes(samples, count, sample_rate, to_pcm16);
    const PartFileWrite result = write_part_file(path, bytes.data(), bytes.size());
    // An open failure gets its own message; both messages use the error number carried in result.
    if (result.failed_step == PartFileWrite::open) {
        print_system_error("Failed to open WAV file", result.error);
        return false;
    }
    if (!result.ok()) {
        print_system_error("Failed to write WAV file", result.error);
        return false;
    }
    return true;
}

}  // namespace wexhollow
