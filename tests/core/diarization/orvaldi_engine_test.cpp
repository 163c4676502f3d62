// The engine on the fixture graphs: its configuration, model sources, the
// probe, the checks of what the models give, the embedding masks and the
// decode of clustered chunks into turns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/diarization/diarization_test_support.hpp"
#include "support/build_folders.h"
#include "diarization/builtin_plda.hpp"
#include "diarization/chunk_audio.hpp"
#include "diarization/orvaldi_engine.hpp"

namespace wexhollow {
namespace {

using test::diarization_fixture;
using test::fixture_asset;
using test::fixture_engine;

// Builds an engine and returns the exception text, or an empty string when construction succeeds,
// so tests can compare whole messages with EXPECT_EQ.
std::string construction_error(const ModelAsset& segmentation, const ModelAsset& embedding) {
    try {
        OrvaldiEngine engine(segmentation, embedding);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Reads a model file into memory so it can be handed to the engine as a buffer instead of a path.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(OrvaldiEngine, BuiltInConfiguration) {
    const auto engine = fixture_engine();
    EXPECT_EQ(engine->sample_rate, 16000);
    EXPECT_EQ(engine->num_channels, 1);
    EXPECT_EQ(engine->chunk_num_samples, 160000);
    EXPECT_DOUBLE_EQ(engine->chunk_step_sec, 1.0);
    EXPECT_DOUBLE_EQ(engine->chunk_duration_sec, 10.0);
    EXPECT_DOUBLE_EQ(engine->frame_duration, 0.0619375);
    EXPECT_DOUBLE_EQ(engine->frame_step, 0.016875);
    EXPECT_DOUBLE_EQ(engine->min_duration_off, 0.0);
    EXPECT_DOUBLE_EQ(engine->min_duration_on, 0.0);
    EXPECT_TRUE(engine->embedding_exclude_overlap);
    EXPECT_DOUBLE_EQ(engine->clustering.threshold, 0.6);
    EXPECT_DOUBLE_EQ(engine->clustering.Fa, 0.07);
    EXPECT_DOUBLE_EQ(engine->clustering.Fb, 0.8);
    EXPECT_EQ(engine->clustering.lda_dimension, 128);
    EXPECT_TRUE(engine->fbank_input_first);
    EXPECT_EQ(engine->clustering.min_speakers, 1);
    EXPECT_EQ(engine->clustering.max_speakers, 1000000000);
    EXPECT_EQ(engine->clustering.num_speakers, -1);
    EXPECT_TRUE(engine->export_includes_powerset_to_multilabel);
    EXPECT_EQ(engine->embedding_dim, 256);
    // Both stay 0 until the first segmentation run reads them off the model's output, as the
    // segmentation tests below show.
    EXPECT_EQ(engine->seg_num_frames, 0);
    EXPECT_EQ(engine->seg_num_speakers, 0);
    // 400 + 9 x 160: the fixture gives finite values from 10 feature frames.
    EXPECT_EQ(engine->min_num_samples, 1840);
}

TEST(OrvaldiEngine, ModelSources) {
    const std::vector<uint8_t> segmentation = file_bytes(diarization_fixture("segmentation.ort"));
    const std::vector<uint8_t> embedding = file_bytes(diarization_fixture("embedding.ort"));
    // The buffer wins over a path that does not exist, and need not outlive the engine's construction.
    {
        // The copy is zeroed right after construction, so a segmentation run that still succeeds
        // shows the engine kept nothing pointing into the caller's buffer.
        std::vector<uint8_t> copy = segmentation;
        OrvaldiEngine engine(ModelAsset{"/nonexistent/segmentation.ort", copy.data(), copy.size()},
                             ModelAsset{"", embedding.data(), embedding.size()});
        std::fill(copy.begin(), copy.end(), 0);
        const std::vector<float> chunk(160000, 0.0f);
        // Each 160000-sample chunk yields 589 frames of 3 local speakers.
        EXPECT_EQ(engine.run_segmentation_ort_single(chunk.data()).size(), 589u * 3u);
    }
    // A buffer of size 0 with a path: the path.
    EXPECT_EQ(construction_error(ModelAsset{diarization_fixture("segmentation.ort"), segmentation.data(), 0},
                                 fixture_asset("embedding.ort")),
              "");
    // Both messages share this ending and differ only in which model has neither a usable path nor
    // bytes.
    const std::string missing = " model, which is no longer compiled into the library. Download the diarization "
                                "models and pass the directory holding them (see docs/diarization-models.md).";
    // An empty path with a zero-size buffer leaves no source at all.
    EXPECT_EQ(construction_error(ModelAsset{"", segmentation.data(), 0}, fixture_asset("embedding.ort")),
              "Speaker diarization needs the segmentation" + missing);
    // A default ModelAsset has no path and no bytes.
    EXPECT_EQ(construction_error(fixture_asset("segmentation.ort"), ModelAsset{}),
              "Speaker diarization needs the speaker embedding" + missing);
}

TEST(OrvaldiEngine, EmbeddingModelsOfTheWrongWidthOrTypeAreRefused) {
    // One fixture gives 192 values where 256 are configured and the other gives float16. Both are
    // refused while the engine is being constructed, with the message coming from
    // run_embedding_model.
    for (const char* name : {"embedding_192.ort", "embedding_f16.ort"}) {
        const std::string message = construction_error(fixture_asset("segmentation.ort"), fixture_asset(name));
        EXPECT_EQ(message.rfind("run_embedding_model: ", 0), 0u) << name << ": " << message;
    }
}

// Because any run of the 192-value model fails, the plain return of 3 for each of these rates
// shows the setup finished without running the model.
TEST(OrvaldiEngine, ProbeWithoutRoomForABisectionRunsNoModel) {
    const Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "test");
    // The 192-value model fails any run, so a result shows that none happened.
    const Ort::Session session(env, std::filesystem::path(diarization_fixture("embedding_192.ort")),
                               Ort::SessionOptions::create());
    const Ort::MemoryInfo memory = Ort::MemoryInfo::cpu();
    for (int32_t rate : {7, 6, 1, 0})
        EXPECT_EQ(embedding_runner_setup(session, memory, true, rate, 80, 25.0f, 10.0f, 256), 3) << rate;
}

TEST(OrvaldiEngine, BuiltInPldaMatchesTheScriptsComputation) {
    PldaModel model;
    setup_builtin_plda(model, 128);
    // The script's own result, beside the tables it wrote (core/diarization/diarization_plda.cmake).
    std::ifstream in(std::string(build_binary_dir()) + "/diarization/builtin_plda_expected.bin", std::ios::binary);
    // The expected file holds the 128 x 128 transform row by row, followed by the 128 psi values.
    std::vector<double> expected(128 * 128 + 128);
    in.read(reinterpret_cast<char*>(expected.data()), static_cast<std::streamsize>(expected.size() * sizeof(double)));
    // The check fails if the file is missing or shorter than this layout.
    ASSERT_TRUE(in);
    double worst = 0.0;
    for (int r = 0; r < 128; ++r)
        for (int c = 0; c < 128; ++c) worst = std::max(worst, std::abs(model.plda_tr(r, c) - expected[r * 128 + c]));
    EXPECT_LT(worst, 1e-8);
    // The tolerance scales with the first expected psi value, so it stays relative to the
    // magnitude of the values.
    for (int k = 0; k < 128; ++k) EXPECT_NEAR(model.plda_psi(k), expected[128 * 128 + k], 1e-9 * expected[128 * 128]);
}

// Runs one segmentation chunk and returns the exception text, or an empty string on success.
std::string segmentation_error(OrvaldiEngine& engine, const std::vector<float>& chunk) {
    try {
        engine.run_segmentation_ort_single(chunk.data());
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(OrvaldiEngineSegmentation, OutputsThatCannotBeReadAreRefused) {
    const std::vector<float> chunk(160000, 0.0f);
    {
        auto engine = fixture_engine("segmentation_rank2.ort");
        // The rank-2 output is refused before any dimensions are recorded, so seg_num_frames stays
        // 0.
        EXPECT_EQ(segmentation_error(*engine, chunk), "unexpected ORT output rank");
        EXPECT_EQ(engine->seg_num_frames, 0);
    }
    {
        auto engine = fixture_engine("segmentation_f16.ort");
        EXPECT_EQ(segmentation_error(*engine, chunk),
                  "run_segmentation_ort_single: the segmentation model gave float16 values, not float32");
        EXPECT_EQ(engine->seg_num_frames, 0);
        EXPECT_EQ(engine->seg_num_speakers, 0);
    }
    {
        // This fixture's frame count depends on the first sample. The silent chunk gives 589 x 3
        // and fixes the dimensions. The marked chunk then gives 588 frames, is refused, and leaves
        // the first dimensions in place.
        auto engine = fixture_engine("segmentation_varying.ort");
        EXPECT_EQ(segmentation_error(*engine, chunk), "");
        std::vector<float> marked = chunk;
        marked[0] = 0.9f;  // 588 frames
        EXPECT_EQ(segmentation_error(*engine, marked), "ORT output shape changed across chunks");
        EXPECT_EQ(engine->seg_num_frames, 589);
        EXPECT_EQ(engine->seg_num_speakers, 3);
    }
}

// The low tone at 1-2 s should drive local speaker 0, the high tone at 5-6 s speaker 1, and the
// third speaker should stay inactive.
TEST(OrvaldiEngineSegmentation, TheBandsMakeTheLocalSpeakers) {
    auto engine = fixture_engine();
    std::vector<float> chunk(160000, 0.0f);
    test::add_tone(chunk, 1.0, 2.0, test::kLowTone);
    test::add_tone(chunk, 5.0, 6.0, test::kHighTone);
    const std::vector<float> seg = engine->run_segmentation_ort_single(chunk.data());
    ASSERT_EQ(seg.size(), 589u * 3u);
    int counts[3] = {0, 0, 0};
    // A frame counts as active for a speaker when its score is strictly above 0.5.
    for (int f = 0; f < 589; ++f)
        for (int k = 0; k < 3; ++k) counts[k] += seg[f * 3 + k] > 0.5f;
    // One second of tone is about 1 / 0.016875 frames, and the frames whose
    // 62 ms window reaches far enough into it.
    EXPECT_NEAR(counts[0], 61, 3);
    EXPECT_NEAR(counts[1], 61, 3);
    // No tone feeds the third local speaker.
    EXPECT_EQ(counts[2], 0);
    // Frame 100 (1.6875 s to 1.75 s) is inside the low burst only.
    EXPECT_EQ(seg[100 * 3 + 0], 1.0f);
    EXPECT_EQ(seg[100 * 3 + 1], 0.0f);
}

// Embeddings computed by hand from the features and a mask, for comparison.
struct EmbeddingByHand {
    // Members initialize in declaration order, so env exists before the session that is built from
    // it.
    Ort::Env env{ORT_LOGGING_LEVEL_WARNING, "test"};
    Ort::Session session{env, std::filesystem::path(diarization_fixture("embedding.ort")),
                         Ort::SessionOptions::create()};
    Ort::MemoryInfo memory = Ort::MemoryInfo::cpu();

    std::vector<float> run(const std::vector<float>& audio, const std::vector<float>& mask) {
        std::vector<float> features;
        int32_t frames = 0, dim = 0;
        compute_embedding_fbank(16000.0f, 80, 25.0f, 10.0f, audio.data(), audio.size(), features, frames, dim);
        std::vector<float> out(256);
        run_embedding_model(session, memory, true, features.data(), frames, dim, mask.data(),
                            static_cast<int32_t>(mask.size()), out.data(), 256);
        return out;
    }
};

// Gaussian noise whose gain steps through 1 to 7 every 4000 samples (0.25 s), so masks that pick
// different frames pick differently loud audio and give different embeddings.
std::vector<float> noise_chunk() {
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> audio(160000);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = noise(rng) * static_cast<float>(1 + (i / 4000) % 7);
    return audio;
}

// A silent chunk and a chunk whose scores sit exactly at 0.5 both leave every local speaker
// inactive. All three rows come back NaN, and the zero timings show neither the filter bank nor
// the model ran.
TEST(OrvaldiEngineEmbedding, SilentChunksRunNothing) {
    auto engine = fixture_engine();
    const std::vector<float> chunk(160000, 0.0f);
    const std::vector<float> seg = engine->run_segmentation_ort_single(chunk.data());
    const std::vector<float> half(seg.size(), 0.5f);  // exactly 0.5 is inactive
    for (const auto* s : {&seg, &half}) {
        const std::vector<float> emb = engine->run_embedding_ort_single(chunk.data(), s->data());
        ASSERT_EQ(emb.size(), 3u * 256u);
        for (float v : emb) ASSERT_TRUE(std::isnan(v));
    }
    EXPECT_EQ(engine->timings().fbank_seconds, 0.0);
    EXPECT_EQ(engine->timings().embedding_seconds, 0.0);
}

// The first two cases straddle the 7-frame minimum. Only the first 80 of speaker 0's 256 values
// are compared against the embedding computed by hand.
TEST(OrvaldiEngineEmbedding, CleanMaskOnlyAboveTheMinimumFrameCount) {
    auto engine = fixture_engine();
    const std::vector<float> audio = noise_chunk();
    engine->run_segmentation_ort_single(audio.data());
    // min_frames = ceil(1840 x 589 / 160000) = 7.
    EmbeddingByHand by_hand;
    struct Case {
        int clean_frames;
        bool exclude_overlap;
        bool clean_expected;
    } cases[] = {{7, true, false}, {8, true, true}, {0, false, true}, {3, false, true}};
    for (const Case& c : cases) {
        engine->embedding_exclude_overlap = c.exclude_overlap;
        // Speaker 0 in frames 100-139; speaker 1 beside it in all but the last clean_frames.
        std::vector<float> seg(589 * 3, 0.0f), raw(589, 0.0f), clean(589, 0.0f);
        // Speaker 0 covers frames 100-139, 40 frames. With clean_frames 8, speaker 1 overlaps
        // frames 100-131, so frames 132-139 form the clean mask where speaker 0 is alone.
        for (int f = 100; f < 140; ++f) {
            seg[f * 3] = raw[f] = 1.0f;
            if (f < 140 - c.clean_frames)
                seg[f * 3 + 1] = 1.0f;
            else
                clean[f] = 1.0f;
        }
        const std::vector<float> emb = engine->run_embedding_ort_single(audio.data(), seg.data());
        const std::vector<float> expected = by_hand.run(audio, c.clean_expected ? clean : raw);
        for (int i = 0; i < 80; ++i) ASSERT_FLOAT_EQ(emb[i], expected[i]) << c.clean_frames << " at " << i;
        // Speaker 2 is never active, so its row keeps the NaN that marks no embedding.
        for (int i = 0; i < 256; ++i) ASSERT_TRUE(std::isnan(emb[2 * 256 + i]));
    }
}

// Setting seg[0] gives speaker 0 an active frame, so the embedding path is reached rather than
// skipped as in the silent case. 300 samples is below the 400-sample window, so the filter bank
// yields no frame and the engine throws.
TEST(OrvaldiEngineEmbedding, ChecksTheFeaturesAndFollowsTheInputOrder) {
    auto engine = fixture_engine();
    const std::vector<float> audio = noise_chunk();
    std::vector<float> seg = engine->run_segmentation_ort_single(audio.data());
    seg[0] = 1.0f;
    // Too short for one 25 ms frame.
    engine->chunk_num_samples = 300;
    try {
        engine->run_embedding_ort_single(audio.data(), seg.data());
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "embedding fbank: unexpected frames or mel dimension");
    }

    EmbeddingByHand by_hand;
    std::vector<float> mask(589, 0.0f);
    for (int f = 200; f < 300; ++f) mask[f] = 1.0f;
    const std::vector<float> expected = by_hand.run(audio, mask);
    // This fixture takes its two inputs in the opposite order. Running it with the flag false must
    // reproduce exactly the values the standard model gives with the flag true.
    const Ort::Session swapped(by_hand.env, std::filesystem::path(diarization_fixture("embedding_weights_first.ort")),
                               Ort::SessionOptions::create());
    std::vector<float> features;
    int32_t frames = 0, dim = 0;
    compute_embedding_fbank(16000.0f, 80, 25.0f, 10.0f, audio.data(), audio.size(), features, frames, dim);
    std::vector<float> out(256);
    run_embedding_model(swapped, by_hand.memory, false, features.data(), frames, dim, mask.data(), 589, out.data(), 256);
    EXPECT_EQ(out, expected);
}

// Before any segmentation run the dimensions are still 0, so both the embedding run and the decode
// refuse to proceed.
TEST(OrvaldiEngine, SegmentationFirst) {
    auto engine = fixture_engine();
    const std::vector<float> audio(160000, 0.0f), seg(589 * 3, 1.0f);
    EXPECT_THROW(engine->run_embedding_ort_single(audio.data(), seg.data()), std::runtime_error);
    ClusterDecodeStats stats;
    try {
        engine->cluster_and_decode(seg, std::vector<float>(3 * 256, 0.0f), 1, stats, 1.0, 0.0);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cluster_and_decode: segmentation dimensions not yet discovered");
    }
}

// Chunks made by hand: local speaker k of chunk c is active over a range of
// frames with an embedding pointing along axis (direction of that voice).
struct Chunks {
    int32_t count;
    std::vector<float> seg, emb;
    // Embeddings start as NaN, so a local speaker that is never given a voice looks like a silent
    // speaker, with no embedding.
    explicit Chunks(int32_t n)
        : count(n), seg(static_cast<size_t>(n) * 589 * 3, 0.0f),
          emb(static_cast<size_t>(n) * 3 * 256, std::numeric_limits<float>::quiet_NaN()) {}
    // Marks frames [from, to) active for the local speaker and points its embedding along axis
    // voice, with 0.2 on voice + 1. Equal voices give identical directions, while voices 0, 10 or
    // 100 give orthogonal ones.
    void speak(int32_t chunk, int32_t local, int32_t from, int32_t to, int32_t voice) {
        for (int f = from; f < to; ++f) seg[(static_cast<size_t>(chunk) * 589 + f) * 3 + local] = 1.0f;
        float* e = emb.data() + (static_cast<size_t>(chunk) * 3 + local) * 256;
        std::fill(e, e + 256, 0.0f);
        e[voice] = 1.0f;
        e[voice + 1] = 0.2f;
    }
};

// Sets the segmentation dimensions by hand so cluster_and_decode can run without a segmentation
// pass first.
std::unique_ptr<OrvaldiEngine> decoding_engine() {
    auto engine = fixture_engine();
    engine->seg_num_frames = 589;
    engine->seg_num_speakers = 3;
    return engine;
}

// With no activity in any chunk there are no turns, yet stats still counts all 3 chunks.
TEST(OrvaldiEngineDecode, SilenceGivesNoTurnsAndOneVoiceSpeakerZero) {
    auto engine = decoding_engine();
    ClusterDecodeStats stats;
    Chunks silent(3);
    EXPECT_TRUE(engine->cluster_and_decode(silent.seg, silent.emb, 3, stats, 1.0, 0.0).empty());
    EXPECT_EQ(stats.num_chunks, 3);

    Chunks one(2);
    one.speak(0, 0, 0, 200, 0);
    // The same voice in a different local slot of the next chunk must land in the same global
    // speaker. The final 5.0 shifts every returned time.
    one.speak(1, 1, 0, 141, 0);
    const auto turns = engine->cluster_and_decode(one.seg, one.emb, 2, stats, 1.0, 5.0);
    ASSERT_FALSE(turns.empty());
    for (const SpeakerTurn& t : turns) EXPECT_EQ(t.speaker, 0);
    // Both chunks' activity, from the middle of frame 0 at 5 s.
    EXPECT_NEAR(turns.front().start, 5.0 + 0.0619375 / 2, 1e-9);
}

TEST(OrvaldiEngineDecode, OverlapWithOneClusterYieldsOneSpeaker) {
    auto engine = decoding_engine();
    Chunks both(1);
    both.speak(0, 0, 100, 200, 0);
    // The two local speakers have orthogonal directions but are never apart, and the result is a
    // single turn for speaker 0.
    both.speak(0, 1, 100, 200, 10);  // always together: nothing to train on
    ClusterDecodeStats stats;
    const auto turns = engine->cluster_and_decode(both.seg, both.emb, 1, stats, 1.0, 0.0);
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].speaker, 0);
}

TEST(OrvaldiEngineDecode, TheSpeakerCountCapsSpeakersPerFrame) {
    // Two voices, each alone for a while, then both at once, in six chunks.
    Chunks two(6);
    for (int c = 0; c < 6; ++c) {
        // In every chunk, local 0 covers frames 0-299 and local 1 covers frames 200-499, so they
        // overlap on frames 200-299.
        two.speak(c, 0, 0, 300, 0);
        two.speak(c, 1, 200, 500, 100);
    }
    struct Case {
        const char* counts;
        size_t speakers_in_overlap;
        bool empty;
    } cases[] = {
        {"", 2, false},
        {R"({"max_speakers": null})", 2, false},
        {R"({"max_speakers": 1})", 1, false},
        {R"({"max_speakers": 0})", 0, true},
    };
    for (const Case& c : cases) {
        auto engine = decoding_engine();
        // An empty string and a null max_speakers leave both voices in the overlap. A cap of 1
        // keeps one voice there, and a cap of 0 removes every turn.
        engine->speaker_count_json = c.counts;
        ClusterDecodeStats stats;
        // A 10 s step equals the chunk duration, so the six chunks sit side by side without
        // overlapping.
        const auto turns = engine->cluster_and_decode(two.seg, two.emb, 6, stats, 10.0, 0.0);
        EXPECT_EQ(turns.empty(), c.empty) << c.counts;
        // t = 4.21875 + 0.03 = 4.24875 s, inside frame 250, which lies in the first chunk's
        // overlap frames 200-299.
        const double t = 250 * 0.016875 + 0.03;  // inside the first chunk's overlap
        size_t speaking = 0;
        for (const SpeakerTurn& turn : turns) speaking += turn.start <= t && t < turn.end;
        EXPECT_EQ(speaking, c.speakers_in_overlap) << c.counts;
    }
}

TEST(OrvaldiEngineDecode, StepZeroMeansTheEngineStepAndTurnsAreSorted) {
    auto engine = decoding_engine();
    Chunks chunks(2);
    chunks.speak(0, 0, 0, 589, 0);
    chunks.speak(1, 0, 0, 589, 0);
    ClusterDecodeStats stats;
    // The two calls giving equal ends shows that a step of 0 falls back to the engine's
    // chunk_step_sec of 1.0.
    const auto a = engine->cluster_and_decode(chunks.seg, chunks.emb, 2, stats, 0.0, 0.0);
    const auto b = engine->cluster_and_decode(chunks.seg, chunks.emb, 2, stats, 1.0, 0.0);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_DOUBLE_EQ(a[i].end, b[i].end);

    Chunks two(1);
    two.speak(0, 0, 0, 300, 0);
    two.speak(0, 1, 0, 100, 100);
    two.speak(0, 1, 0, 100, 100);
    const auto turns = engine->cluster_and_decode(two.seg, two.emb, 1, stats, 1.0, 0.0);
    // Turns are ordered by start, then end, then speaker.
    for (size_t i = 1; i < turns.size(); ++i) {
        const auto& p = turns[i - 1];
        const auto& q = turns[i];
        EXPECT_TRUE(p.start < q.start || (p.start == q.start && (p.end < q.end || (p.end == q.end && p.speaker < q.speaker))));
    }
    // With min_duration_on at 0.5 s, shorter turns are dropped, allowing the same 1e-12 rounding
    // margin as the short-segment filter.
    engine->min_duration_on = 0.5;
    for (const SpeakerTurn& t : engine->cluster_and_decode(two.seg, two.emb, 1, stats, 1.0, 0.0))
        EXPECT_GE(t.end - t.start, 0.5 - 1e-12);
}

}  // namespace
}  // namespace wexhollow
