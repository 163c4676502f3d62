// The ear on the real speech library with the fixture streaming model and
// the file microphone playing a real recording. The fixture's words are not
// English: these tests check the plumbing against the same library driven
// directly through its C interface, never the words.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include <unistd.h>

#include "engine/voice/ear.hpp"
#include "engine/voice/transcriber_client.hpp"
#include "wexhollow-c-api/wexhollow_c_api.h"
#include "wexhollow-utils/wav_file.hpp"
#include "support/build_folders.h"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;

const char* kLibrivoxClip = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav";

std::vector<float> clip_samples() {
    WavPcm16 wav;
    EXPECT_TRUE(read_wav_pcm16(kLibrivoxClip, wav));
    std::vector<float> out(wav.samples.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(wav.samples[i]) / 32768.0f;
    return out;
}

// The library driven directly through its C interface: the ear's options,
// 1,600-sample blocks, an update after every 6,400 samples (cadence) and, as
// the ear's stop and second pass do, one forced update after the last block
// when audio came after the previous one.
std::string direct_text(const fs::path& model, const std::vector<float>& samples, bool cadence) {
    const option_t options[] = {{"keyterm_boost", "3.000000"},
                                {"context_max_terms", "100"},
                                {"transcription_interval", "0.4"},
                                {"return_audio_data", "false"}};
    const int32_t handle = wexhollow_load_transcriber_from_files(model.c_str(), 2, options, 4, 30000);
    EXPECT_GE(handle, 0);
    const int32_t stream = wexhollow_create_stream(handle, 0);
    EXPECT_GE(stream, 0);
    EXPECT_EQ(wexhollow_start_stream(handle, stream), 0);
    std::string text;
    auto update = [&](int32_t flags) {
        transcript_t* transcript = nullptr;
        EXPECT_EQ(wexhollow_transcribe_stream(handle, stream, flags, &transcript), 0);
        std::vector<TranscriptLine> lines;
        for (uint64_t i = 0; transcript != nullptr && i < transcript->line_count; ++i) {
            TranscriptLine line;
            if (transcript->lines[i].text != nullptr) line.text = transcript->lines[i].text;
            line.is_complete = transcript->lines[i].is_complete != 0;
            lines.push_back(line);
        }
        text = heard_text(lines).text;
    };
    size_t since = 0;
    for (size_t at = 0; at < samples.size(); at += 1600) {
        const size_t n = std::min<size_t>(1600, samples.size() - at);
        EXPECT_EQ(wexhollow_transcribe_add_audio_to_stream(handle, stream, samples.data() + at, n, 16000, 0), 0);
        since += n;
        if (cadence && since >= 6400) {
            since = 0;
            update(0);
        }
    }
    if (since > 0) update(1);
    wexhollow_free_stream(handle, stream);
    wexhollow_free_transcriber(handle);
    return text;
}

class RealEar : public testing::Test {
protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() / ("real-ear-" + std::to_string(::getpid()));
        fs::remove_all(base_);
        // Named like a real model so that its architecture can be read.
        model_ = base_ / "tiny-streaming-en";
        fs::create_directories(model_);
        fs::copy(fs::path(build_fixtures_dir()) / "stt-streaming", model_, fs::copy_options::recursive);
        times_ = base_ / "times.txt";
        ::setenv("WEXHOLLOW_AUDIO_IN", (std::string("file:") + kLibrivoxClip).c_str(), 1);
        ::setenv("WEXHOLLOW_AUDIO_TIMES", times_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("WEXHOLLOW_AUDIO_IN");
        ::unsetenv("WEXHOLLOW_AUDIO_TIMES");
        fs::remove_all(base_);
    }
    // Waits for the file microphone's "end" event (the clip's last sample handed back).
    bool wait_for_end(size_t ends) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(times_);
            size_t seen = 0;
            for (std::string line; std::getline(in, line);) seen += line.find("\tend\t") != std::string::npos;
            if (seen >= ends) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    fs::path base_;
    fs::path model_;
    fs::path times_;
};

TEST_F(RealEar, TheStopKeepsTheLastWordsAndTheSecondPassMatchesAFreshStream) {
    const std::vector<float> clip = clip_samples();
    ASSERT_GT(clip.size(), 40000u);
    Ear ear(model_);
    ear.start();
    ASSERT_TRUE(wait_for_end(1));
    const HeardText stopped = ear.stop();
    const std::vector<float> recording = ear.recording();
    ASSERT_GE(recording.size(), clip.size());
    EXPECT_TRUE(std::equal(clip.begin(), clip.end(), recording.begin()));
    for (size_t i = clip.size(); i < recording.size(); ++i) ASSERT_EQ(recording[i], 0.0f);
    EXPECT_FALSE(stopped.text.empty());
    EXPECT_EQ(stopped.text, direct_text(model_, recording, true));

    EXPECT_EQ(ear.transcribe_again(""), direct_text(model_, recording, false));

    // The timing record: open, end, close of the one device.
    std::ifstream in(times_);
    std::vector<std::string> events;
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        const size_t second = line.find('\t', tab + 1);
        events.push_back(line.substr(tab + 1, second - tab - 1));
        EXPECT_EQ(line.substr(second + 1), kLibrivoxClip);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"open", "end", "close"}));
}

TEST_F(RealEar, TheWordsHeardMoveWhileListeningAndTheLineClosesAfterTheSpeech) {
    Ear ear(model_);
    ear.start();
    std::set<std::string> texts;
    bool complete = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!complete && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const HeardText now = ear.heard();
        if (!now.text.empty()) texts.insert(now.text);
        complete = now.complete;
    }
    ear.stop();
    EXPECT_TRUE(complete);
    EXPECT_GE(texts.size(), 2u);
}

}  // namespace
}  // namespace wexhollow
