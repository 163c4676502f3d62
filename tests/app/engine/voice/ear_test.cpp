// The ear on a scripted speech library and a scripted microphone.
#include "engine/voice/ear.hpp"

#include <gtest/gtest.h>

#include <future>
#include <numeric>

#include "engine/voice/ear_impl.hpp"
#include "scripted_capture.hpp"
#include "scripted_transcriber.hpp"

namespace wexhollow {
namespace {

using test::ScriptedCall;
using test::ScriptedLine;
using test::ScriptedMicrophone;
using test::ScriptedTranscriber;

// The ear reads the model's architecture from this directory name; for this name the load asks for
// architecture 4 and version 30000.
const std::filesystem::path kStreamingModel = "/models/small-streaming-en";

// A buffer's worth of one value, so the order of blocks shows in the samples.
std::vector<int16_t> run_of(int16_t value, size_t n = 1600) { return std::vector<int16_t>(n, value); }

// This is the same scaling as the ear's conversion: divide by 32768. The exact float comparisons
// in these tests hold because both sides do the same division.
float f(int16_t value) { return static_cast<float>(value) / 32768.0f; }

// heard_text trims each line's whitespace (space, \t, \n, \r, \v, \f), drops lines that end up
// empty and joins the rest with single spaces. complete is true only when at least one non-empty
// line is left and every one of them is complete. The whitespace-only lines count neither way: the
// last case is complete, and the all-blank case is not.
TEST(HeardText, JoinsTrimmedLinesAndTellsWhetherAllAreComplete) {
    auto line = [](std::string text, bool complete) {
        TranscriptLine l;
        l.text = std::move(text);
        l.is_complete = complete;
        return l;
    };
    struct Case {
        std::vector<TranscriptLine> lines;
        std::string text;
        bool complete;
    };
    const Case cases[] = {
        {{}, "", false},
        {{line(" \t\n", true), line("", true)}, "", false},
        {{line(" hello ", true), line("there", false)}, "hello there", false},
        {{line(" hello ", true), line("there\r\n", true)}, "hello there", true},
        {{line("\v\f", false), line("yes", true)}, "yes", true},
    };
    for (const Case& c : cases) {
        const HeardText h = heard_text(c.lines);
        EXPECT_EQ(h.text, c.text);
        EXPECT_EQ(h.complete, c.complete) << c.text;
    }
}

TEST(Ear, LoadsWithTheEarsOptionsAndTellsAnUnknownModelName) {
    ScriptedTranscriber lib;
    {
        Ear ear(kStreamingModel, ScriptedTranscriber::api());
        EXPECT_EQ(lib.load_path, kStreamingModel.string());
        EXPECT_EQ(lib.load_arch, 4);
        EXPECT_EQ(lib.load_version, 30000);
        const std::vector<std::pair<std::string, std::string>> expected{
            {"keyterm_boost", "3.000000"},
            {"context_max_terms", "100"},
            {"transcription_interval", "0.4"},
            {"return_audio_data", "false"}};
        EXPECT_EQ(lib.load_options, expected);
        // load_count is the number of options passed, matching the four pairs above.
        EXPECT_EQ(lib.load_count, 4u);
    }
    // Leaving the scope frees the transcriber exactly once.
    EXPECT_EQ(lib.count("free_transcriber"), 1u);
    try {
        // "voices" names no known architecture, so construction throws with this message.
        Ear ear("/models/voices", ScriptedTranscriber::api());
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "cannot tell which Wexhollow model /models/voices is from its name (medium-streaming-en and the "
                     "like)");
    }
    // A negative load code surfaces as WexhollowException, not a plain runtime_error.
    lib.load_code = -1;
    EXPECT_THROW(Ear(kStreamingModel, ScriptedTranscriber::api()), WexhollowException);
}

TEST(Ear, StartAndStopAreIdempotentAndHeardIsEmptyAfterEither) {
    ScriptedTranscriber lib;
    ScriptedMicrophone mic;
    Ear ear(kStreamingModel, ScriptedTranscriber::api());
    // Stopping while idle returns empty text and makes no library call: only the load is recorded.
    EXPECT_EQ(ear.stop().text, "");  // idle: nothing happens
    EXPECT_EQ(lib.snapshot().size(), 1u);

    ear.start();
    EXPECT_TRUE(ear.listening());
    EXPECT_EQ(ear.heard().text, "");
    EXPECT_FALSE(ear.heard().complete);
    // A second start while listening does nothing: the device opens once and the library creates
    // one stream.
    ear.start();
    // wait_queued(4) means all four capture buffers are with the device again.
    ASSERT_TRUE(mic.script->wait_queued(4));
    EXPECT_EQ(mic.script->count("open"), 1u);
    EXPECT_EQ(lib.locked([](auto& s) { return s.count("create_stream"); }), 1u);

    // Four blocks of 1,600 reach 6,400 samples, which is exactly one cadence update.
    ASSERT_TRUE(mic.script->hand_back({run_of(1), run_of(2), run_of(3), run_of(4)}));
    ASSERT_TRUE(lib.wait_until([](const ScriptedTranscriber& s) { return s.count("transcribe_stream") == 1; }));
    ASSERT_TRUE(mic.script->wait_queued(4));
    // No audio came after that update, so stop forces none and returns the update's text.
    EXPECT_EQ(ear.stop().text, "update 1");
    EXPECT_FALSE(ear.listening());
    EXPECT_EQ(ear.heard().text, "");
    EXPECT_FALSE(ear.heard().complete);
    const size_t calls = lib.snapshot().size();
    // A second stop makes no library call, and the stream has been freed just once.
    ear.stop();
    EXPECT_EQ(lib.snapshot().size(), calls);
    EXPECT_EQ(lib.count("free_stream"), 1u);
}

// 33 blocks of 1,600 plus one of 800 make 53,600 samples. An update fires each time 6,400 samples
// have gone in since the last one, that is, after blocks 4, 8, … 32. That gives eight updates at
// 6,400 … 51,200. The last 2,400 samples (1,600 + 800) come after the eighth, so stop adds one
// forced update (flags 1) at 53,600.
TEST(Ear, UpdatesAfterEvery6400SamplesConsumedNotPerBlock) {
    ScriptedTranscriber lib;
    ScriptedMicrophone mic;
    Ear ear(kStreamingModel, ScriptedTranscriber::api());
    ear.start();
    // 3.3 s in blocks of 1,600, then one of 800: updates at 6,400, 12,800 ...
    for (int i = 0; i < 33; ++i) ASSERT_TRUE(mic.script->hand_back({run_of(static_cast<int16_t>(i))}));
    ASSERT_TRUE(mic.script->hand_back({run_of(99, 800)}));
    ASSERT_TRUE(lib.wait_until([](const ScriptedTranscriber& s) { return s.added_sizes.size() == 34; }));
    // Before stop, heard() holds the eighth update's text.
    EXPECT_EQ(ear.heard().text, "update 8");
    ear.stop();
    std::vector<size_t> at;
    std::vector<int32_t> flags;
    for (const ScriptedCall& c : lib.calls_named("transcribe_stream")) {
        at.push_back(c.samples_added_before);
        flags.push_back(c.flags);
    }
    EXPECT_EQ(at, (std::vector<size_t>{6400, 12800, 19200, 25600, 32000, 38400, 44800, 51200, 53600}));
    EXPECT_EQ(flags, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

// 150 blocks of 1,600 are 240,000 samples. The recording keeps only the first 192,000, which is 12
// s at 16 kHz or 120 blocks, so its last value comes from block 119.
TEST(Ear, RecordingKeepsTheFirst12SecondsAndTheSecondPassFeedsThemInPieces) {
    ScriptedTranscriber lib;
    ScriptedMicrophone mic;
    Ear ear(kStreamingModel, ScriptedTranscriber::api());
    // With nothing recorded, the second pass returns "" without a single library call.
    EXPECT_EQ(ear.transcribe_again("alpha"), "");  // nothing recorded: the library is not called
    EXPECT_EQ(lib.snapshot().size(), 1u);

    ear.start();
    for (int i = 0; i < 150; ++i) ASSERT_TRUE(mic.script->hand_back({run_of(static_cast<int16_t>(i))}));
    ASSERT_TRUE(lib.wait_until([](const ScriptedTranscriber& s) { return s.added_sizes.size() == 150; }));
    ear.stop();
    const std::vector<float> recording = ear.recording();
    ASSERT_EQ(recording.size(), 192000u);
    EXPECT_EQ(recording.front(), f(0));
    EXPECT_EQ(recording.back(), f(119));

    const size_t before = lib.snapshot().size();
    // The library is reset so that only the second pass's pieces are counted, and every transcript
    // becomes two lines that trim and join to "second pass".
    lib.locked([](auto& s) {
        s.added_sizes.clear();
        s.transcript = [](size_t) { return std::vector<ScriptedLine>{{" second "}, {"pass"}}; };
        return 0;
    });
    // The second pass first sets the key terms on the transcriber handle. It then opens a fresh
    // stream and feeds the recording in 120 pieces of 1,600. It makes one forced update and no
    // cadence updates, then frees the stream.
    EXPECT_EQ(ear.transcribe_again("alpha, beta"), "second pass");
    const std::vector<ScriptedCall> calls = lib.snapshot();
    std::vector<std::string> names;
    for (size_t i = before; i < calls.size(); ++i)
        if (calls[i].name != "add_audio") names.push_back(calls[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"set_keyterms", "create_stream", "start_stream", "transcribe_stream",
                                               "free_stream"}));
    EXPECT_EQ(calls[before].text, "alpha, beta");
    EXPECT_EQ(calls[before].handle, ScriptedTranscriber::kHandle);
    EXPECT_EQ(lib.added_sizes, std::vector<size_t>(120, 1600));
    EXPECT_EQ(lib.calls_named("transcribe_stream").back().flags, 1);
}

// 1,000 samples never reach 6,400, so the live stream gets only stop's forced update, which is
// update 1. The second pass feeds the 1,000 samples as a single piece and forces update 2.
TEST(Ear, AShortRecordingIsPassedAgainWithOneForcedUpdate) {
    ScriptedTranscriber lib;
    ScriptedMicrophone mic;
    Ear ear(kStreamingModel, ScriptedTranscriber::api());
    ear.start();
    ASSERT_TRUE(mic.script->hand_back({run_of(5, 1000)}));
    ASSERT_TRUE(lib.wait_until([](const ScriptedTranscriber& s) { return s.added_sizes.size() == 1; }));
    ear.stop();
    lib.locked([](auto& s) {
        s.added_sizes.clear();
        return 0;
    });
    EXPECT_EQ(ear.transcribe_again(""), "update 2");
    EXPECT_EQ(lib.added_sizes, std::vector<size_t>{1000});
    const auto updates = lib.calls_named("transcribe_stream");
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[1].flags, 1);
}

TEST(Ear, ASecondPassWhileListeningLeavesItsKeyTermsToTheLiveStream) {
    ScriptedTranscriber lib;
    ScriptedMicrophone mic;
    Ear ear(kStreamingModel, ScriptedTranscriber::api());
    ear.start();
    ASSERT_TRUE(mic.script->hand_back({run_of(1)}));
    ASSERT_TRUE(lib.wait_until([](const ScriptedTranscriber& s) { return s.added_sizes.size() == 1; }));
    const int32_t live = lib.calls_named("create_stream")[0].stream;
    // The live stream had made no update, so the pass's forced update is update 1, and listening
    // goes on.
    EXPECT_EQ(ear.transcribe_again("Theresa"), "update 1");
    EXPECT_TRUE(ear.listening());
    ASSERT_TRUE(mic.script->hand_back({run_of(2)}));
    // Three additions: the first live block, the pass's single piece and the second live block.
    ASSERT_TRUE(lib.wait_until([](const ScriptedTranscriber& s) { return s.added_sizes.size() == 3; }));
    ear.stop();
    // The key terms went to the transcriber, which all its streams share,
    // and nothing set them back; the live stream went on and was freed once.
    const auto keyterms = lib.calls_named("set_keyterms");
    ASSERT_EQ(keyterms.size(), 1u);
    EXPECT_EQ(keyterms[0].handle, ScriptedTranscriber::kHandle);
    EXPECT_EQ(lib.count("set_context"), 0u);
    const auto adds = lib.calls_named("add_audio");
    EXPECT_EQ(adds.back().stream, live);
    size_t live_frees = 0;
    for (const ScriptedCall& c : lib.calls_named("free_stream")) live_frees += c.stream == live;
    EXPECT_EQ(live_frees, 1u);
}

// Once either key-term call is refused, key terms stay off. The later set_context and set_keyterms
// calls then reach the library not at all, so it sees exactly one call in both orders.
TEST(Ear, ARefusedKeyTermCallSwitchesKeyTermsOff) {
    struct Case {
        bool context_first;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        ScriptedTranscriber lib;
        Ear ear(kStreamingModel, ScriptedTranscriber::api());
        lib.set_context_code = -1;
        lib.set_keyterms_code = -1;
        if (c.context_first)
            ear.set_context("Theresa and the mill");
        else
            ear.set_keyterms("Theresa");
        ear.set_context("Theresa");
        ear.set_keyterms("mill");
        EXPECT_EQ(lib.count("set_context") + lib.count("set_keyterms"), 1u);
        if (c.context_first) {
            // When set_context comes first, its recorded flags field carries 100.
            EXPECT_EQ(lib.calls_named("set_context")[0].flags, 100);
        }
    }
}

// Every add fails with -2. Four failures over two listening periods print one line in total.
TEST(Ear, StreamFailuresArePrintedOnceForTheLifeOfTheEar) {
    ScriptedTranscriber lib;
    ScriptedMicrophone mic;
    Ear ear(kStreamingModel, ScriptedTranscriber::api());
    lib.locked([](auto& s) {
        s.add_code = -2;
        return 0;
    });
    testing::internal::CaptureStderr();
    for (int period = 0; period < 2; ++period) {
        ear.start();
        ASSERT_TRUE(mic.script->hand_back({run_of(1)}));
        ASSERT_TRUE(mic.script->hand_back({run_of(1)}));
        ASSERT_TRUE(lib.wait_until([&](const ScriptedTranscriber& s) {
            return s.count("add_audio") == static_cast<size_t>(2 * (period + 1));
        }));
        EXPECT_EQ(ear.stop().text, "");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ear: the stream failed: Invalid handle\n");
    // No block went in, so no update was made and the stop forced none.
    EXPECT_EQ(lib.count("transcribe_stream"), 0u);
}

// Only the pass's forced update fails. The pass still creates a stream and frees it, prints the
// failure and returns "".
TEST(Ear, AFailedSecondPassIsPrintedAndGivesNothing) {
    ScriptedTranscriber lib;
    ScriptedMicrophone mic;
    Ear ear(kStreamingModel, ScriptedTranscriber::api());
    ear.start();
    ASSERT_TRUE(mic.script->hand_back({run_of(1)}));
    ASSERT_TRUE(lib.wait_until([](const ScriptedTranscriber& s) { return s.count("add_audio") == 1; }));
    ear.stop();
    lib.locked([](auto& s) {
        s.transcribe_code = -1;
        return 0;
    });
    // After the live stream has ended, streams equals both the create and the free counts, so each
    // must rise by exactly one.
    const size_t streams = lib.count("create_stream");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ear.transcribe_again("x"), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ear: Pass-2 re-transcription failed: Unknown error\n");
    EXPECT_EQ(lib.count("create_stream"), streams + 1);
    EXPECT_EQ(lib.count("free_stream"), streams + 1);  // the pass's stream is freed after the failure too
}

// Whether create or start is refused, start throws before the device is opened, and the ear stays
// idle.
TEST(Ear, StartThrowsWhenTheStreamIsRefusedAndStaysIdle) {
    for (bool refuse_create : {true, false}) {
        ScriptedTranscriber lib;
        ScriptedMicrophone mic;
        Ear ear(kStreamingModel, ScriptedTranscriber::api());
        if (refuse_create)
            lib.create_code = -2;
        else
            lib.start_code = -1;
        EXPECT_THROW(ear.start(), WexhollowException);
        EXPECT_FALSE(ear.listening());
        EXPECT_EQ(mic.script->count("open"), 0u);
    }
}

// The gate holds the transcription thread inside the library on block 1, while blocks 2–4 queue
// and the device holds 800 samples. stop runs on another thread: listening ends and the device
// closes, handing back the partial buffer, and only then is the gate opened. The thread must then
// drain everything in order: 6,400 samples give a cadence update (flags 0), and the 800 that
// follow give a forced update at 7,200 (flags 1). The stream is freed last.
TEST(Ear, StopKeepsEverySampleStillOnItsWayAndMakesOneLastForcedUpdate) {
    ScriptedTranscriber lib;
    ScriptedMicrophone mic;
    Ear ear(kStreamingModel, ScriptedTranscriber::api());
    ear.start();
    // The first block holds the transcription thread inside the library.
    lib.locked([](auto& s) {
        s.gate_closed = true;
        return 0;
    });
    ASSERT_TRUE(mic.script->hand_back({run_of(1)}));
    ASSERT_TRUE(mic.script->wait_queued(4));
    // Three more blocks queue up behind it, and the device holds half a buffer.
    ASSERT_TRUE(mic.script->hand_back({run_of(2)}));
    ASSERT_TRUE(mic.script->hand_back({run_of(3)}));
    ASSERT_TRUE(mic.script->hand_back({run_of(4)}));
    ASSERT_TRUE(mic.script->wait_queued(4));
    ASSERT_TRUE(mic.script->fill_partly(run_of(5, 800)));
    auto stopped = std::async(std::launch::async, [&] { return ear.stop(); });
    // Listening has ended and the device is stopping before the thread goes on.
    ASSERT_TRUE(mic.script->wait_call("close"));
    lib.open_gate();
    const HeardText last = stopped.get();

    std::vector<float> expected;
    for (int16_t v : {1, 2, 3, 4}) expected.insert(expected.end(), 1600, f(v));
    expected.insert(expected.end(), 800, f(5));
    EXPECT_EQ(lib.added, expected);
    EXPECT_EQ(ear.recording(), expected);
    const auto updates = lib.calls_named("transcribe_stream");
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].samples_added_before, 6400u);
    EXPECT_EQ(updates[0].flags, 0);
    EXPECT_EQ(updates[1].samples_added_before, 7200u);
    EXPECT_EQ(updates[1].flags, 1);
    EXPECT_EQ(last.text, "update 2");
    EXPECT_EQ(ear.heard().text, "");
    EXPECT_FALSE(ear.heard().complete);
    // The last update came before the stream was freed.
    const auto calls = lib.snapshot();
    EXPECT_EQ(calls.back().name, "free_stream");
}

TEST(Ear, StopAfterAnUpdateWithNothingNewReturnsThatUpdatesText) {
    ScriptedTranscriber lib;
    ScriptedMicrophone mic;
    // Every transcript is the single complete line "all said".
    lib.transcript = [](size_t) { return std::vector<ScriptedLine>{{"all said", true}}; };
    Ear ear(kStreamingModel, ScriptedTranscriber::api());
    ear.start();
    ASSERT_TRUE(mic.script->hand_back({run_of(1), run_of(1), run_of(1), run_of(1)}));
    ASSERT_TRUE(lib.wait_until([](const ScriptedTranscriber& s) { return s.count("transcribe_stream") == 1; }));
    // After the one update at 6,400, no audio arrived, so stop forces no update and returns that
    // update's text and completeness.
    const HeardText last = ear.stop();
    EXPECT_EQ(last.text, "all said");
    EXPECT_TRUE(last.complete);
    EXPECT_EQ(lib.count("transcribe_stream"), 1u);
}

// The device rotates four buffers, 0 to 3. The first three come back one per wake; then buffer 3
// and the reused buffer 0 finish together. The ear must take them in fill order, so the first
// sample of each 1,600-block reads 10 through 14.
TEST(EarMicrophone, BuffersAreTakenInFillOrderWhenSeveralAreDoneAtOneWake) {
    ScriptedTranscriber lib;
    ScriptedMicrophone mic;
    Ear ear(kStreamingModel, ScriptedTranscriber::api());
    ear.start();
    ASSERT_TRUE(mic.script->hand_back({run_of(10)}));
    ASSERT_TRUE(mic.script->hand_back({run_of(11)}));
    ASSERT_TRUE(mic.script->hand_back({run_of(12)}));
    ASSERT_TRUE(lib.wait_until([](const ScriptedTranscriber& s) { return s.added_sizes.size() == 3; }));
    // Buffer 3, then buffer 0 (handed back after the first round), done together.
    ASSERT_TRUE(mic.script->wait_queued(4));
    ASSERT_TRUE(mic.script->hand_back({run_of(13), run_of(14)}));
    ASSERT_TRUE(lib.wait_until([](const ScriptedTranscriber& s) { return s.added_sizes.size() == 5; }));
    ear.stop();
    std::vector<float> firsts;
    for (size_t i = 0; i < lib.added.size(); i += 1600) firsts.push_back(lib.added[i]);
    EXPECT_EQ(firsts, (std::vector<float>{f(10), f(11), f(12), f(13), f(14)}));
}

TEST(EarMicrophone, ShortBuffersGiveNoBlockOrTheirWholeSamplesAndGoStraightBack) {
    struct Case {
        uint32_t bytes;
        size_t samples;  // 0: no block
    };
    // Each sample is two bytes, and a trailing odd byte is dropped: 3,199 bytes give 1,599
    // samples. 0 or 1 byte gives no samples and no block. In every case the buffer returns to the
    // device, and the marker block of 7s follows.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{3199, 1599}, Case{3200, 1600}}) {
        ScriptedTranscriber lib;
        ScriptedMicrophone mic;
        Ear ear(kStreamingModel, ScriptedTranscriber::api());
        ear.start();
        ASSERT_TRUE(mic.script->hand_back_bytes(c.bytes));
        ASSERT_TRUE(mic.script->wait_queued(4)) << c.bytes;  // back with the device
        ASSERT_TRUE(mic.script->hand_back({run_of(7)}));       // a marker after it
        ASSERT_TRUE(lib.wait_until([](const ScriptedTranscriber& s) { return !s.added.empty() && s.added.back() == f(7); }));
        ear.stop();
        const std::vector<size_t> expected =
            c.samples == 0 ? std::vector<size_t>{1600} : std::vector<size_t>{c.samples, 1600};
        EXPECT_EQ(lib.added_sizes, expected) << c.bytes;
    }
}

TEST(EarMicrophone, SamplesBecomeFloatsOf2ToTheMinus15) {
    // Only bytes_recorded bytes are read, two per sample; here all eight give four samples, each
    // divided by 32768.
    std::vector<uint8_t> bytes{0x00, 0x80, 0xff, 0x7f, 0x00, 0x00, 0xff, 0xff};  // -32768, 32767, 0, -1
    CaptureBuffer b;
    b.data = bytes.data();
    b.buffer_length = 8;
    b.bytes_recorded = 8;
    EXPECT_EQ(capture_block(b), (std::vector<float>{-1.0f, 32767.0f / 32768.0f, 0.0f, -1.0f / 32768.0f}));
}

TEST(EarMicrophone, DeviceFailuresCloseWhatWasOpenedAndTellWhich) {
    struct Case {
        const char* name;
        bool fail_open;
        int fail_prepare_at;
        bool fail_start;
        const char* message;
        std::vector<std::string> calls;
    };
    // Cleanup undoes what was opened, in reverse order. A failed open leaves nothing to close. If
    // the second prepare fails (the index counts from 0; -1 means none fails), only the first
    // buffer was prepared, so there is one unprepare. A failed start comes after all four buffers
    // were prepared and added, so there are four unprepares.
    const Case cases[] = {
        {"open", true, -1, false, "the microphone would not open (waveInOpen)", {"open"}},
        {"second prepare", false, 1, false, "the microphone's buffers would not prepare",
         {"open", "prepare", "add_buffer", "prepare", "stop", "reset", "unprepare", "close"}},
        {"start", false, -1, true, "the microphone would not start (waveInStart)",
         {"open", "prepare", "add_buffer", "prepare", "add_buffer", "prepare", "add_buffer", "prepare", "add_buffer",
          "start", "stop", "reset", "unprepare", "unprepare", "unprepare", "unprepare", "close"}},
    };
    for (const Case& c : cases) {
        ScriptedTranscriber lib;
        ScriptedMicrophone mic;
        mic.script->fail_open = c.fail_open;
        mic.script->fail_prepare_at = c.fail_prepare_at;
        mic.script->fail_start = c.fail_start;
        Ear ear(kStreamingModel, ScriptedTranscriber::api());
        try {
            ear.start();
            ADD_FAILURE() << c.name;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(mic.script->calls(), c.calls) << c.name;
        EXPECT_FALSE(ear.listening()) << c.name;
        // Microphone setup comes after the stream is started, so a device failure leads start to
        // stop the stream, which frees it once.
        EXPECT_EQ(lib.count("free_stream"), 1u) << c.name;  // the start's stop ended the stream
    }
}

TEST(EarMicrophone, ClosingTwiceDoesNothingTheSecondTimeAndNothingIsConvertedAfterStop) {
    ScriptedTranscriber lib;
    ScriptedMicrophone mic;
    // The device functions are driven directly on an Impl; listening must be set by hand, because
    // open_microphone does not set it.
    Ear::Impl impl(kStreamingModel.string(), 4, ScriptedTranscriber::api());
    impl.listening = true;
    open_microphone(impl);
    ASSERT_TRUE(mic.script->hand_back({run_of(3)}));
    impl.listening = false;
    // Listening is cleared before close, so buffers handed back during close yield no new chunk.
    close_microphone(impl);
    const std::vector<std::string> calls = mic.script->calls();
    close_microphone(impl);
    EXPECT_EQ(mic.script->calls(), calls);
    EXPECT_EQ(mic.script->count("close"), 1u);
    EXPECT_EQ(mic.script->queued(), 0u);  // every buffer is back: none can be converted later
    // chunks is shared with the transcription side, so it is read under queue_mutex.
    std::lock_guard<std::mutex> lock(impl.queue_mutex);
    ASSERT_EQ(impl.chunks.size(), 1u);
    EXPECT_EQ(impl.chunks.front(), std::vector<float>(1600, f(3)));
}

}  // namespace
}  // namespace wexhollow
