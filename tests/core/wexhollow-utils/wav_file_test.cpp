// The WAV reader and writer: a round trip, the chunk walk, and each failure.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/stderr_capture.hpp"
#include "wexhollow-utils/wav_file.hpp"

namespace wexhollow {
namespace {

using test::stderr_of;

// Stores a 16-bit value little-endian, low byte first, as WAV fields are laid out; for example
// 22050 (0x5622) gives the bytes 0x22 then 0x56.
std::string u16(uint16_t v) { return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; }
// The low half goes first, so the four bytes come out little-endian like the reader expects.
std::string wav_u32(uint32_t v) { return u16(static_cast<uint16_t>(v & 0xffff)) + u16(static_cast<uint16_t>(v >> 16)); }

// A chunk is its four-letter id, the body size as 32 bits, then the body; no pad byte is added
// after an odd body.
std::string chunk(const std::string& id, const std::string& body) { return id + wav_u32(static_cast<uint32_t>(body.size())) + body; }

// Builds the 16-byte fmt body; with the defaults, the byte rate is 16000 * 1 * 16 / 8 = 32000 and
// the block align is 2.
std::string fmt(uint16_t format = 1, uint16_t channels = 1, uint32_t rate = 16000, uint16_t bits = 16) {
    return chunk("fmt ", u16(format) + u16(channels) + wav_u32(rate) + wav_u32(rate * channels * bits / 8) +
                             u16(static_cast<uint16_t>(channels * bits / 8)) + u16(bits));
}

// Each sample goes through uint16_t, so a negative value keeps its two's-complement bytes; for
// example -32768 becomes 0x00 0x80.
std::string samples(std::initializer_list<int16_t> values) {
    std::string out;
    for (int16_t v : values) out += u16(static_cast<uint16_t>(v));
    return out;
}

// The RIFF size counts "WAVE" plus every chunk, hence the extra 4.
std::string riff(const std::string& chunks) { return "RIFF" + wav_u32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks; }

struct Loaded {
    bool ok = false;
    std::vector<float> samples;
    int32_t rate = 0;
    std::string err;
};

Loaded load(const std::filesystem::path& path) {
    Loaded l;
    // data and count start out non-null and non-zero, so the failure branch proves the reader
    // resets them to nullptr and 0 rather than leaving them as they were.
    float* data = reinterpret_cast<float*>(&l);
    size_t count = 99;
    // The reader's error text is captured here, so ReadFailures can compare the exact message.
    l.err = stderr_of([&] { l.ok = load_wav_file(path.c_str(), &data, &count, &l.rate); });
    if (l.ok) {
        l.samples.assign(data, data + count);
        // The reader's buffer is released with std::free once it has been copied.
        std::free(data);
    } else {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(count, 0u);
    }
    return l;
}

TEST(WavFile, WriteThenRead) {
    test::TempDir dir;
    const auto path = dir / "out.wav";
    const float in[] = {1.0f, -1.0f, 0.5f, 0.0f, 2.0f, -3.0f, 0.25f};
    ASSERT_TRUE(save_wav_file(path.c_str(), in, 7, 22050));
    const std::string bytes = test::read_file(path);
    // Checks the 44-byte header: RIFF size 50 = 4 ("WAVE") + 24 (fmt chunk) + 8 (data header) + 14
    // (seven 2-byte samples); byte rate 22050 * 2 = 44100.
    EXPECT_EQ(bytes.substr(0, 44), "RIFF" + wav_u32(50) + "WAVE" + chunk("fmt ", u16(1) + u16(1) + wav_u32(22050) + wav_u32(44100) +
                                                                            u16(2) + u16(16)) +
                                       "data" + wav_u32(14));
    // 1.0 becomes 32767, and out-of-range inputs (2.0, -3.0) clamp to the int16 ends.
    EXPECT_EQ(bytes.substr(44), samples({32767, -32768, 16384, 0, 32767, -32768, 8192}));
    // A finished save leaves no ".part" file beside the output.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav.part"));

    const Loaded l = load(path);
    ASSERT_TRUE(l.ok) << l.err;
    EXPECT_EQ(l.rate, 22050);
    // Reading divides by 32768, so a stored 32767 comes back as 32767/32768, not 1.0.
    EXPECT_EQ(l.samples, (std::vector<float>{32767.0f / 32768, -1.0f, 0.5f, 0.0f, 32767.0f / 32768, -1.0f, 0.25f}));
}

TEST(WavFile, ChunkWalk) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<float> samples;
    };
    // fmt().substr(8) drops the id and size to get the bare body, so the second case has a 20-byte
    // fmt body; stereo samples stay interleaved as stored; a data size past the end yields only
    // the bytes present; a trailing odd byte is dropped.
    const Case cases[] = {
        {"a LIST chunk between fmt and data",
         riff(fmt() + chunk("LIST", "INFOabc") + chunk("data", samples({16384, -16384}))),
         {0.5f, -0.5f}},
        {"chunks before fmt and after data, a longer fmt",
         riff(chunk("JUNK", "xyz") + chunk("fmt ", fmt().substr(8) + "ext!") + chunk("data", samples({8192})) +
              chunk("LIST", "tail")),
         {0.25f}},
        {"stereo: interleaved", riff(fmt(1, 2) + chunk("data", samples({1, 2, 3, 4}))),
         {1.0f / 32768, 2.0f / 32768, 3.0f / 32768, 4.0f / 32768}},
        {"a data size past the end", riff(fmt() + "data" + wav_u32(1000) + samples({-32768, 16384})), {-1.0f, 0.5f}},
        {"an odd byte at the end", riff(fmt() + chunk("data", samples({16384}) + "x")), {0.5f}},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        test::write_file(dir / "in.wav", c.file);
        const Loaded l = load(dir / "in.wav");
        ASSERT_TRUE(l.ok) << c.what << ": " << l.err;
        EXPECT_EQ(l.rate, 16000) << c.what;
        EXPECT_EQ(l.samples, c.samples) << c.what;
    }
}

TEST(WavFile, ReadFailures) {
    struct Case {
        std::string file;
        const char* message;
    };
    // "RIF" is too short for a header; a 10-byte fmt is under 16 bytes; the fmt that claims 16
    // bytes but holds 8 is truncated; 8-bit and format-3 files are rejected; a data chunk placed
    // before fmt is not found; zero or one data byte holds no whole sample.
    const Case cases[] = {
        {"RIFX" + wav_u32(4) + "WAVE", "Not a RIFF file"},
        {"RIF", "Not a RIFF file"},
        {"RIFF" + wav_u32(4) + "AVI ", "Not a WAVE file"},
        {riff(chunk("data", samples({1}))), "No fmt chunk found"},
        {riff(chunk("fmt ", "0123456789")), "fmt chunk too small"},
        {riff("fmt " + wav_u32(16) + "01234567"), "Truncated fmt chunk"},
        {riff(fmt(1, 1, 16000, 8) + chunk("data", "ab")), "Only 16-bit PCM WAV files are supported"},
        {riff(fmt(3, 1, 16000, 32) + chunk("data", "abcd")), "Only 16-bit PCM WAV files are supported"},
        {riff(chunk("data", samples({1})) + fmt()), "No data chunk found"},
        {riff(fmt() + chunk("data", "")), "No samples found"},
        {riff(fmt() + chunk("data", "x")), "No samples found"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        test::write_file(dir / "bad.wav", c.file);
        const Loaded l = load(dir / "bad.wav");
        EXPECT_FALSE(l.ok) << c.message;
        EXPECT_EQ(l.err, std::string(c.message) + "\n");
    }
    const Loaded missing = load(dir / "missing.wav");
    EXPECT_FALSE(missing.ok);
    // An open failure appends the system's error text to the message.
    EXPECT_EQ(missing.err, "Failed to open WAV file: No such file or directory\n");
}

TEST(WavFile, WriteFailuresReportFalseAndKeepTheOldFile) {
    test::TempDir dir;
    const float in[4096] = {};
    // The folder "no" does not exist, so opening the output fails.
    std::string err = stderr_of([&] { EXPECT_FALSE(save_wav_file((dir / "no" / "x.wav").c_str(), in, 4, 16000)); });
    EXPECT_EQ(err, "Failed to open WAV file: No such file or directory\n");

    const auto path = dir / "kept.wav";
    test::write_file(path, "old");
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    // A 1000-byte file-size limit stops a 4096-sample file (8236 bytes) partway; ignoring SIGXFSZ
    // makes the write fail with "File too large" instead of killing the test.
    limit.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &limit);
    bool saved = true;
    err = stderr_of([&] { saved = save_wav_file(path.c_str(), in, 4096, 16000); });
    // The limit and handler are restored right after the call, before any check runs.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(err, "Failed to write WAV file: File too large\n");
    // The failed save leaves the old contents and no ".part" file behind.
    EXPECT_EQ(test::read_file(path), "old");
    EXPECT_FALSE(std::filesystem::exists(dir / "kept.wav.part"));
}

}  // namespace
}  // namespace wexhollow
