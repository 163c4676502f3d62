// One stream's incremental diarization on the fixture graphs: its settings,
// buffering and trimming, when analyses fall due, and keeping up with blocks
// of any length.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/diarization/diarization_test_support.hpp"
#include "diarization/streaming_session.hpp"

namespace wexhollow {
namespace {

// A single engine built from the fixture graphs is shared by every test here. The static
// unique_ptr keeps it alive until the process exits.
OrvaldiEngine& engine() {
    static const std::unique_ptr<OrvaldiEngine> shared = test::fixture_engine();
    return *shared;
}

// Returns the message the constructor throws for a refused configuration, or an empty string when
// the session is built.
std::string config_error(StreamingDiarizationConfig config) {
    try {
        StreamingDiarizationSession session(engine(), config);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Feeds audio in blocks of `block` seconds.
void stream(StreamingDiarizationSession& session, const std::vector<float>& audio, double block, int rate = 16000) {
    // step is the block length in samples. The final call takes whatever remains, which may be
    // shorter than a block.
    const auto step = static_cast<size_t>(block * rate);
    for (size_t at = 0; at < audio.size(); at += step)
        session.add_audio(audio.data() + at, std::min(step, audio.size() - at), rate);
}

TEST(StreamingDiarizationSession, AnalyzeCadence) {
    const std::string refused = "StreamingDiarizationConfig::analyze_cadence must be >0 and <=10";
    // Cadences above 10, negative, NaN or infinite all give the same message. Zero falls back to 1
    // s, and 10 itself is accepted.
    for (double cadence : {10.5, -1.0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()})
        EXPECT_EQ(config_error({cadence, 2.0, 120.0}), refused) << cadence;
    EXPECT_DOUBLE_EQ(StreamingDiarizationSession(engine(), {0.0, 2.0, 120.0}).cadence(), 1.0);
    EXPECT_DOUBLE_EQ(StreamingDiarizationSession(engine(), {10.0, 2.0, 120.0}).cadence(), 10.0);
}

TEST(StreamingDiarizationSession, ClusterEvery) {
    struct Case {
        double cluster_cadence;
        int32_t expected;
    } cases[] = {{2.5, 2},  {3.5, 4}, {0.0, 1}, {-3.0, 1}, {2.0, 2}, {std::numeric_limits<double>::quiet_NaN(), 1},
                 {1e18, 2147483647}, {3e38, 2147483647}};
    for (const Case& c : cases)
        EXPECT_EQ(StreamingDiarizationSession(engine(), {1.0, c.cluster_cadence, 120.0}).cluster_every(), c.expected)
            << c.cluster_cadence;
    // A window that is negative or NaN counts as 0.
    EXPECT_EQ(StreamingDiarizationSession(engine(), {0.0, 2.0, -5.0}).config().cluster_window_sec, 0.0);
    EXPECT_EQ(
        StreamingDiarizationSession(engine(), {0.0, 2.0, std::numeric_limits<double>::quiet_NaN()}).config().cluster_window_sec,
        0.0);
}

TEST(StreamingDiarizationSession, AHugeClusterCadenceClustersOnlyFirstAndAtFinish) {
    const std::vector<float> audio = test::two_voice_recording();
    // Once cluster_every saturates, only the first analysis clusters (version 1) and finish
    // clusters once more (version 2), across all 9 chunks.
    for (double cadence : {1e18, 3e38}) {
        StreamingDiarizationSession session(engine(), {0.0, cadence, 120.0});
        stream(session, audio, 0.5);
        EXPECT_EQ(session.analysed_chunks(), 9);
        EXPECT_EQ(session.result().version, 1) << cadence;
        EXPECT_EQ(session.finish().version, 2) << cadence;
    }
}

TEST(StreamingDiarizationSession, SampleRatesAndEmptyBlocks) {
    StreamingDiarizationSession session(engine(), {0.0, 2.0, 120.0});
    // Empty blocks are accepted even with a null pointer or rate 0. Samples arriving at rate 0
    // throw.
    EXPECT_NO_THROW(session.add_audio(nullptr, 0, 0));
    const std::vector<float> block(4800, 0.0f);
    EXPECT_NO_THROW(session.add_audio(block.data(), 0, 0));
    try {
        session.add_audio(block.data(), block.size(), 0);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "StreamingDiarizationSession: sample_rate must be positive");
    }
    // The refused block leaves nothing in the buffer.
    EXPECT_EQ(session.buffered_samples(), 0u);
    for (int i = 1; i <= 3; ++i) {
        // 4800 samples at 48 kHz are 0.1 s and are held as 1600 samples, so the buffer keeps audio
        // at 16 kHz.
        session.add_audio(block.data(), block.size(), 48000);
        EXPECT_DOUBLE_EQ(session.result().received_sec, i * 0.1);
        EXPECT_EQ(session.buffered_samples(), static_cast<size_t>(i) * 1600u);
    }
}

TEST(StreamingDiarizationSession, ShortStreamsAnalyseTheZeroFilledTail) {
    StreamingDiarizationSession session(engine(), {0.0, 2.0, 120.0});
    EXPECT_EQ(session.finish().version, 1);  // no audio: one chunk of zeros
    EXPECT_TRUE(session.result().turns.empty());
    session.reset();
    std::vector<float> audio = test::quiet_room(3.0);
    // A 1..2 s tone in 3 s of quiet yields version 1 from a single call shorter than a chunk, with
    // its one turn within 0.05 s.
    test::add_tone(audio, 1.0, 2.0, test::kLowTone);
    session.add_audio(audio.data(), audio.size(), 16000);
    const StreamingDiarizationResult first = session.result();
    EXPECT_EQ(first.version, 1);
    ASSERT_EQ(first.turns.size(), 1u);
    EXPECT_NEAR(first.turns[0].start, 1.0, 0.05);
    EXPECT_NEAR(first.turns[0].end, 2.0, 0.05);
    EXPECT_EQ(session.cached_chunks(), 0u);  // a partial chunk is never kept
    // finish analyses again, which raises the version to 2.
    EXPECT_EQ(session.finish().version, 2);
}

TEST(StreamingDiarizationSession, ALongStreamStaysBounded) {
    // The 5 s cluster window lets the session trim old audio and drop old chunks.
    StreamingDiarizationSession session(engine(), {0.0, 2.0, 5.0});
    std::vector<float> audio = test::quiet_room(45.0);
    // Tones run from 0.5 to 2 s in each 4 s span starting at 0, 4, ..., 40, eleven in total.
    for (int s = 0; s < 44; s += 4) test::add_tone(audio, s + 0.5, s + 2.0, test::kLowTone);
    stream(session, audio, 0.5);
    // With a 1 s hop and 10 s chunks, 45 s holds full chunks starting at 0 through 35, which is 36
    // analyses.
    EXPECT_EQ(session.analysed_chunks(), 36);
    // The buffer stays within 12 s, plus one 1 s hop, plus one 0.5 s block of samples.
    EXPECT_LE(session.buffered_samples(), 12u * 16000u + 16000u + 8000u);
    // Trimming removes whole seconds, so the trimmed count is a multiple of 16000 samples.
    EXPECT_EQ(session.trimmed_samples() % 16000, 0);
    EXPECT_GT(session.trimmed_samples(), 0);
    // From 30 s before the commit boundary (40 s) on: the chunks from 10 s.
    EXPECT_GE(session.cached_chunks(), 25u);
    EXPECT_LE(session.cached_chunks(), 27u);
    EXPECT_GT(session.result().version, 10);
    EXPECT_FALSE(session.finish().turns.empty());
}

TEST(StreamingDiarizationSession, BlocksLongerThanTheHopKeepUp) {
    const std::vector<float> audio = test::quiet_room(20.0);
    struct Case {
        double cadence, block;
        int64_t chunks;  // every full chunk of 20 s
    } cases[] = {{1.0, 2.0, 11}, {0.25, 0.5, 41}};
    for (const Case& c : cases) {
        StreamingDiarizationSession session(engine(), {c.cadence, 2.0, 120.0});
        stream(session, audio, c.block);
        EXPECT_EQ(session.analysed_chunks(), c.chunks) << c.cadence;
        EXPECT_LE(session.buffered_samples(), static_cast<size_t>((2 * c.cadence + 10.0 + c.block) * 16000))
            << c.cadence;
    }
}

TEST(StreamingDiarizationSession, AWindowOfZeroKeepsEveryChunk) {
    // A window of -1 counts as 0, and every one of the recording's 9 chunks stays cached.
    StreamingDiarizationSession session(engine(), {0.0, 2.0, -1.0});
    stream(session, test::two_voice_recording(), 0.5);
    EXPECT_EQ(session.cached_chunks(), 9u);
    // trimmed_sec in the result equals the trimmed sample count divided by 16000.
    EXPECT_EQ(session.finish().trimmed_sec, session.trimmed_samples() / 16000.0);
}

TEST(StreamingDiarizationSession, AHopOfZeroSamplesNeverAnalyses) {
    // 1/40000 s at 16 kHz is 0.4 of a sample, so the hop is 0 samples. Nothing is analysed, all 11
    // s stay buffered, and finish reports version 0.
    StreamingDiarizationSession session(engine(), {1.0 / 40000.0, 2.0, 120.0});
    const std::vector<float> audio = test::quiet_room(11.0);
    session.add_audio(audio.data(), audio.size(), 16000);
    EXPECT_EQ(session.buffered_samples(), audio.size());
    EXPECT_EQ(session.finish().version, 0);
}

}  // namespace
}  // namespace wexhollow
