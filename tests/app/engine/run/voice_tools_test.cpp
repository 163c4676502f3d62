// The voice's tool modes and the voice of the terminal conversation, run as
// the program in a working folder of its own with the Kavrel fixture and the
// file device; the render batch also in-process over the scripted engine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/run/args.hpp"
#include "engine/run/open_voice.hpp"
#include "engine/run/voice_tools.hpp"
#include "support/build_folders.h"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/stderr_capture.hpp"
#include "support/engine_files.hpp"
#include "app/engine/voice/kavrel_fixture.hpp"
#include "app/engine/voice/scripted_clones.hpp"
#include "app/engine/voice/test_devices.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;
using test::TempDir;
using Names = std::vector<std::string>;

using test::engine_files::kApp;

// Collects the bare file names in a folder, sorted so comparisons don't depend on directory order.
// The error_code overload means a missing folder gives an empty list instead of throwing, which is
// how the tests check that no out/ folder was written.
Names files_in(const fs::path& dir) {
    Names out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// "rate frames" of a WAV as Python's wave module reads it.
std::string wav_shape(const fs::path& wav) {
    // Runs Python's wave module on the file. The script's asserts require mono 16-bit samples, and
    // it prints the frame rate and frame count, for example "24000 36000\n".
    auto r = test::run_program(WEXHOLLOW_PYTHON,
                               {"-c",
                                "import sys, wave\nw = wave.open(sys.argv[1])\n"
                                "assert w.getnchannels() == 1 and w.getsampwidth() == 2\n"
                                "print(w.getframerate(), w.getnframes())",
                                wav.string()});
    // If the script fails, the result is "unreadable: " plus Python's stderr, so a failed
    // expectation shows why the file was rejected.
    return r.exit_code == 0 ? r.out : "unreadable: " + r.err;
}

bool holds_speech(const fs::path& wav) {
    std::string shape = wav_shape(wav);
    // rfind at position 0 is a starts-with test. The file must be at 24000 Hz and hold at least
    // one frame: a valid header with no audio prints "24000 0\n" and is rejected.
    return shape.rfind("24000 ", 0) == 0 && shape != "24000 0\n";
}

// Each test gets a fresh temp dir. The program runs in dir/work, which has the lexicon fixture
// under data/kcd2/voices, and a separate dir/home serves as HOME.
class VoiceTools : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(work / "data" / "kcd2" / "voices");
        fs::copy_file(fs::path(build_fixtures_dir()) / "lexicon.tsv", work / "data" / "kcd2" / "voices" / "lexicon.tsv");
        // The model folder from real_kavrel reaches the program only through KAVREL_MODEL_DIR in
        // env().
        model = test::real_kavrel(dir.path());
        fs::create_directories(dir / "home");
    }
    // "file:out" sends audio to the file device, so played lines land as numbered WAVs in
    // work/out. HOME points inside the temp dir.
    std::map<std::string, std::string> env() const {
        return {{"KAVREL_MODEL_DIR", model.string()},
                {"WEXHOLLOW_AUDIO_OUT", "file:out"},
                {"WEXHOLLOW_ORT_SINGLE_THREAD", "1"},
                {"HOME", (dir / "home").string()}};
    }
    // Runs the app in the work folder with env(). The last list names variables kept out of the
    // child's environment, as the conversation test does by hand with unsetenv.
    ProcessResult run(const Names& words, const std::string& input = "") {
        return test::run_program(kApp, words, input, work, env(),
                                 {"QWEN_OFF", "QWEN_LEAD_MS", "WEXHOLLOW_TTS_ROOT", "LOCALAPPDATA", "WEXHOLLOW_MOUTH_SHAPES",
                                  "WEXHOLLOW_TTS_BACKEND", "WEXHOLLOW_AUDIO_TIMES"});
    }
    // Kokoro and en_gb folders plus an empty prosody model file are enough for --tts-root to be
    // accepted. Without a root, --render fails with the missing-assets message instead.
    fs::path fake_tts_root() {
        fs::path root = dir / "tts";
        fs::create_directories(root / "kokoro");
        fs::create_directories(root / "en_gb");
        test::write_file(root / "kokoro" / "prosody.model.ort", "");
        return root;
    }
    bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    TempDir dir;
    fs::path work = dir / "work";
    fs::path model;
};

// With no voices.txt the tool fails. Once the file exists, the "# mine" comment line is dropped
// and the other lines are printed unchanged, including "y" with no description.
TEST_F(VoiceTools, VoicesListsTheImportedVoices) {
    auto none = run({"--voices"});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.err, "wexhollow_app: no imported voices in \"data/kcd2/voices\"\n");
    test::write_file(work / "data" / "kcd2" / "voices" / "voices.txt", "# mine\nx\tA voice\ny\n");
    auto two = run({"--voices"});
    EXPECT_EQ(two.exit_code, 0) << two.err;
    EXPECT_EQ(two.out, "x\tA voice\ny\n");
}

TEST_F(VoiceTools, SpeakPlaysTheLineOrWritesItAndFailsWhenNothingWasHeard) {
    // With --out the WAV goes to that path, relative to work, and the file device writes nothing
    // to out/.
    auto to_file = run({"--speak", "Good day.", "--actor", "benlow", "--out", "x.wav"});
    EXPECT_EQ(to_file.exit_code, 0) << to_file.err;
    EXPECT_TRUE(has(to_file.out, "\nx.wav\n")) << to_file.out;
    EXPECT_TRUE(holds_speech(work / "x.wav")) << wav_shape(work / "x.wav");
    EXPECT_EQ(files_in(work / "out"), Names{});

    // Without --out the line is played, so the file device writes it as out-0001.wav.
    auto played = run({"--speak", "Good day.", "--actor", "benlow"});
    EXPECT_EQ(played.exit_code, 0) << played.err;
    EXPECT_TRUE(has(played.err, "voice: spoken by Kavrel on the CPU\n")) << played.err;
    EXPECT_TRUE(has(played.out, "voice: bm_p286 (cloned voices; Kokoro is not in this build)\n")) << played.out;
    EXPECT_EQ(files_in(work / "out"), Names{"out-0001.wav"});
    EXPECT_TRUE(holds_speech(work / "out" / "out-0001.wav"));
    // Clears out/ so the next case can show that nothing was played.
    fs::remove_all(work / "out");

    // With no --actor nothing is spoken: the exit code is 1 and no file appears.
    auto no_actor = run({"--speak", "Good day."});
    EXPECT_EQ(no_actor.exit_code, 1);
    EXPECT_TRUE(no_actor.err.size() > 0 && has(no_actor.err, "wexhollow_app: the line was not spoken\n")) << no_actor.err;
    EXPECT_EQ(files_in(work / "out"), Names{});

    auto no_voice = run({"--speak", "x", "--no-voice"});
    EXPECT_EQ(no_voice.exit_code, 1);
    EXPECT_EQ(no_voice.err, "wexhollow_app: --speak needs the voice; leave off --no-voice\n");

    // "speakers" is not an accepted value for WEXHOLLOW_AUDIO_OUT, so the output device fails to
    // open and the tool exits 1.
    auto unplayable = test::run_program(kApp, {"--speak", "Good day.", "--actor", "benlow"}, "", work,
                                        [&] {
                                            auto e = env();
                                            e["WEXHOLLOW_AUDIO_OUT"] = "speakers";
                                            return e;
                                        }(),
                                        {"QWEN_OFF"});
    EXPECT_EQ(unplayable.exit_code, 1);
    EXPECT_TRUE(has(unplayable.err, "voice: WEXHOLLOW_AUDIO_OUT must be empty, alsa:<device> or file:<folder>\n"
                                    "voice: could not open the audio output\n"))
        << unplayable.err;
}

// No model where the engine looks: every tool that needs the voice fails at
// once with the reason, and nothing is written.
TEST_F(VoiceTools, WithoutAKavrelModelTheToolsFailWithTheReason) {
    const std::string why = "no kavrel model (models/kavrel, or KAVREL_MODEL_DIR; scripts/fetch_models --only kavrel), "
                            "so nothing will be spoken\n";
    test::write_file(work / "r.tsv", "benlow\tw/a.wav\tGood day.\n");
    test::write_file(work / "b.tsv", "benlow\tGood day.\n");
    // Each case pairs its arguments with the exact stderr. --render reports the reason under the
    // "wexhollow_app:" prefix, and the other tools report it under "voice:".
    const struct {
        Names words;
        std::string err;
    } cases[] = {
        {{"--speak", "Good day.", "--actor", "benlow"}, "voice: " + why},
        {{"--speak", "Good day.", "--actor", "benlow", "--out", "x.wav"}, "voice: " + why},
        {{"--render", "r.tsv", "--tts-root", fake_tts_root().string()}, "wexhollow_app: " + why},
        {{"--bake-phrases", "b.tsv"}, "voice: " + why},
    };
    for (const auto& c : cases) {
        // KAVREL_MODEL_DIR is set to empty rather than left out, so the model path from the
        // fixture's env() doesn't apply.
        auto r = test::run_program(kApp, c.words, "", work,
                                   {{"KAVREL_MODEL_DIR", ""}, {"WEXHOLLOW_AUDIO_OUT", "file:out"},
                                    {"HOME", (dir / "home").string()}},
                                   {"QWEN_OFF", "LOCALAPPDATA", "WEXHOLLOW_TTS_BACKEND"});
        EXPECT_EQ(r.exit_code, 1) << c.words[0];
        EXPECT_EQ(r.err, c.err) << c.words[0];
        EXPECT_EQ(r.out, "") << c.words[0];
    }
    // Only the two input files and the fixture's data folder remain: no out/, x.wav or w/ was
    // created by any case.
    EXPECT_EQ(files_in(work), (Names{"b.tsv", "data", "r.tsv"}));
}

TEST_F(VoiceTools, RenderWritesEachLineInItsOwnVoice) {
    const std::string root = fake_tts_root().string();
    // The batch file uses CRLF line endings and includes a comment line and a blank line, which
    // render must skip. The kokoro_ prefix on the last voice is resolved like the others.
    test::write_file(work / "r.tsv",
                     "# batch\r\nbenlow\tw/a.wav\tGood day.\r\nbenlow\tw/b.wav\tFine day.\r\n\r\n"
                     "kessa\tw/c.wav\tHello there.\r\nkokoro_benlow\tw/d.wav\tFarewell.\r\n");
    auto r = run({"--render", "r.tsv", "--tts-root", root});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "w/a.wav\nw/b.wav\nw/c.wav\nw/d.wav\n");
    Names opened;
    // Counts only the "voice: <name>" lines that open a voice. Expecting benlow, kessa, benlow
    // shows that the two consecutive benlow lines share one opening, and that kokoro_benlow opens
    // benlow again after kessa.
    for (const auto& line : test::lines_of(r.err))
        if (line == "voice: benlow" || line == "voice: kessa") opened.push_back(line);
    EXPECT_EQ(opened, (Names{"voice: benlow", "voice: kessa", "voice: benlow"})) << r.err;
    for (const char* w : {"a", "b", "c", "d"}) EXPECT_TRUE(holds_speech(work / "w" / (std::string(w) + ".wav"))) << w;
}

TEST_F(VoiceTools, RenderStopsAtABadLineKeepingWhatWasWritten) {
    const std::string root = fake_tts_root().string();
    struct Case {
        std::string third;
        std::string error;
    } cases[] = {{"a.b\tw/c.wav\tHello.\n", "wexhollow_app: voice: clone a.b produced nothing to render\n"},
                 {"\tw/c.wav\tHello.\n", "wexhollow_app: a Kokoro voice needs a name\n"},
                 {"benlow\tw/c.wav\t\n", "wexhollow_app: --render lines are voice, tab, wav path, tab, text\n"}};
    for (const auto& c : cases) {
        // Removes the previous case's output so that only this run's files are counted.
        fs::remove_all(work / "w");
        test::write_file(work / "r.tsv", "benlow\tw/a.wav\tGood day.\nbenlow\tw/b.wav\tFine day.\n" + c.third);
        auto r = run({"--render", "r.tsv", "--tts-root", root});
        EXPECT_EQ(r.exit_code, 1);
        // Only the tail of stderr is checked, since progress lines for the first two jobs come
        // before the error.
        EXPECT_TRUE(r.err.size() >= c.error.size() &&
                    r.err.compare(r.err.size() - c.error.size(), c.error.size(), c.error) == 0)
            << r.err;
        // Render stops at the bad line but keeps the two WAVs it already wrote.
        EXPECT_EQ(files_in(work / "w"), (Names{"a.wav", "b.wav"}));
    }
}

TEST_F(VoiceTools, RenderNeedsAnAssetRootAndAtLeastOneJob) {
    // The file holds only a comment and a blank line, so it contains no jobs.
    test::write_file(work / "r.tsv", "# nothing\n\n");
    // This file can be read but has no root, and the missing-assets error is reported rather than
    // "no lines". In the missing case below, the read error comes first, so the order is: read the
    // file, check the root, then count the jobs.
    auto no_root = run({"--render", "r.tsv"});
    EXPECT_EQ(no_root.exit_code, 1);
    EXPECT_EQ(no_root.err,
              "voice: no Wexhollow Voice assets found. Pass --tts-root, or set\n"
              "  WEXHOLLOW_TTS_ROOT to the directory that holds kokoro/ and en_gb/.\n");
    auto empty = run({"--render", "r.tsv", "--tts-root", fake_tts_root().string()});
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_EQ(empty.err, "wexhollow_app: no lines in \"r.tsv\"\n");
    auto missing = run({"--render", "none.tsv"});
    EXPECT_EQ(missing.err, "wexhollow_app: cannot read \"none.tsv\"\n");
}

TEST_F(VoiceTools, BakedLinesAreStoredAndThenSpokenFromTheCache) {
    // The kessa text is exactly 72 characters and is shown whole. The benlow text is 73 characters
    // and is shown as the first 72 followed by "...".
    const std::string w72(72, 'w');
    test::write_file(work / "b.tsv", "benlow\tGood day.\nno.such\tHello.\nkessa\t" + w72 + "\nbenlow\t" + w72 + "x\n");
    auto baked = run({"--bake-phrases", "b.tsv"});
    // The exit code is 1 because the no.such line fails, yet the other three lines are still
    // cached.
    EXPECT_EQ(baked.exit_code, 1);
    EXPECT_TRUE(has(baked.out, "baking: benlow  Good day.\n  ")) << baked.out;
    EXPECT_TRUE(has(baked.out, "baking: kessa  " + w72 + "\n")) << baked.out;
    EXPECT_TRUE(has(baked.out, "baking: benlow  " + w72 + "...\n")) << baked.out;
    EXPECT_TRUE(has(baked.out, "x versus 16 kHz PCM\n")) << baked.out;
    EXPECT_TRUE(has(baked.err, "voice: voice: clone no.such produced nothing to render\n")) << baked.err;
    EXPECT_TRUE(has(baked.out, "cached 3 lines in data/kcd2/voices/phrases, mean ")) << baked.out;

    // The same actor and text are now served from the phrase cache under data/kcd2/voices/phrases
    // instead of being spoken live.
    auto spoken = run({"--speak", "Good day.", "--actor", "benlow"});
    EXPECT_EQ(spoken.exit_code, 0) << spoken.err;
    EXPECT_TRUE(has(spoken.out, "voice: 3 cached lines in data/kcd2/voices/phrases\n")) << spoken.out;
    EXPECT_TRUE(has(spoken.err, "voice: benlow speaks a cached line\n")) << spoken.err;
}

// The terminal conversation speaks each canned sentence: both are in out/
// before the line that ends it is typed.
TEST_F(VoiceTools, TheTerminalConversationSpeaksItsReplies) {
    // The child reads its stdin from this pipe, so the test can type lines while the process is
    // running.
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    fs::path out_file = dir / "stdout", err_file = dir / "stderr";
    const std::string world = std::string(build_source_dir()) + "/data/sample-world/setting.txt";
    auto environment = env();
    pid_t pid = fork();
    if (pid == 0) {
        // Restores the default SIGPIPE action in the child before it execs the app.
        signal(SIGPIPE, SIG_DFL);
        dup2(in[0], 0);
        int o = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        close(in[1]);
        // Exit code 126 marks a failed chdir and 127 a failed exec, so each failure shows up in
        // the exit status.
        if (chdir(work.c_str()) != 0) _exit(126);
        for (const auto& [k, v] : environment) setenv(k.c_str(), v.c_str(), 1);
        // Removes variables that could change how the voice behaves, matching the list that run()
        // keeps out.
        for (const char* k : {"QWEN_OFF", "QWEN_LEAD_MS", "WEXHOLLOW_AUDIO_TIMES"}) unsetenv(k);
        std::string prog = kApp.string();
        execl(prog.c_str(), prog.c_str(), "--canned", "--actor", "benlow", "--world", world.c_str(), nullptr);
        _exit(127);
    }
    close(in[0]);
    ASSERT_EQ(write(in[1], "hello\n", 6), 6);
    // Polls every 50 ms, for up to 120 seconds, until both reply WAVs exist. Only then is /quit
    // sent, so the spoken replies are not cut short.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (files_in(work / "out") != Names{"out-0001.wav", "out-0002.wav"} && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(write(in[1], "/quit\n", 6), 6);
    // Closing the write end gives the child EOF if /quit alone does not end it.
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string out = test::read_file(out_file), err = test::read_file(err_file);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    EXPECT_EQ(files_in(work / "out"), (Names{"out-0001.wav", "out-0002.wav"})) << err;
    EXPECT_TRUE(has(err, "voice: spoken by Kavrel on the CPU\n")) << err;
    EXPECT_TRUE(has(out, "voice: bm_p286 (cloned voices; Kokoro is not in this build)\n")) << out;
    EXPECT_TRUE(has(out, "voice: no phrase cache in data/kcd2/voices/phrases; known lines will be spoken live\n"))
        << out;
    for (const char* w : {"out-0001.wav", "out-0002.wav"}) EXPECT_TRUE(holds_speech(work / "out" / w)) << w;
}

// In-process, over the scripted engine: each job's line is made in the voice
// its line names.
TEST(RenderBatch, EachLineIsMadeInTheVoiceOfItsLine) {
    // Unsets QWEN_OFF for the whole test, just as the child-process tests keep it out of the app's
    // environment.
    test::ScopedEnv off("QWEN_OFF", nullptr);
    TempDir dir;
    fs::create_directories(dir / "tts" / "kokoro");
    fs::create_directories(dir / "tts" / "en_gb");
    test::write_file(dir / "tts" / "kokoro" / "prosody.model.ort", "");
    // The scripted engine records each line it is asked to make as "voice:text", which is what
    // lines() is compared against below.
    test::ScriptedEngine engine;
    test::write_file(dir / "r.tsv", "benlow\t" + (dir / "a.wav").string() + "\tOne.\nkessa\t" + (dir / "b.wav").string() +
                                        "\tTwo.\nkokoro_orwick\t" + (dir / "c.wav").string() + "\tThree.\n");
    Args args;
    args.render = dir / "r.tsv";
    args.tts_root = dir / "tts";
    args.voices_dir = dir / "voices";
    int code = 0;
    // Stdout is captured only to keep it out of the test output, and is then discarded.
    testing::internal::CaptureStdout();
    std::string err = test::stderr_of([&] { code = run_render(args); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0) << err;
    // Shows the voice named on each line reaching the engine, with kokoro_orwick made as orwick.
    EXPECT_EQ(engine.state->lines(), (Names{"benlow:One.", "kessa:Two.", "orwick:Three."}));
}

// What open_voice says about the voice and its phrase cache.
TEST(OpenVoice, AnnouncesTheVoiceAndThePhraseCache) {
    test::ScopedEnv off("QWEN_OFF", nullptr);
    test::ScriptedEngine engine;
    TempDir dir;
    struct Case {
        std::function<void(Args&)> set;
        std::string out;
    } cases[] = {
        {[](Args& a) { a.voice = ""; },
         "voice: bm_p286 (cloned voices; Kokoro is not in this build)\nvoice: no phrase cache in " +
             (dir / "voices" / "phrases").string() + "; known lines will be spoken live\n"},
        {[](Args& a) { a.no_phrase_cache = true; }, "voice: bm_p286 (cloned voices; Kokoro is not in this build)\n"},
        {[&](Args& a) { a.phrase_cache = dir / "nowhere"; },
         "voice: bm_p286 (cloned voices; Kokoro is not in this build)\nvoice: 0 cached lines in " +
             (dir / "nowhere").string() + "\n"},
        {[](Args& a) { a.voice = "kokoro_"; }, ""},
        {[](Args& a) { a.no_voice = true; }, ""},
    };
    for (const auto& c : cases) {
        Args args;
        args.voices_dir = dir / "voices";
        c.set(args);
        testing::internal::CaptureStdout();
        std::unique_ptr<Speaker> speaker;
        std::string err = test::stderr_of([&] { speaker = open_voice(args); });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        // A speaker is returned exactly when open_voice announced a voice on stdout.
        EXPECT_EQ(speaker != nullptr, !c.out.empty()) << err;
        // The speaker is destroyed inside stderr_of so that anything it prints while shutting down
        // stays out of the test output.
        test::stderr_of([&] { speaker.reset(); });
    }
    Args baking;
    baking.voices_dir = dir / "voices";
    baking.no_phrase_cache = true;
    // When baking, the phrase folder is returned even though no_phrase_cache is set. Otherwise,
    // no_phrase_cache yields an empty path.
    EXPECT_EQ(phrase_dir(baking, true), dir / "voices" / "phrases");
    EXPECT_EQ(phrase_dir(baking, false), fs::path());
}

}  // namespace
}  // namespace wexhollow
