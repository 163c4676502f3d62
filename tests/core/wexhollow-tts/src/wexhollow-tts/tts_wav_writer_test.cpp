// Synthesized speech saved as a WAV file: header, sample conversion, folders,
// failures, and no ".part" file left behind.
#include "wexhollow-tts/src/wexhollow-tts/tts_wav_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "wexhollow-utils/wav_file.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;

// Copies four raw bytes at the offset, which avoids an unaligned read. The value comes out in host
// byte order.
uint32_t u32_at(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

int16_t i16_at(const std::string& bytes, size_t offset) {
    int16_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 2);
    return v;
}

// An empty sample list gives a 44-byte header. The RIFF size of 36 is 44 minus the first 8 bytes.
// The byte rate of 48000 is 24000 Hz times 2 bytes for mono 16-bit audio, and the data size is 0.
TEST(TtsWavWriter, NoSamplesIsAHeaderOnly) {
    wexhollow::test::TempDir dir;
    const fs::path path = dir / "empty.wav";
    write_wav_mono_pcm16(path, {});
    const std::string bytes = wexhollow::test::read_file(path);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(u32_at(bytes, 4), 36u);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(bytes, 24), 24000u);
    EXPECT_EQ(u32_at(bytes, 28), 48000u);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(u32_at(bytes, 40), 0u);
}

TEST(TtsWavWriter, SamplesAreClippedRoundedAndNaNIsSilence) {
    wexhollow::test::TempDir dir;
    const fs::path path = dir / "a" / "b" / "speech.wav";  // folders made
    // Expected values: 1.5 clips to 32767, and -2.0 clips to -32767 rather than -32768. NaN and
    // infinity both become 0. 0.5 × 32767 = 16383.5 rounds to 16384, and -0.25 × 32767 = -8191.75
    // rounds to -8192.
    const std::vector<float> samples{1.5f, -2.0f, NAN, INFINITY, 0.5f, -0.25f};
    write_wav_mono_pcm16(path, samples);
    const std::string bytes = wexhollow::test::read_file(path);
    ASSERT_EQ(bytes.size(), 44u + 2 * samples.size());
    EXPECT_EQ(u32_at(bytes, 4), 36u + 12u);
    // Six samples of 2 bytes give 12 data bytes and a RIFF size of 48.
    EXPECT_EQ(u32_at(bytes, 40), 12u);
    const int16_t expected[] = {32767, -32767, 0, 0, 16384, -8192};
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(i16_at(bytes, 44 + 2 * i), expected[i]) << i;
    // The data goes through a ".part" file that no longer exists once the write succeeds.
    EXPECT_FALSE(fs::exists(path.string() + ".part"));
}

// Returns the message of the exception thrown by the write, or "no failure".
std::string wav_writer_failure_of(const fs::path& path) {
    try {
        write_wav_mono_pcm16(path, std::vector<float>{0.1f});
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

TEST(TtsWavWriter, FailuresAreReportedAndLeaveNothing) {
    wexhollow::test::TempDir dir;
    const fs::path blocked = dir / "blocked.wav";
    fs::create_directory(blocked.string() + ".part");  // the ".part" file cannot be opened
    EXPECT_EQ(wav_writer_failure_of(blocked), "write_wav_mono_pcm16: cannot open " + blocked.string());
    // A failed open leaves nothing at the target path.
    EXPECT_FALSE(fs::exists(blocked));

    const fs::path taken = dir / "taken";
    fs::create_directory(taken);  // a folder in the file's place: the rename fails
    EXPECT_EQ(wav_writer_failure_of(taken), "write_wav_mono_pcm16: cannot write " + taken.string());
    // After the rename fails, the ".part" file is removed.
    EXPECT_FALSE(fs::exists(taken.string() + ".part"));

    const fs::path file = dir / "file";
    write_wav_mono_pcm16(file, {});
    // When the parent is a file, creating folders throws filesystem_error instead of the writer's
    // own message.
    EXPECT_THROW(write_wav_mono_pcm16(file / "x.wav", {}), fs::filesystem_error);  // a parent that is a file
}

TEST(TtsWavWriter, TheHeaderLimitsTheSampleCount) {
    // 36 + 2 * count must fit the 32-bit size field.
    EXPECT_TRUE(wexhollow::wav_mono_pcm16_fits(2147483629ull));
    // 2 × 2147483629 + 36 = 4294967294 still fits, while one more sample gives 4294967296, one
    // past the largest 32-bit value of 4294967295.
    EXPECT_FALSE(wexhollow::wav_mono_pcm16_fits(2147483630ull));
    EXPECT_FALSE(wexhollow::wav_mono_pcm16_fits(1ull << 40));
}

}  // namespace
}  // namespace wexhollow_tts
