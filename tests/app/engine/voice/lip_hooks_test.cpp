// The lip files of spoken lines: the folders keep the files of two lines, a
// line that never starts writes nothing, the mouth-shapes switch picks the
// hook that is filled, and every word gets its phonemes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/voice/speaker_impl.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/stderr_capture.hpp"

namespace wexhollow {
namespace {

using test::ScopedEnv;
using test::TempDir;
using Names = std::vector<std::string>;

// Writes a facials.txt with two talk clips and one quiet clip of face m_face, builds the speaker
// on that folder, and records every name passed to the write and remove hooks.
struct LipFolder {
    LipFolder() {
        test::write_file(voices / "facials.txt",
                         "m_face talk_a 1.5 0111111110\nm_face talk_b 2.5 1111111111\nm_face idle 1.0 0000000000\n");
        err = test::stderr_of([&] { impl = std::make_unique<Speaker::Impl>("bm_p286", voices.path()); });
        impl->write_hook = [this](const std::string& name, const std::string&) { written.push_back(name); };
        impl->remove_hook = [this](const Names& names) { removed.push_back(names); };
    }
    // The speaker is torn down under a stderr capture so its shutdown output stays out of the test
    // log.
    ~LipFolder() {
        test::stderr_of([&] { impl.reset(); });
    }
    // The last field is the line key used in the file names; the role m_face matches the face in
    // facials.txt.
    Speaker::Impl::Job job(int key) { return Speaker::Impl::Job{0, "Hello there.", "benlow", "npc", "m_face", key}; }

    ScopedEnv off{"QWEN_OFF", ""};
    TempDir voices;
    std::string err;
    std::unique_ptr<Speaker::Impl> impl;
    Names written;
    std::vector<Names> removed;
};

TEST(LipHooks, TheFirstFileOfLineThreeRemovesLineOnesFilesAndKeepsLineTwos) {
    ScopedEnv shapes("WEXHOLLOW_MOUTH_SHAPES", nullptr);
    LipFolder f;
    test::stderr_of([&] {
        for (int key : {1, 2, 3}) {
            Feed::Hooks hooks = f.impl->lip_hooks(f.job(key));
            // A finished line of 2 s with no silences, followed by progress and done, is enough
            // for each line to write both of its files.
            hooks.heard(Silences::Heard{{}, 2.0, true, -1});
            hooks.progress(2.0);
            hooks.done();
        }
    });
    EXPECT_EQ(f.written, (Names{"lip_1_1.txt", "lip_1_2.txt", "lip_2_1.txt", "lip_2_2.txt", "lip_3_1.txt",
                                "lip_3_2.txt"}));
    ASSERT_EQ(f.removed.size(), 1u);
    EXPECT_EQ(f.removed[0], (Names{"lip_1_1.txt", "lip_1_2.txt"}));
}

TEST(LipHooks, ALineStoppedBeforeItStartsWritesNothing) {
    for (const char* shapes : {"0", "1"}) {
        ScopedEnv env("WEXHOLLOW_MOUTH_SHAPES", shapes);
        LipFolder f;
        test::stderr_of([&] {
            Feed::Hooks hooks = f.impl->lip_hooks(f.job(7));
            // Without a progress call the line never starts, so neither the heard nor the words
            // data leads to a file, whichever way the switch is set.
            if (hooks.heard) hooks.heard(Silences::Heard{{{0.5, 0.9}}, 1.0, true, -1});
            if (hooks.words) hooks.words({{"hello", 0.0, 0.4}, {"there", 0.5, 0.9}}, true);
            hooks.done();
        });
        EXPECT_TRUE(f.written.empty()) << shapes;
    }
}

TEST(LipHooks, TheMouthShapesSwitchFillsEitherWordsOrHeard) {
    struct Case {
        const char* value;
        bool words;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
    for (const auto& c : cases) {
        ScopedEnv env("WEXHOLLOW_MOUTH_SHAPES", c.value);
        LipFolder f;
        Feed::Hooks hooks = f.impl->lip_hooks(f.job(7));
        EXPECT_EQ(static_cast<bool>(hooks.words), c.words) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(static_cast<bool>(hooks.heard), !c.words) << (c.value ? c.value : "(unset)");
        EXPECT_TRUE(hooks.progress && hooks.done);
    }
}

TEST(LipHooks, NoRoleOrNoWriteHookGivesEmptyHooks) {
    LipFolder f;
    auto job = f.job(7);
    // With no role, all four hooks come back empty; with no write hook, progress and done are
    // empty too.
    job.role.clear();
    Feed::Hooks none = f.impl->lip_hooks(job);
    EXPECT_FALSE(none.progress || none.done || none.words || none.heard);
    f.impl->write_hook = nullptr;
    none = f.impl->lip_hooks(f.job(7));
    EXPECT_FALSE(none.progress || none.done);
}

TEST(LipHooks, WordsQueuedBeforePlaybackAreWrittenWhenItStarts) {
    ScopedEnv env("WEXHOLLOW_MOUTH_SHAPES", "1");
    LipFolder f;
    std::string err = test::stderr_of([&] {
        Feed::Hooks hooks = f.impl->lip_hooks(f.job(9));
        // Words given before playback are held; the two files appear only once progress reports
        // playback.
        hooks.words({{"hello", 0.0, 0.4}, {"there", 0.5, 0.9}}, true);
        EXPECT_TRUE(f.written.empty());
        hooks.progress(1.0);
        hooks.done();
    });
    EXPECT_EQ(f.written, (Names{"lip_9_1.txt", "lip_9_2.txt"}));
    EXPECT_NE(err.find("voice: words of npc: hello@0.00 there@0.50 end 0.90, "), std::string::npos) << err;
    EXPECT_NE(err.find("voice: mouth for npc: "), std::string::npos) << err;
}

// The game run replaces the hooks before its folders go; a line still
// speaking on the voice's thread must not be inside an old hook by then.
TEST(LipHooks, ReplacingTheHooksWaitsForACallInFlightAndEndsLaterCalls) {
    ScopedEnv shapes("WEXHOLLOW_MOUTH_SHAPES", nullptr);
    LipFolder f;
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    // The hook records its name, signals that it has been entered and then blocks until release,
    // so a call stays in flight for as long as the test needs.
    f.impl->write_hook = [&](const std::string& name, const std::string&) {
        std::unique_lock<std::mutex> lock(m);
        f.written.push_back(name);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    Feed::Hooks hooks = f.impl->lip_hooks(f.job(4));
    std::atomic<bool> replaced{false};
    test::stderr_of([&] {
        std::thread speaking([&] {
            hooks.heard(Silences::Heard{{}, 2.0, true, -1});
            hooks.progress(2.0);
        });
        {
            std::unique_lock<std::mutex> lock(m);
            // Waits until the speaking thread is inside the hook before starting the replacement.
            cv.wait(lock, [&] { return entered; });
        }
        std::thread replacing([&] {
            f.impl->replace_face_hooks({});
            replaced = true;
        });
        // The replacing thread gets 100 ms to run; it must still be blocked, because the write
        // hook has not returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(replaced.load());
        {
            std::lock_guard<std::mutex> lock(m);
            release = true;
        }
        cv.notify_all();
        replacing.join();
        speaking.join();
        EXPECT_TRUE(replaced.load());
        // Called only after the replacement, so this and any later file goes nowhere.
        hooks.done();
    });
    // The call in flight wrote its first file; the line's later files went nowhere.
    EXPECT_EQ(f.written, (Names{"lip_4_1.txt"}));
}

TEST(WordPhonemes, OneEntryPerSpanSpellingWhatTheLexiconLacks) {
    // Lookup ignores case ("Hello" finds "hello"); a word the lexicon lacks falls back to
    // spelling_to_phonemes, and an empty span list gives an empty result.
    Lexicon lexicon = {{"hello", "həloʊ"}};
    std::vector<WordSpan> spans = {{"Hello", 0, 0.3}, {"zzqx", 0.3, 0.6}, {"hello", 0.6, 0.9}};
    EXPECT_EQ(word_phonemes(spans, lexicon), (Names{"həloʊ", spelling_to_phonemes("zzqx"), "həloʊ"}));
    EXPECT_TRUE(word_phonemes({}, lexicon).empty());
}

}  // namespace
}  // namespace wexhollow
