// The speaker's queue over a scripted engine and an instant device: say jobs
// jump ahead and cut a line being made ahead, the line asked for while it is
// being made plays from there, hush and skip, the store of 32 lines, the
// phrase cache, voices the engine never sees, QWEN_OFF and shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/voice/phrase_cache.hpp"
#include "engine/voice/speaker.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/stderr_capture.hpp"
#include "app/engine/voice/scripted_clones.hpp"
#include "app/engine/voice/test_devices.hpp"

namespace wexhollow {
namespace {

using test::ScopedEnv;
using test::TempDir;
using Lines = std::vector<std::string>;

// Each test gets a fresh scripted engine, an instant device that records every block played, an
// empty voices folder, and a cleared QWEN_LEAD_MS and QWEN_OFF. Members are built in declaration
// order, so the variables are settled before the engine and device exist.
class SpeakerTest : public ::testing::Test {
protected:
    // Tests call this only after the fixture's engine and device exist. The Speaker is built over
    // the empty voices folder with an empty third path.
    std::unique_ptr<Speaker> open() {
        return std::make_unique<Speaker>("bm_p286", voices.path(), std::filesystem::path());
    }
    // Matches a fragment of the captured stderr, so messages whose middle carries a varying figure
    // can still be checked by their fixed parts.
    bool has(const std::string& text) { return err.find(text) != std::string::npos; }

    ScopedEnv lead{"QWEN_LEAD_MS", nullptr};
    ScopedEnv off{"QWEN_OFF", nullptr};
    TempDir voices;
    test::ScriptedEngine engine;
    test::InstantDevice device;
    // Holds the stderr of the last captured block; each capture replaces it.
    std::string err;
};

TEST_F(SpeakerTest, ASayJumpsAheadAndCutsTheLineBeingMadeAheadWhichIsMadeAgainLater) {
    auto speaker = open();
    err = test::stderr_of([&] {
        // hold stops the scripted engine inside Line A until release, and wait_holding waits for
        // it to get there. The warm-up, Line C and Line B therefore all queue while A is only
        // partly made.
        engine.state->hold = "Line A.";
        speaker->make_ahead("Line A.", "benlow");
        engine.state->wait_holding();
        speaker->warm();
        speaker->make_ahead("Line C.", "benlow");
        speaker->say("Line B.", "benlow");
        engine.state->release();
        speaker->wait_idle();
    });
    // B runs first though it was queued last, then the queued warm-up and Line C in order. The cut
    // Line A is made again at the end, giving five engine lines for four jobs.
    EXPECT_EQ(engine.state->lines(), (Lines{"benlow:Line A.", "benlow:Line B.", "benlow:Good day to you.",
                                            "benlow:Line C.", "benlow:Line A."}));
    EXPECT_TRUE(has("voice: set aside for a line wanted now ")) << err;
    EXPECT_TRUE(has("s into being made ahead: Line A.\n")) << err;
    // Only say jobs are reported finished, never make-ahead or warm-up jobs, and taking the list
    // empties it.
    EXPECT_EQ(speaker->take_finished_lines(), Lines{"Line B."});
    EXPECT_TRUE(speaker->take_finished_lines().empty());
}

TEST_F(SpeakerTest, SayingTheLineBeingMadeAheadPlaysItFromTheChunksAlreadyMade) {
    // Sets the scripted engine's chunk size, so the held line is made in pieces and some of them
    // exist before the say arrives.
    engine.state->chunk = 480;
    auto speaker = open();
    err = test::stderr_of([&] {
        engine.state->hold = "Line A, said at last.";
        speaker->make_ahead("Line A, said at last.", "benlow");
        engine.state->wait_holding();
        // The doubled space still matches the line being made ahead, so the texts are compared
        // with their spacing evened out, and the engine makes the line once.
        speaker->say("Line  A, said at last.", "benlow");
        engine.state->release();
        speaker->wait_idle();
    });
    EXPECT_EQ(engine.state->lines(), Lines{"benlow:Line A, said at last."});
    EXPECT_TRUE(has("voice: benlow: asked for ")) << err;
    EXPECT_TRUE(has("s into being made ahead, spoken from here\n")) << err;
    EXPECT_TRUE(has(" and spoken: Line A, said at last.\n")) << err;
    EXPECT_EQ(speaker->take_finished_lines(), Lines{"Line A, said at last."});
    uint64_t heard = 0;
    // Counts samples of value 8000 over every block the device received.
    for (const auto& b : device.log->blocks) heard += std::count(b.begin(), b.end(), int16_t{8000});
    // The expectation is 240 samples for each of the line's 21 characters. Both the samples made
    // before the say and those made after it are played.
    EXPECT_EQ(heard, 240u * 21);
    EXPECT_EQ(speaker->spoken_line_count(), 1u);
    // Stored too: saying it again plays it from memory.
    err = test::stderr_of([&] {
        // The exact expectation below shows nothing else is logged, so the engine is not run
        // again.
        speaker->say("Line A, said at last.", "benlow");
        speaker->wait_idle();
    });
    EXPECT_EQ(err, "voice: benlow speaks a line made ahead\n");
}

TEST_F(SpeakerTest, HushLetsAnUnheardMakeAheadGoOnAndDropsEverySayJobUnfinished) {
    auto speaker = open();
    err = test::stderr_of([&] {
        engine.state->hold = "Line A.";
        speaker->make_ahead("Line A.", "benlow");
        engine.state->wait_holding();
        // Hush while only a make-ahead runs leaves it alone: it completes once released, and
        // nothing about hushing is logged.
        speaker->hush();
        engine.state->release();
        speaker->wait_idle();
    });
    EXPECT_TRUE(has("voice: made ahead in ")) << err;
    EXPECT_FALSE(has("hushed")) << err;

    err = test::stderr_of([&] {
        engine.state->hold = "Line X.";
        speaker->say("Line X.", "benlow");
        engine.state->wait_holding();
        speaker->say("Line Y.", "benlow");
        speaker->say("Line Z.", "benlow");
        // Line X is being made while Y and Z are queued. wait_idle returns without a release, so
        // hush ends the held X itself. X is still reported finished, and Y and Z are never made or
        // reported.
        speaker->hush();
        speaker->wait_idle();
    });
    EXPECT_EQ(speaker->take_finished_lines(), Lines{"Line X."});
    EXPECT_EQ(engine.state->lines(), (Lines{"benlow:Line A.", "benlow:Line X."}));
}

TEST_F(SpeakerTest, SkipStopsTheLineSpokenOrDropsTheNextSayJobAsFinished) {
    auto speaker = open();
    // While warming up: the queued say job is dropped and counts as finished.
    engine.state->hold = "Good day to you.";
    err = test::stderr_of([&] {
        speaker->warm();
        engine.state->wait_holding();
        speaker->say("Line B.", "benlow");
        // With no line spoken yet, skip drops the queued Line B, which is reported finished and
        // never reaches the engine.
        speaker->skip();
        engine.state->release();
        speaker->wait_idle();
    });
    EXPECT_EQ(speaker->take_finished_lines(), Lines{"Line B."});
    EXPECT_EQ(engine.state->lines(), Lines{"benlow:Good day to you."});
    // While a line is spoken: that line stops.
    const std::string x = "Line X, which goes on for a while.";
    engine.state->hold = x;
    err = test::stderr_of([&] {
        speaker->say(x, "benlow");
        engine.state->wait_holding();
        // Skip while Line X is being made cancels it in the engine with no release, and X is still
        // reported finished.
        speaker->skip();
        speaker->wait_idle();
    });
    EXPECT_EQ(speaker->take_finished_lines(), Lines{x});
    EXPECT_EQ(engine.state->cancelled, Lines{x});
    // Nothing to skip: nothing changes.
    speaker->skip();
    EXPECT_FALSE(speaker->busy());
}

TEST_F(SpeakerTest, The33rdLineMadeAheadDropsTheOldest) {
    auto speaker = open();
    err = test::stderr_of([&] {
        for (int i = 0; i < 33; ++i) speaker->make_ahead("Line " + std::to_string(i) + ".", "benlow");
        speaker->wait_idle();
        speaker->say("Line 1.", "benlow");
        speaker->say("Line 0.", "benlow");
        speaker->wait_idle();
    });
    Lines lines = engine.state->lines();
    ASSERT_EQ(lines.size(), 34u);
    EXPECT_EQ(lines.back(), "benlow:Line 0.");
    EXPECT_TRUE(has("voice: benlow speaks a line made ahead\n")) << err;
}

TEST_F(SpeakerTest, LinesComeFromTheStoreOrThePhraseCache) {
    TempDir phrases;
    {
        // The cache is written in its own scope and closed before the speaker reads it. It holds
        // 4800 samples at a rate of 24000, which is 0.2 seconds.
        PhraseCache cache(phrases.path());
        std::vector<int16_t> samples(4800, 3000);
        cache.store("benlow", "A cached line.", samples.data(), samples.size(), 24000);
    }
    auto speaker = open();
    speaker->use_phrase_cache(phrases.path());
    EXPECT_EQ(speaker->cached_line_count(), 1u);
    // Each case runs a step, then a say, and the tail of stderr must be the expected text. The
    // cases are a plain cached line, a make-ahead of a cached line that logs it ready without the
    // engine, and a fresh line served from the store.
    struct Case {
        std::function<void()> before;
        std::string words;
        std::string said;
    } cases[] = {
        {[] {}, "A cached line.", "voice: benlow speaks a cached line\n"},
        {[&] { speaker->make_ahead("A cached line.", "benlow"); }, "A cached line.",
         "voice: cached, ready: A cached line.\nvoice: benlow speaks a cached line\n"},
        {[&] { speaker->make_ahead("A fresh line.", "benlow"); }, "A fresh line.",
         "voice: benlow speaks a line made ahead\n"},
    };
    for (const auto& c : cases) {
        err = test::stderr_of([&] {
            c.before();
            speaker->wait_idle();
            speaker->say(c.words, "benlow");
            speaker->wait_idle();
        });
        // This is a suffix check, since the step before the say may log first.
        EXPECT_TRUE(err.size() >= c.said.size() && err.compare(err.size() - c.said.size(), c.said.size(), c.said) == 0)
            << err;
    }
    // Only the fresh line reached the engine; both cached cases were served from the cache.
    EXPECT_EQ(engine.state->lines(), Lines{"benlow:A fresh line."});
}

TEST_F(SpeakerTest, VoicesThatAreNoCloneIdsNeverReachTheEngine) {
    auto speaker = open();
    // Sixty-five characters, a space and a dot are each refused as clone ids, while 64 plain
    // letters pass.
    const std::string voices[] = {std::string(65, 'a'), "a b", "a.b"};
    err = test::stderr_of([&] {
        for (const auto& v : voices) speaker->say("Hello there.", v);
        speaker->say("Hello there.", std::string(64, 'a'));
        speaker->wait_idle();
    });
    EXPECT_EQ(engine.state->lines(), Lines{std::string(64, 'a') + ":Hello there."});
    // All four say jobs are reported finished, the three refused ones included, though only one
    // was made.
    EXPECT_EQ(speaker->take_finished_lines().size(), 4u);
}

TEST_F(SpeakerTest, TheEngineGivingNothingOrThrowingIsSaidAndTheLineStillFinishes) {
    auto speaker = open();
    // silent makes the engine give no audio. throws makes it throw, and the logged message puts
    // the voice prefix before the thrown text.
    engine.state->silent = true;
    err = test::stderr_of([&] {
        speaker->say("Line A.", "benlow");
        speaker->wait_idle();
    });
    EXPECT_EQ(err, "voice: clone benlow produced no audio, not spoken\n");
    engine.state->silent = false;
    engine.state->throws = true;
    err = test::stderr_of([&] {
        speaker->say("Line B.", "benlow");
        speaker->wait_idle();
    });
    EXPECT_EQ(err, "voice: scripted engine failed\n");
    // Both failing lines are reported finished, yet neither counts as spoken.
    EXPECT_EQ(speaker->take_finished_lines(), (Lines{"Line A.", "Line B."}));
    EXPECT_EQ(speaker->spoken_line_count(), 0u);
}

TEST_F(SpeakerTest, QwenOffSpeaksOnlyFromTheStoresAndRenderThrows) {
    // QWEN_OFF set even to an empty value turns the engine off.
    ScopedEnv qwen_off("QWEN_OFF", "");
    auto speaker = open();
    err = test::stderr_of([&] {
        speaker->make_ahead("Line A.", "benlow");
        speaker->say("Line B.", "benlow");
        speaker->wait_idle();
    });
    // The engine is never opened and the make-ahead does nothing. The say of an unstored line is
    // still reported finished.
    EXPECT_EQ(engine.state->opened, 0);
    EXPECT_EQ(speaker->take_finished_lines(), Lines{"Line B."});
    EXPECT_THROW(speaker->render("Line C.", "benlow"), std::runtime_error);
}

TEST_F(SpeakerTest, WaitIdleAfterWarmReturnsOnceTheWarmUpHasRun) {
    auto speaker = open();
    err = test::stderr_of([&] {
        // wait_idle must not return before the queued warm-up has said its line.
        speaker->warm();
        speaker->wait_idle();
    });
    EXPECT_TRUE(has("voice: warmed up in ")) << err;
    EXPECT_EQ(engine.state->lines(), Lines{"benlow:Good day to you."});
}

TEST_F(SpeakerTest, DestroyingTheSpeakerMidLineStopsIt) {
    err = test::stderr_of([&] {
        auto speaker = open();
        engine.state->hold = "Line X, which goes on for a while.";
        speaker->say("Line X, which goes on for a while.", "benlow");
        speaker->say("Line Y.", "benlow");
        engine.state->wait_holding();
        // Destroying the speaker while Line X is held cancels X in the engine, and Line Y is never
        // made.
        speaker.reset();
    });
    EXPECT_EQ(engine.state->cancelled, Lines{"Line X, which goes on for a while."});
    EXPECT_EQ(engine.state->lines(), Lines{"benlow:Line X, which goes on for a while."});
}

TEST_F(SpeakerTest, RenderMakesTheWholeLineInTheVoiceAsked) {
    auto speaker = open();
    KavrelEngine::Audio audio;
    // The surrounding whitespace is trimmed, so the 9 characters at 240 samples each give 2160
    // samples.
    err = test::stderr_of([&] { audio = speaker->render(" \nHi there.\n ", "benlow"); });
    EXPECT_EQ(audio.samples.size(), 240u * 9);
    EXPECT_EQ(audio.sample_rate, 24000);
    struct Case {
        const char* words;
        const char* voice;
        const char* message;
    } cases[] = {{" \n", "benlow", "voice: nothing to say"}, {"Hi.", "", "voice: clone  produced nothing to render"}};
    for (const auto& c : cases) {
        try {
            speaker->render(c.words, c.voice);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(SpeakerTest, TheNameIsCleanedAndAnEmptyOneRefused) {
    err = test::stderr_of([&] {
        // The spaces, the tab and the kokoro_ prefix are all removed from the name.
        EXPECT_EQ(Speaker(" kokoro_af_bella\t", voices.path(), {}).voice_name(), "af_bella");
        try {
            // A name that is empty once the prefix is gone makes the constructor throw.
            Speaker blank("kokoro_", voices.path(), {});
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "a Kokoro voice needs a name");
        }
    });
    // The temporary voices folder has no lexicon.tsv, so opening a speaker logs the fallback.
    EXPECT_TRUE(has("voice: no lexicon.tsv beside the voices; the mouth's shapes will be read from the words' letters\n"));
}

}  // namespace
}  // namespace wexhollow
