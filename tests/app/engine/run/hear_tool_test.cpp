// --hear run as the program, on the file microphone.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/build_folders.h"
#include "support/process.hpp"
#include "wexhollow-utils/wav_file.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using test::lines_of;
using test::run_program;

// A recorded speech clip that the first test feeds in through the file: form of
// WEXHOLLOW_AUDIO_IN. That test needs the program to accept it and to hear at least one word in
// it.
const std::string kClip = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav";

// The ear's own lines of standard error (the library may add notes of its own).
std::vector<std::string> ear_lines(const std::string& err) {
    // Keeps only lines that begin with "ear: " or "wexhollow_app: ", in their order, so the tests
    // can compare the exact sequence. rfind(prefix, 0) == 0 is a starts-with test.
    std::vector<std::string> out;
    for (const std::string& line : lines_of(err))
        if (line.rfind("ear: ", 0) == 0 || line.rfind("wexhollow_app: ", 0) == 0) out.push_back(line);
    return out;
}

// Each test gets its own root folder under the system temp folder, with a private home and a copy
// of the streaming fixture model.
class HearTool : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep concurrent runs and different tests from sharing a
        // folder.
        base_ = fs::temp_directory_path() / ("hear-tool-" + std::to_string(::getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run with the same pid and test name, so that copy()
        // below does not meet an existing target.
        fs::remove_all(base_);
        fs::create_directories(base_ / "home");
        model_ = base_ / "tiny-streaming-en";
        // The folder name matters: the refusal test shows the program tells the model's kind from
        // its folder name, and a copy named "voices" is refused.
        fs::copy(fs::path(build_fixtures_dir()) / "stt-streaming", model_, fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(base_); }

    // Runs wexhollow_app in base_ with HOME pointed at the private home and the audio source
    // given. The names in the last list are kept out of the child's environment, so host settings
    // such as a speech-model root or audio timing cannot change the outcome.
    test::ProcessResult hear(const std::vector<std::string>& args, const std::string& audio_in) const {
        return run_program(test::bin_path("wexhollow_app"), args, "", base_,
                           {{"HOME", (base_ / "home").string()}, {"WEXHOLLOW_AUDIO_IN", audio_in}},
                           {"WEXHOLLOW_STT_ROOT", "LOCALAPPDATA", "USERPROFILE", "WEXHOLLOW_AUDIO_TIMES"});
    }
    // A regex for the first stdout line. For 5 seconds it matches "ear: <model> loaded in 0.42s;
    // listening for 5s". The load time accepts digits, dots, 'e' and '-' so that exponent forms
    // also match.
    std::string load_line(const fs::path& model, int seconds) const {
        return "^ear: " + model.string() + " loaded in [0-9.e-]+s; listening for " + std::to_string(seconds) + "s$";
    }

    // Root folder of this test, removed in TearDown; model_ lives inside it.
    fs::path base_;
    fs::path model_;
};

// Expected stdout: the load line, then one line per change in what is heard, then a final "heard:
// " line with the full text.
TEST_F(HearTool, PrintsTheWordsAsTheyChangeAndWhatTheStopHeard) {
    const auto r = hear({"--hear", "5", "--stt-model", model_.string()}, "file:" + kClip);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    // Three is the least: the load line, at least one change line and the heard line.
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_TRUE(std::regex_match(lines.front(), std::regex(load_line(model_, 5)))) << lines.front();
    // A change line is a time with one decimal, an optional " (done)" marker and non-empty text,
    // e.g. "[1.3s] (done) she was".
    const std::regex change(R"(^\[[0-9]+\.[0-9]s\]( \(done\))? .+$)");
    std::string last;
    // Walks only the middle lines, skipping the load line and the final heard line.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], change)) << lines[i];
        // Compares from ']' on, so the timestamp is ignored. Two neighbouring lines must differ in
        // their text or in their done marker.
        EXPECT_NE(lines[i].substr(lines[i].find(']')), last);  // printed only when something changed
        last = lines[i].substr(lines[i].find(']'));
    }
    ASSERT_EQ(lines.back().rfind("heard: ", 0), 0u) << lines.back();
    // "heard: " is 7 characters, so a longer line means some words were heard.
    EXPECT_GT(lines.back().size(), 7u);
}

TEST_F(HearTool, InSilencePrintsOnlyTheLoadLineAndNothingHeard) {
    // 16000 zero samples at 16000 Hz is one second of silence, shorter than the 2-second listening
    // window.
    const std::vector<float> silence(16000, 0.0f);
    const fs::path wav = base_ / "silence.wav";
    ASSERT_TRUE(save_wav_file(wav.c_str(), silence.data(), silence.size(), 16000));
    const auto r = hear({"--hear", "2", "--stt-model", model_.string()}, "file:" + wav.string());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    // Exactly two lines: nothing produced a change line, and the heard text is empty.
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(load_line(model_, 2)))) << lines[0];
    EXPECT_EQ(lines[1], "heard: ");
}

TEST_F(HearTool, RefusesWhatItCannotUse) {
    const fs::path voices = base_ / "voices";
    fs::copy(model_, voices, fs::copy_options::recursive);
    struct Case {
        std::vector<std::string> args;
        std::string audio_in;
        // True when the model loaded and printed its load line before the audio source failed. The
        // two "no model" cases fail before that point.
        bool loads;  // the load line comes before the failure
        std::vector<std::string> err;
    };
    // Covered: no model given; a model folder whose name does not tell its kind; a missing WAV; a
    // file that is not a WAV; and an unknown source scheme. The last three also report that the
    // microphone would not open.
    const Case cases[] = {
        {{"--hear", "2"}, "", false, {"ear: no Wexhollow speech model found; pass --stt-model"}},
        {{"--hear", "2", "--stt-model", voices.string()},
         "",
         false,
         {"ear: cannot tell which Wexhollow model " + voices.string() +
          " is from its name (medium-streaming-en and the like)"}},
        {{"--hear", "2", "--stt-model", model_.string()},
         "file:missing.wav",
         true,
         {"ear: WEXHOLLOW_AUDIO_IN: missing.wav is not a readable 16 kHz mono 16-bit WAV",
          "ear: the microphone would not open (waveInOpen)"}},
        {{"--hear", "2", "--stt-model", model_.string()},
         "file:" + (model_ / "tokenizer.bin").string(),
         true,
         {"ear: WEXHOLLOW_AUDIO_IN: " + (model_ / "tokenizer.bin").string() +
              " is not a readable 16 kHz mono 16-bit WAV",
          "ear: the microphone would not open (waveInOpen)"}},
        {{"--hear", "2", "--stt-model", model_.string()},
         "pulse:default",
         true,
         {"ear: WEXHOLLOW_AUDIO_IN must be empty, alsa:<device> or file:<wav>",
          "ear: the microphone would not open (waveInOpen)"}},
    };
    for (const Case& c : cases) {
        const auto r = hear(c.args, c.audio_in);
        // Every refusal exits with status 1, whatever stage it fails at.
        EXPECT_EQ(r.exit_code, 1) << c.audio_in;
        EXPECT_EQ(ear_lines(r.err), c.err) << r.err;
        const std::vector<std::string> out = lines_of(r.out);
        // A loaded model leaves exactly the load line on stdout. A failure before loading leaves
        // stdout empty.
        if (c.loads) {
            ASSERT_EQ(out.size(), 1u) << r.out;
            EXPECT_TRUE(std::regex_match(out[0], std::regex(load_line(model_, 2)))) << out[0];
        } else {
            EXPECT_TRUE(out.empty()) << r.out;
        }
    }
}

}  // namespace
}  // namespace wexhollow
