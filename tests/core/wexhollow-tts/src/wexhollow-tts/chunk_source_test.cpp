// The three chunk sources over plain callables: planning, slicing, the held
// crossfade tail and the whole-utterance fallback.
#include "wexhollow-tts/src/wexhollow-tts/chunk_source.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wexhollow_tts {
namespace {

// A decoder of 600 samples per frame, each holding the frame's index + 1.
std::vector<float> frames_of(int32_t first, int32_t end) {
    std::vector<float> samples;
    // Frame f spans samples 600f to 600f + 599 of the utterance, so any sample's value tells which
    // frame it came from.
    for (int32_t f = first; f < end; ++f) samples.insert(samples.end(), 600, static_cast<float>(f + 1));
    return samples;
}

// Whole-utterance synthesis giving one -1 sample per byte of text, so its output is told apart
// from sliced output and its length shows which text it got.
std::vector<float> whole_of(std::string_view text) { return std::vector<float>(text.size(), -1.0f); }

// Prosody reports the given frame count with pitch and loudness at twice that count, all constant.
// Every boundary score is therefore equal, and each cut takes the first frame of its search range.
// Frames are 600 samples at 24000 Hz, and the optional counter records how often prosody is asked
// for.
SlicedDecodeChunkSource sliced(int32_t frames, int* prosody_calls = nullptr,
                               SlicedDecodeChunkSource::RangeSynthFn decode = frames_of,
                               AheadSliceDecoder ahead = {}) {
    return SlicedDecodeChunkSource(
        [frames, prosody_calls](std::string_view) {
            if (prosody_calls) ++*prosody_calls;
            return SlicedDecodeChunkSource::Prosody{frames, std::vector<float>(2 * frames, 100.0f),
                                                    std::vector<float>(2 * frames, 1.0f)};
        },
        std::move(decode), whole_of, ChunkPolicyOptions{}, 600, 24000, std::move(ahead));
}

// The slices each decoder was asked for, and the threads the ahead one ran on.
struct Decoders {
    // Guards the records below, since the ahead decoder writes them from worker threads.
    std::mutex mutex;
    std::vector<int32_t> asked, asked_ahead;  // first frames
    std::set<std::thread::id> ahead_threads;
    int32_t fail_from = -1;  // the ahead decoder throws for the slice from this frame

    SlicedDecodeChunkSource::RangeSynthFn plain() {
        return [this](int32_t a, int32_t b) {
            std::lock_guard lock(mutex);
            asked.push_back(a);
            return frames_of(a, b);
        };
    }
    AheadSliceDecoder ahead(int32_t threads) {
        return {[this](int32_t a, int32_t b) {
                    {
                        std::lock_guard lock(mutex);
                        asked_ahead.push_back(a);
                        ahead_threads.insert(std::this_thread::get_id());
                    }
                    // The throw comes after the locked block closes, so the failing slice is
                    // recorded and the mutex is not held while it unwinds.
                    if (a == fail_from) throw std::runtime_error("model run failed");
                    return frames_of(a, b);
                },
                threads};
    }
};

// Pulls chunks until has_more turns false, then checks that one more call yields an empty chunk.
std::vector<std::vector<float>> drain(ChunkSource& source) {
    std::vector<std::vector<float>> chunks;
    while (source.has_more()) chunks.push_back(source.next_chunk());
    EXPECT_TRUE(source.next_chunk().empty());
    return chunks;
}

TEST(ChunkSources, EmptyTextPlansNothing) {
    auto sliced_source = sliced(30);
    ExactSliceChunkSource exact([](std::string_view) { return 30; }, frames_of, whole_of, {}, 40, 24000);
    WholeUtteranceChunkSource whole(whole_of, 24000);
    // With empty text no source plans a chunk, yet each still reports its sample rate.
    for (ChunkSource* source : std::vector<ChunkSource*>{&sliced_source, &exact, &whole}) {
        source->begin("");
        EXPECT_FALSE(source->has_more());
        EXPECT_TRUE(source->next_chunk().empty());
        EXPECT_EQ(source->sample_rate(), 24000);
    }
}

TEST(ChunkSources, ShortUtteranceIsOneChunk) {
    auto source = sliced(24);
    source.begin("short");
    const auto chunks = drain(source);
    // 24 frames give no inner cut, so the whole utterance is one decoded slice.
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].size(), 24u * 600u);
}

TEST(ChunkSources, SlicesAreCrossfadedAndCoverTheUtteranceOnce) {
    auto source = sliced(100);
    source.begin("long");
    const auto chunks = drain(source);
    ASSERT_GE(chunks.size(), 2u);
    size_t total = 0;
    for (const auto& chunk : chunks) total += chunk.size();
    // The overlaps add no length: the chunks sum to the 60000 samples of 100 frames.
    EXPECT_EQ(total, 100u * 600u);
    // The first chunk stops 300 samples before its cut (its slice reaches 300
    // past it); the second starts with those 600 samples crossfaded into the
    // same stretch of the next piece.
    const size_t cut = chunks[0].size() + 300;
    // For example, a cut at frame 16 leaves a first chunk of 9300 samples, so cut is 9600 and
    // value is 16.
    ASSERT_EQ(cut % 600, 0u);
    const float value = static_cast<float>(cut / 600);  // of the frame before the cut
    // The fade's first sample sits half a sample into the 600-sample overlap, and both sides hold
    // the same frame's value there, so the expected sample is that value times sin plus cos.
    const float angle = 0.5f / 600.0f * 1.5707964f;
    EXPECT_NEAR(chunks[1][0], value * (std::sin(angle) + std::cos(angle)), 1e-3f);
    EXPECT_EQ(chunks[1][600], value + 1.0f);  // past the overlap: the next frame as decoded
}

TEST(ChunkSources, BeginMidUtteranceDropsTheHeldTail) {
    auto source = sliced(100);
    source.begin("first");
    const auto first = source.next_chunk();
    ASSERT_TRUE(source.has_more());
    // Beginning again before the first utterance is drained discards its held tail and its
    // remaining slices.
    source.begin("second");
    const auto again = source.next_chunk();
    EXPECT_EQ(again, first);  // no crossfade at its start
}

TEST(ChunkSources, SlicesDecodedAheadMakeTheSameChunks) {
    // 100 frames are three slices, 60 two (the second then decoded when
    // asked, on every core), 24 one.
    const struct {
        int32_t frames;
        int32_t threads;
        size_t ahead;  // slices decoded ahead
    } cases[] = {{400, 2, 4}, {400, 1, 4}, {100, 2, 2}, {100, 8, 2}, {60, 2, 0}, {24, 2, 0}, {100, 0, 0}};
    // Each case decodes the same text once with the plain decoder as reference and once with the
    // ahead decoder. In these cases, slices after the first go ahead only when there are at least
    // three slices and at least one thread; otherwise the caller's decoder is asked for them.
    for (const auto& c : cases) {
        auto reference = sliced(c.frames);
        reference.begin("text");
        const auto expected = drain(reference);
        Decoders decoders;
        auto source = sliced(c.frames, nullptr, decoders.plain(), decoders.ahead(c.threads));
        source.begin("text");
        EXPECT_EQ(drain(source), expected) << c.frames << " frames";
        EXPECT_EQ(decoders.asked.size(), expected.size() - c.ahead) << c.frames << " frames";
        EXPECT_EQ(decoders.asked.front(), 0) << c.frames << " frames";  // the first slice on the caller's thread
        EXPECT_EQ(decoders.asked_ahead.size(), c.ahead) << c.frames << " frames";
        // Ahead work uses no more threads than given and never the calling thread.
        EXPECT_LE(decoders.ahead_threads.size(), static_cast<size_t>(c.threads));
        EXPECT_EQ(decoders.ahead_threads.count(std::this_thread::get_id()), 0u);
    }
}

TEST(ChunkSources, AheadWorkEndsWithItsUtterance) {
    Decoders decoders;
    auto source = sliced(400, nullptr, decoders.plain(), decoders.ahead(2));
    source.begin("first");
    const auto first = source.next_chunk();
    source.begin("second");  // the first's slices may still be decoding
    EXPECT_EQ(source.next_chunk(), first);
    // Declared before left, so it outlives left, whose ahead workers may still be writing into it
    // when left is destroyed. The block passes if that destruction returns.
    Decoders gone;
    {
        auto left = sliced(400, nullptr, gone.plain(), gone.ahead(2));
        left.begin("text");
        left.next_chunk();
    }  // destroyed while decoding ahead
}

TEST(ChunkSources, AFailingSliceDecodedAheadFailsItsChunkOnly) {
    Decoders reference;
    auto plain = sliced(100, nullptr, reference.plain());
    plain.begin("text");
    const auto expected = drain(plain);
    ASSERT_EQ(expected.size(), 3u);
    Decoders failing;
    // The second slice's first frame, as the plain run asked for it, makes the ahead decoder fail
    // on exactly that slice.
    failing.fail_from = reference.asked[1];
    auto source = sliced(100, nullptr, failing.plain(), failing.ahead(2));
    source.begin("text");
    EXPECT_EQ(source.next_chunk(), expected[0]);
    // The failure surfaces on that slice's chunk, and the source then moves past it.
    EXPECT_THROW(source.next_chunk(), std::runtime_error);
    ASSERT_TRUE(source.has_more());
    EXPECT_EQ(source.next_chunk().size(), expected[2].size());  // the third follows
    EXPECT_FALSE(source.has_more());
}

TEST(ChunkSources, NoFramesFallsBackToTheWholeUtterance) {
    // Zero frames send the text to whole-utterance synthesis: 3 bytes give 3 samples.
    SlicedDecodeChunkSource source([](std::string_view) { return SlicedDecodeChunkSource::Prosody{}; }, frames_of,
                                   whole_of, {}, 600, 24000);
    source.begin("abc");
    ASSERT_TRUE(source.has_more());
    EXPECT_EQ(source.next_chunk(), std::vector<float>(3, -1.0f));
    EXPECT_FALSE(source.has_more());

    // Without that function, a frameless utterance yields no chunks at all.
    SlicedDecodeChunkSource without_whole([](std::string_view) { return SlicedDecodeChunkSource::Prosody{}; },
                                          frames_of, nullptr, {}, 600, 24000);
    without_whole.begin("abc");
    EXPECT_FALSE(without_whole.has_more());

    // The exact source falls back the same way when it counts 0 frames.
    ExactSliceChunkSource exact([](std::string_view) { return 0; }, frames_of, whole_of, {}, 40, 24000);
    exact.begin("abcd");
    EXPECT_EQ(drain(exact), std::vector<std::vector<float>>{std::vector<float>(4, -1.0f)});
}

TEST(ChunkSources, ShortDecoderOutputShortensThePiece) {
    SlicedDecodeChunkSource source(
        [](std::string_view) { return SlicedDecodeChunkSource::Prosody{20, {}, {}}; },
        [](int32_t, int32_t) { return std::vector<float>(100, 0.5f); }, whole_of, {}, 600, 24000);
    // The decoder returns 100 samples for 20 frames that would fill 12000, and the chunk keeps
    // those 100 without padding.
    source.begin("x");
    EXPECT_EQ(source.next_chunk().size(), 100u);
}

TEST(ChunkSources, ExactSlicesAreHandedOutUnchanged) {
    std::vector<std::pair<int32_t, int32_t>> asked;
    auto record = [&](int32_t a, int32_t b) {
        asked.emplace_back(a, b);
        return frames_of(a, b);
    };
    ExactSliceChunkSource source([](std::string_view) { return 100; }, record, whole_of, {}, 40, 24000);
    source.begin("text");
    const auto chunks = drain(source);
    // Exact slices decode disjoint frame ranges cut at the unscored targets 24 and 72, and are
    // passed on with no trimming or crossfade.
    EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{0, 24}, {24, 72}, {72, 100}}));
    EXPECT_EQ(chunks[1], frames_of(24, 72));

    asked.clear();
    // At 0 frames per second, the whole utterance is one range.
    ExactSliceChunkSource one_range([](std::string_view) { return 100; }, record, whole_of, {}, 0, 24000);
    one_range.begin("text");
    drain(one_range);
    EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{0, 100}}));
}

TEST(ChunkSources, AFailingSliceAdvancesPastIt) {
    int calls = 0;
    ExactSliceChunkSource source(
        [](std::string_view) { return 100; },
        [&](int32_t a, int32_t b) {
            if (++calls == 1) throw std::runtime_error("model run failed");
            return frames_of(a, b);
        },
        whole_of, {}, 40, 24000);
    source.begin("text");
    // The first range throws; the next call decodes the second range, so the failed slice is
    // skipped rather than retried.
    EXPECT_THROW(source.next_chunk(), std::runtime_error);
    EXPECT_EQ(source.next_chunk(), frames_of(24, 72));
}

TEST(ChunkSources, WholeUtterance) {
    WholeUtteranceChunkSource source(whole_of, 24000);
    source.begin("hello");
    EXPECT_TRUE(source.has_more());
    EXPECT_EQ(source.next_chunk().size(), 5u);
    EXPECT_FALSE(source.has_more());
    EXPECT_TRUE(source.next_chunk().empty());
    // Without a synthesis function, the whole-utterance source gives an empty chunk.
    WholeUtteranceChunkSource empty(nullptr, 24000);
    empty.begin("x");
    EXPECT_TRUE(empty.next_chunk().empty());
}

}  // namespace
}  // namespace wexhollow_tts
