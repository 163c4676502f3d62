// The audio outputs behind the voice's player: the file device plays in real
// time, keeps only what was played, names its files in order of opening and
// records its events; a bad setting opens nothing; ALSA plays on its null
// device.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/audio_output.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/stderr_capture.hpp"

namespace wexhollow::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;

// Lists every entry in the folder, not only finished .wav files, so an open .part file shows up
// too. The list is sorted by name, so files numbered in opening order come out in that order.
// std::filesystem::directory_iterator throws if the folder does not exist.
std::vector<fs::path> wavs_in(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Reads four bytes from the given offset as an unsigned little-endian number, shifting in from the
// highest byte down. For example, the bytes 0x80 0x3E 0x00 0x00 give 0x3E80, which is 16000. The
// caller must make sure at + 4 does not exceed the string's size.
uint32_t le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

// Polls every 5 ms with no time limit, so a ticket that never plays hangs the test.
void wait_played(AudioOutput& out, uint64_t ticket) {
    while (!out.played(ticket)) std::this_thread::sleep_for(5ms);
}

TEST(FileOutput, BlocksPlayInTurnAndTheWavHoldsThemOnceClosed) {
    TempDir dir;
    std::vector<int16_t> block(800, 1000);  // 50 ms at 16000 Hz
    auto started = std::chrono::steady_clock::now();
    {
        auto out = open_file_output((dir / "out").string(), 16000);
        ASSERT_TRUE(out);
        auto a = out->write(block.data(), block.size());
        auto b = out->write(block.data(), block.size());
        ASSERT_TRUE(a && b);
        // Right after both writes, the second block cannot have played yet, because it ends 100 ms
        // after the start.
        EXPECT_FALSE(out->played(*b));
        wait_played(*out, *b);
        // The second block ends one block's time after the first.
        EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
        auto files = wavs_in(dir / "out");
        ASSERT_EQ(files.size(), 1u);
        // While the output is open its file has the .part extension; it becomes .wav only when the
        // output is destroyed at the end of this scope.
        EXPECT_EQ(files[0].extension(), ".part");
    }
    auto files = wavs_in(dir / "out");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".wav");
    std::string bytes = test::read_file(files[0]);
    // The file is a 44-byte header plus two blocks of 800 samples at 2 bytes each: 44 + 3200 =
    // 3244 bytes.
    ASSERT_EQ(bytes.size(), 44u + 2 * 1600);
    // Offset 4 holds the RIFF size, which is the file size minus 8 (36 + 3200). Offset 24 holds
    // the sample rate and offset 40 the data size in bytes.
    EXPECT_EQ(le32(bytes, 4), 36u + 3200);
    EXPECT_EQ(le32(bytes, 24), 16000u);
    EXPECT_EQ(le32(bytes, 40), 3200u);
}

TEST(FileOutput, AResetDropsWhatHasNotPlayed) {
    TempDir dir;
    std::vector<int16_t> block(24000, 500);  // one second each
    fs::path wav;
    {
        auto out = open_file_output(dir.path().string(), 24000);
        ASSERT_TRUE(out);
        auto a = out->write(block.data(), block.size());
        out->write(block.data(), block.size());
        // After 50 ms only the start of the first block has played. The reset drops the rest of it
        // and all of the second block, and the first ticket then counts as played.
        std::this_thread::sleep_for(50ms);
        out->reset();
        EXPECT_TRUE(out->played(*a));
    }
    auto files = wavs_in(dir.path());
    ASSERT_EQ(files.size(), 1u);
    // The data size is in bytes, so the bound of 24000 is 12000 samples, half a second at this
    // rate.
    uint32_t data = le32(test::read_file(files[0]), 40);
    EXPECT_GT(data, 0u);
    EXPECT_LT(data, 24000u);  // a part of the first second, none of the second
}

TEST(FileOutput, EachOutputOpenedGetsTheNextNumberAndItsEventsAreRecorded) {
    TempDir dir;
    // Points the event record at a tab-separated file for as long as this guard lives.
    ScopedEnv times("WEXHOLLOW_AUDIO_TIMES", (dir / "times.tsv").c_str());
    std::vector<int16_t> block(160, 7);
    fs::path first, second;
    {
        auto a = open_file_output((dir / "w").string(), 16000);
        auto b = open_file_output((dir / "w").string(), 16000);
        ASSERT_TRUE(a && b);
        a->write(block.data(), block.size());
    }
    auto files = wavs_in(dir / "w");
    ASSERT_EQ(files.size(), 2u);
    std::string n1 = files[0].filename().string(), n2 = files[1].filename().string();
    // Characters 4 to 7 of each file name hold its number, and the output opened second gets the
    // first one's number plus one.
    EXPECT_EQ(std::stoi(n2.substr(4, 4)), std::stoi(n1.substr(4, 4)) + 1) << n1 << " " << n2;
    std::vector<std::string> events;
    for (const auto& line : test::lines_of(test::read_file(dir / "times.tsv"))) {
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        // The first field must be a number above this bound; the rest of the line, after the tab,
        // is the event.
        EXPECT_GT(std::stoll(line.substr(0, tab)), 1700000000000000LL);
        events.push_back(line.substr(tab + 1));
    }
    std::string a = files[0].string(), b = files[1].string();
    // Both opens are recorded in order, and "first" appears only for a, the output written to. The
    // closes come in reverse order because b is destroyed before a at the end of the scope.
    EXPECT_EQ(events, (std::vector<std::string>{"open\t" + a, "open\t" + b, "first\t" + a, "close\t" + b,
                                                 "close\t" + a}));
}

TEST(AudioOutput, AnUnknownSettingOpensNothingAndSaysSoOnce) {
    ScopedEnv out("WEXHOLLOW_AUDIO_OUT", "speakers");
    std::string err = test::stderr_of([] {
        EXPECT_FALSE(open_audio_output(24000));
        // Two failed opens, yet the expectation below requires the message only once.
        EXPECT_FALSE(open_audio_output(24000));
    });
    EXPECT_EQ(err, "voice: WEXHOLLOW_AUDIO_OUT must be empty, alsa:<device> or file:<folder>\n");
}

TEST(AudioOutput, AnInstalledOpenerStandsInForTheDevice) {
    int opened = 0;
    {
        // For the guard's lifetime, open_audio_output calls this opener instead of a device. It
        // returns nullptr here, so the open fails; the count of 1 shows it was called exactly
        // once.
        ScopedAudioOutput guard([&](int32_t) -> std::unique_ptr<AudioOutput> {
            ++opened;
            return nullptr;
        });
        EXPECT_FALSE(open_audio_output(16000));
    }
    EXPECT_EQ(opened, 1);
}

TEST(AlsaOutput, PlaysOnTheNullDevice) {
    ScopedEnv out("WEXHOLLOW_AUDIO_OUT", "alsa:null");
    auto device = open_audio_output(24000);
    ASSERT_TRUE(device) << "alsa-lib's null device did not open";
    // 2400 samples at 24000 Hz is 100 ms per block. Each block is waited on before the next is
    // written.
    std::vector<int16_t> block(2400, 100);
    for (int i = 0; i < 3; ++i) {
        auto ticket = device->write(block.data(), block.size());
        ASSERT_TRUE(ticket);
        wait_played(*device, *ticket);
    }
    device->reset();
}

}  // namespace
}  // namespace wexhollow::platform
