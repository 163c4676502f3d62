// The input dump: every stream's audio as received, rewritten at each crossed
// multiple of 16000 samples and at each stop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/transcriber/transcriber_test_support.hpp"
#include "wexhollow-utils/wav_file.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using test::stderr_of;

// Samples and rate of a dump file; -1 samples when it is not there.
std::pair<long, int32_t> dumped(const fs::path& path) {
    // -1 means no file and -2 means a file that could not be read as WAV, so neither is confused
    // with a real sample count.
    if (!fs::exists(path)) return {-1, 0};
    float* samples = nullptr;
    size_t count = 0;
    int32_t rate = 0;
    if (!load_wav_file(path.c_str(), &samples, &count, &rate)) return {-2, 0};
    // load_wav_file hands back a malloc-style buffer. Only its count and rate are needed here, so
    // it is freed at once.
    std::free(samples);
    return {static_cast<long>(count), rate};
}

class InputDump : public ::testing::Test {
protected:
    // The process id and test name keep each test's folder separate. The destructor removes the
    // folder again.
    InputDump() : folder(fs::temp_directory_path() / ("dump-" + std::to_string(getpid()) + "-" + test_name())) {
        // No model is loaded: these tests only exercise the dump written from received audio.
        options.model_source = MODEL_SOURCE_NONE;
        options.save_input_wav_path = folder.string();
    }
    ~InputDump() override { fs::remove_all(folder); }
    static std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
    fs::path folder;
    TranscriberOptions options;
};

TEST_F(InputDump, RewrittenAtBoundariesAndStops) {
    Transcriber transcriber(options);
    const int32_t id = transcriber.create_stream();
    transcriber.start_stream(id);
    const fs::path file = folder / "input_1.wav";
    const std::vector<float> block(1600, 0.25f);
    std::vector<long> sizes;
    const std::string log = stderr_of([&] {
        // Twenty-one blocks of 1600 samples make 33600 in total. Block 10 (index 9) reaches 16000
        // and block 20 (index 19) reaches 32000, so those two additions rewrite the file. At index
        // 8, with 14400 samples, no file exists yet.
        for (int i = 1; i <= 21; ++i) {
            transcriber.add_audio_to_stream(id, block.data(), block.size(), 16000);
            sizes.push_back(dumped(file).first);
        }
        // Stopping rewrites the file with everything received, 33600 samples.
        transcriber.stop_stream(id);
    });
    EXPECT_EQ(sizes[8], -1);
    EXPECT_EQ(sizes[9], 16000);
    EXPECT_EQ(sizes[18], 16000);
    EXPECT_EQ(sizes[19], 32000);
    EXPECT_EQ(sizes[20], 32000);
    EXPECT_EQ(dumped(file).first, 33600);
    const std::string announced = "Saving audio data to WAV file: '" + file.string() + "'";
    EXPECT_NE(log.find(announced), std::string::npos);
    // The stream is restarted so that stopping it again inside the next capture also counts as a
    // stop.
    transcriber.start_stream(id);
    // Once per path per process, also for a later transcriber.
    Transcriber second(options);
    const std::string later = stderr_of([&] {
        transcriber.stop_stream(id);
        const int32_t other = second.create_stream();
        second.start_stream(other);
        const std::vector<float> big(40000, 0.1f);
        // The single 40000-sample addition crosses both 16000 and 32000 at once.
        second.add_audio_to_stream(other, big.data(), big.size(), 48000);
    });
    EXPECT_EQ(later.find(announced), std::string::npos);
    const auto [count, rate] = dumped(file);
    EXPECT_EQ(count, 40000);  // one rewrite for two boundaries, at the caller's rate
    EXPECT_EQ(rate, 48000);
}

TEST_F(InputDump, StopWithoutAudioWritesAnEmptyFile) {
    Transcriber transcriber(options);
    const int32_t id = transcriber.create_stream();
    // With nothing received, stop still writes a file: 44 bytes is a standard WAV header with no
    // sample data.
    stderr_of([&] { transcriber.stop_stream(id); });
    const fs::path file = folder / "input_1.wav";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 44u);
}

}  // namespace
}  // namespace wexhollow
