// The capture devices behind the ear's microphone: the file microphone on
// small WAVs, the choice of device, and ALSA's null device.
#include "platform/audio_capture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

#include "wexhollow-utils/wav_file.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Four 100 ms buffers circulating as the ear keeps them.
struct Buffers {
    // 3200 bytes is 1600 16-bit samples, which is 100 ms at 16 kHz mono. The bytes are filled with
    // 0xAB, so a byte the device never wrote differs from both clip and silence.
    std::array<std::vector<uint8_t>, 4> bytes;
    std::array<CaptureBuffer, 4> headers;
    Buffers() {
        for (size_t i = 0; i < 4; ++i) {
            bytes[i].assign(3200, 0xAB);
            // Each header points into its own vector's storage, so the vectors must not be resized
            // after this.
            headers[i].data = bytes[i].data();
            headers[i].buffer_length = 3200;
        }
    }
    int16_t sample(size_t buffer, size_t i) const {
        // Joins two bytes, low byte first, into sample i.
        return static_cast<int16_t>(bytes[buffer][2 * i] | (bytes[buffer][2 * i + 1] << 8));
    }
};

class FileMicrophone : public testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the process id and the test name, so no two tests or runs share
        // one. WEXHOLLOW_AUDIO_TIMES sends the device's event log to times.txt.
        dir_ = fs::temp_directory_path() / ("file-mic-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        times_ = dir_ / "times.txt";
        ::setenv("WEXHOLLOW_AUDIO_TIMES", times_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("WEXHOLLOW_AUDIO_TIMES");
        ::unsetenv("WEXHOLLOW_AUDIO_IN");
        fs::remove_all(dir_);
    }
    // A clip whose sample i is i + 1, so where each sample went shows.
    fs::path ramp(size_t count, int rate = 16000, int channels = 1) {
        std::vector<float> samples(count * static_cast<size_t>(channels));
        // The value (i + 1) / 32768 is multiplied back by 32768 when written, so sample i reads as
        // i + 1. For example, index 0 holds 1 and index 1599 holds 1600.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i + 1) / 32768.0f;
        const fs::path path = dir_ / "ramp.wav";
        std::vector<uint8_t> bytes =
            wav_mono_pcm16_bytes(samples.data(), samples.size(), rate, [](float s) {
                return static_cast<int16_t>(s * 32768.0f);
            });
        // Offset 22 is the channel count in the canonical 44-byte WAV header. Writing 2 there
        // marks mono data as stereo, which the open must refuse.
        if (channels == 2) bytes[22] = 2;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        std::ifstream in(times_);
        for (std::string line; std::getline(in, line);) {
            // Each log line is a timestamp, a tab, the event, a tab and the path. The result keeps
            // "event path" and drops the time.
            const size_t a = line.find('\t');
            const size_t b = line.find('\t', a + 1);
            EXPECT_GT(std::stoll(line.substr(0, a)), 1600000000000000LL);  // microseconds since 1970
            out.push_back(line.substr(a + 1, b - a - 1) + " " + line.substr(b + 1));
        }
        return out;
    }

    fs::path dir_;
    fs::path times_;
};

TEST_F(FileMicrophone, FillsTheBuffersInTheOrderHandedThenSilenceAndTellsTheEnd) {
    // With 2000 samples, buffer 2 gets samples 1 to 1600 and buffer 0 gets 1601 to 2000 followed
    // by silence. Buffer 3 is all silence.
    const fs::path wav = ramp(2000);  // one buffer and a quarter
    ::setenv("WEXHOLLOW_AUDIO_IN", ("file:" + wav.string()).c_str(), 1);
    auto device = make_capture_device();
    BufferEvent event;
    Buffers b;
    ASSERT_EQ(device->open(CaptureFormat{}, event), 0);
    // The buffers are handed over out of index order, so the checks below show the device fills
    // them in the order they were added.
    const size_t order[] = {2, 0, 3, 1};
    for (size_t i : order) {
        ASSERT_EQ(device->prepare(b.headers[i]), 0);
        ASSERT_EQ(device->add_buffer(b.headers[i]), 0);
    }
    ASSERT_EQ(device->start(), 0);
    // Three buffers come back, in the order they were handed over.
    for (size_t k = 0; k < 3; ++k) {
        while (!b.headers[order[k]].done()) ASSERT_TRUE(event.wait_for(5s)) << k;
        EXPECT_EQ(b.headers[order[k]].bytes_recorded, 3200u);
    }
    EXPECT_EQ(b.sample(2, 0), 1);
    EXPECT_EQ(b.sample(2, 1599), 1600);
    EXPECT_EQ(b.sample(0, 0), 1601);
    EXPECT_EQ(b.sample(0, 399), 2000);
    EXPECT_EQ(b.sample(0, 400), 0);  // the clip is over: silence
    EXPECT_EQ(b.sample(3, 1599), 0);
    ASSERT_EQ(device->stop(), 0);
    // The stop hands back what the last buffer holds so far; the reset the rest.
    EXPECT_TRUE(b.headers[1].done());
    EXPECT_LE(b.headers[1].bytes_recorded, 3200u);
    EXPECT_EQ(b.headers[1].bytes_recorded % 2, 0u);
    // reset returns the buffers still queued.
    ASSERT_EQ(device->reset(), 0);
    for (size_t i : order) EXPECT_EQ(device->unprepare(b.headers[i]), 0);
    ASSERT_EQ(device->close(), 0);
    // Stop and reset log nothing. The end entry marks where the clip ran out.
    EXPECT_EQ(events(), (std::vector<std::string>{"open " + wav.string(), "end " + wav.string(),
                                                  "close " + wav.string()}));
}

TEST_F(FileMicrophone, EachStartPlaysTheClipFromItsBeginning) {
    const fs::path wav = ramp(100);
    // The file device is made directly, without the environment setting.
    auto device = make_file_capture_device(wav.string());
    BufferEvent event;
    Buffers b;
    ASSERT_EQ(device->open(CaptureFormat{}, event), 0);
    // Two rounds on one open device. Each start reads from sample 1 again, and each logs its own
    // end entry.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(device->prepare(b.headers[0]), 0);
        ASSERT_EQ(device->add_buffer(b.headers[0]), 0);
        ASSERT_EQ(device->start(), 0);
        while (!b.headers[0].done()) ASSERT_TRUE(event.wait_for(5s));
        EXPECT_EQ(b.sample(0, 0), 1) << round;
        EXPECT_EQ(b.sample(0, 99), 100) << round;
        ASSERT_EQ(device->stop(), 0);
    }
    ASSERT_EQ(device->close(), 0);
    EXPECT_EQ(events(), (std::vector<std::string>{"open " + wav.string(), "end " + wav.string(),
                                                  "end " + wav.string(), "close " + wav.string()}));
}

TEST_F(FileMicrophone, ABufferHandedBackUnfilledWhenStoppedAtOnce) {
    const fs::path wav = ramp(16000);
    auto device = make_file_capture_device(wav.string());
    BufferEvent event;
    Buffers b;
    ASSERT_EQ(device->open(CaptureFormat{}, event), 0);
    ASSERT_EQ(device->prepare(b.headers[0]), 0);
    ASSERT_EQ(device->add_buffer(b.headers[0]), 0);
    // A buffer still queued on the device cannot be unprepared.
    EXPECT_NE(device->unprepare(b.headers[0]), 0);  // still with the device
    // The device was never started, so reset hands the buffer back done with no bytes.
    ASSERT_EQ(device->reset(), 0);                   // never started: comes back empty
    EXPECT_TRUE(b.headers[0].done());
    EXPECT_EQ(b.headers[0].bytes_recorded, 0u);
    EXPECT_EQ(device->unprepare(b.headers[0]), 0);
    // Once unprepared, the buffer must be prepared again before it can be queued.
    EXPECT_NE(device->add_buffer(b.headers[0]), 0);  // no longer prepared
    ASSERT_EQ(device->close(), 0);
}

TEST_F(FileMicrophone, RefusesFilesItCannotPlay) {
    struct Case {
        const char* what;
        fs::path path;
    };
    const fs::path missing = dir_ / "missing.wav";
    const fs::path text = dir_ / "text.wav";
    std::ofstream(text) << "not a wav";
    const Case cases[] = {{"missing", missing}, {"text", text}};
    for (const Case& c : cases) {
        auto device = make_file_capture_device(c.path.string());
        BufferEvent event;
        testing::internal::CaptureStderr();
        EXPECT_NE(device->open(CaptureFormat{}, event), 0) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "ear: WEXHOLLOW_AUDIO_IN: " + c.path.string() + " is not a readable 16 kHz mono 16-bit WAV\n");
    }
    // An 8 kHz clip and a stereo header are refused with the same message as a missing file.
    for (auto [rate, channels] : {std::pair{8000, 1}, std::pair{16000, 2}}) {
        const fs::path wav = ramp(100, rate, channels);
        auto device = make_file_capture_device(wav.string());
        BufferEvent event;
        testing::internal::CaptureStderr();
        EXPECT_NE(device->open(CaptureFormat{}, event), 0) << rate << " " << channels;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("is not a readable"), std::string::npos);
    }
    // No failed open wrote to the log.
    EXPECT_TRUE(events().empty());
}

TEST(CaptureDeviceSetting, AnUnknownSettingFailsTheOpenWithWhatItMustBe) {
    // An unknown prefix is refused, and so are "file:" and "alsa:" with nothing after the colon.
    for (const char* setting : {"pulse:x", "file:", "alsa:"}) {
        ::setenv("WEXHOLLOW_AUDIO_IN", setting, 1);
        auto device = make_capture_device();
        BufferEvent event;
        testing::internal::CaptureStderr();
        EXPECT_NE(device->open(CaptureFormat{}, event), 0) << setting;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "ear: WEXHOLLOW_AUDIO_IN must be empty, alsa:<device> or file:<wav>\n")
            << setting;
    }
    ::unsetenv("WEXHOLLOW_AUDIO_IN");
}

TEST(BufferEvent, OneWaitTakesOneSignal) {
    BufferEvent event;
    EXPECT_FALSE(event.wait_for(1ms));
    // Two signals before a wait satisfy one wait only; the next wait times out, so signals do not
    // add up.
    event.signal();
    event.signal();
    EXPECT_TRUE(event.wait_for(1ms));
    EXPECT_FALSE(event.wait_for(1ms));
}

TEST(AlsaMicrophone, RecordsFromTheNullDeviceAndStopsCleanly) {
    auto device = make_alsa_capture_device("null");
    BufferEvent event;
    Buffers b;
    ASSERT_EQ(device->open(CaptureFormat{}, event), 0);
    for (CaptureBuffer& h : b.headers) {
        ASSERT_EQ(device->prepare(h), 0);
        ASSERT_EQ(device->add_buffer(h), 0);
    }
    ASSERT_EQ(device->start(), 0);
    while (!b.headers[0].done()) ASSERT_TRUE(event.wait_for(10s));
    // The null device fills a whole buffer, and its first sample is zero.
    EXPECT_EQ(b.headers[0].bytes_recorded, 3200u);
    EXPECT_EQ(b.sample(0, 0), 0);
    // reset without a stop returns every buffer as done, including the ones never filled.
    ASSERT_EQ(device->reset(), 0);
    for (CaptureBuffer& h : b.headers) {
        EXPECT_TRUE(h.done());
        EXPECT_EQ(device->unprepare(h), 0);
    }
    ASSERT_EQ(device->close(), 0);
    // An unknown device name fails the open.
    EXPECT_NE(make_alsa_capture_device("no-such-device-here")->open(CaptureFormat{}, event), 0);
}

}  // namespace
}  // namespace wexhollow
