// The published voice en_US-joe-medium through the English converter: its ids,
// its speech, the runtime's own run of the same ids, every layout, the split
// voice's slices, and a stream through the synthesizer.
#include <cmath>
#include <cstring>
#include <fstream>
#include <numeric>
#include <string>

#include <gtest/gtest.h>

#include "support/build_folders.h"
#include "support/process.hpp"
#include "wexhollow-tts/src/piper-tts/piper_tts.hpp"
#include "wexhollow-tts/src/piper-tts/piper_tts_impl.hpp"
#include "wexhollow-tts/src/wexhollow-tts/wexhollow_tts.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;

// Each subfolder of this fixture folder holds the voice in one layout, beside peer_hello.f32 and
// peer_hello_frames.txt. Those two files hold the runtime's own output and frame count for the
// same ids, which the tests below compare against.
const fs::path kLayouts = fs::path(build_fixtures_dir()) / "piper-joe";
// These are the ids the converter must give for "Hello there.". They start at 1, end at 2 and put
// a 0 after every other id, 25 in all. The same sequence is fed straight to run_single_model, so
// it has to match the ids the peer run was given.
const std::vector<int64_t> kHelloIds = {1, 0, 20, 0, 59, 0, 24, 0, 120, 0, 27, 0,
                                        100, 0, 3, 0, 41, 0, 120, 0, 61, 0, 88, 0, 2};

// The voice from the asset root (the four-file split voice), or from one of
// the layout folders; no noise, normalisation off.
PiperTTSOptions joe(const std::string& layout = "") {
    PiperTTSOptions o;
    o.language = "en_us";
    o.voice = "en_US-joe-medium";
    o.g2p.g2p_root = build_g2p_root();
    if (!layout.empty()) o.voices_dir = kLayouts / layout;
    // Zero noise makes the model deterministic, which is what lets different layouts and the
    // peer's saved samples agree to within 1e-4.
    o.noise_scale = 0.0f;
    o.noise_w = 0.0f;
    // Without normalisation the samples stay at the model's raw level, the same level as the
    // peer's raw float dump.
    o.normalize_audio = false;
    return o;
}

std::vector<float> piper_read_floats(const fs::path& path) {
    const std::string bytes = wexhollow::test::read_file(path);
    // The integer division drops trailing bytes that do not fill a float: 10 bytes give 2 values.
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

float max_difference(const std::vector<float>& a, const std::vector<float>& b) {
    float worst = 0.0f;
    // Only the shorter length is compared, and empty input gives 0. That is why each caller
    // asserts equal sizes first.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

TEST(PiperJoe, IdsOfTheEnglishConverter) {
    PiperTTS tts(joe("single"));
    const std::string ipa = tts.impl()->g2p->text_to_ipa("Hello there.");
    EXPECT_EQ(ipa, "h\u0259l\u02c8o\u028a \u00f0\u02c8\u025b\u0279");
    EXPECT_EQ(tts.impl()->phoneme_ids(ipa), kHelloIds);
    // The map has no rhotic "ɝ": it reaches the voice as "ɜː".
    const std::vector<int64_t> heard = tts.impl()->phoneme_ids(tts.impl()->g2p->text_to_ipa("heard"));
    const std::vector<int64_t> long_er = {62, 0, 122};
    EXPECT_NE(std::search(heard.begin(), heard.end(), long_er.begin(), long_er.end()), heard.end());
}

TEST(PiperJoe, SpeaksHelloThere) {
    PiperTTSOptions o = joe("single");
    // Resetting the noise options hands them back to the voice's own defaults, so this run is not
    // deterministic and is only checked by length and loudness.
    o.noise_scale.reset();
    o.noise_w.reset();
    o.normalize_audio = true;
    PiperTTS tts(o);
    const std::vector<float> samples = tts.synthesize("Hello there.");
    // The samples are taken as 24000 Hz output; for example, 24000 samples are 1.0 s, which falls
    // inside the 0.5 to 1.5 s range.
    const double seconds = samples.size() / 24000.0;
    EXPECT_GE(seconds, 0.5);
    EXPECT_LE(seconds, 1.5);
    double energy = 0.0;
    for (float s : samples) {
        // Asserting per sample stops at the first NaN, before it would turn the sum, and so the
        // RMS check, into NaN.
        ASSERT_FALSE(std::isnan(s));
        energy += static_cast<double>(s) * s;
    }
    EXPECT_GE(std::sqrt(energy / samples.size()), 0.05);
}

TEST(PiperJoe, MatchesTheRuntimesOwnRunInEveryLayout) {
    const std::vector<float> peer = piper_read_floats(kLayouts / "peer_hello.f32");
    PiperTTS single(joe("single"));
    const std::vector<float> ours = single.impl()->run_single_model(kHelloIds, 1.0);
    // The sizes must match before the difference means anything, since max_difference ignores the
    // tail of the longer vector.
    ASSERT_EQ(ours.size(), peer.size());
    EXPECT_LE(max_difference(ours, peer), 1e-4f);

    // Every layout is compared with the single layout on the same IPA, so only the model stages
    // differ between runs.
    const std::vector<float> reference = single.synthesize_phonemes(single.impl()->g2p->text_to_ipa("Hello there."));
    // The empty name loads the voice from the asset root. Only the paired layout lacks split
    // stages.
    for (const char* layout : {"paired", "split", ""}) {
        PiperTTS tts(joe(layout));
        EXPECT_EQ(tts.has_split_stages(), std::string(layout) != "paired") << layout;
        const std::vector<float> samples = tts.synthesize("Hello there.");
        ASSERT_EQ(samples.size(), reference.size()) << layout;
        EXPECT_LE(max_difference(samples, reference), 1e-4f) << layout;
    }
}

TEST(PiperJoe, SplitVoiceSlices) {
    PiperTTS tts(joe());
    ASSERT_TRUE(tts.has_split_stages());
    // At 22050 Hz with 256 samples per frame, 22050 / 256 ≈ 86.1, reported as 86.
    EXPECT_EQ(tts.frames_per_second(), 86);
    int32_t peer_frames = 0;
    std::ifstream(kLayouts / "peer_hello_frames.txt") >> peer_frames;
    const int32_t frames = tts.frame_count("Hello there.");
    EXPECT_EQ(frames, peer_frames);
    const int64_t total = tts.impl()->prepared.output_total;
    // This is frames × 256 native samples resampled from 22050 to 24000 Hz, with a minimum of 2.
    // For 100 frames: 25599 / 22050 × 24000 ≈ 27862.9, which rounds to 27863, plus 1 gives 27864.
    EXPECT_EQ(total, std::max<int64_t>(std::llround((frames * 256.0 - 1) / 22050 * 24000) + 1, 2));
    const std::vector<float> whole = tts.synthesize("Hello there.");
    std::vector<float> joined;
    // The slices cut the utterance prepared by frame_count. Three pieces, when joined, must give
    // exactly the resampled total and the whole line's samples.
    const std::vector<int32_t> cuts = {0, 8, 24, frames};
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const std::vector<float> slice = tts.synthesize_slice(cuts[i], cuts[i + 1]);
        joined.insert(joined.end(), slice.begin(), slice.end());
    }
    ASSERT_EQ(static_cast<int64_t>(joined.size()), total);
    ASSERT_EQ(joined.size(), whole.size());
    EXPECT_LE(max_difference(joined, whole), 1e-5f);
}

TEST(PiperJoe, StreamsThroughTheSynthesizer) {
    WexhollowTTSOptions options;
    // The voice name carries a piper_ prefix in front of the published voice stem.
    options.voice = "piper_en_US-joe-medium";
    options.g2p_options.g2p_root = build_g2p_root();
    WexhollowTTS tts("en_us", options);
    tts.push_text("Hello there. How are you today?");
    tts.end_input();
    SpeechChunk chunk;
    size_t chunks = 0, samples = 0;
    uint64_t last_utterance = 0;
    // Status 0 carries a chunk and 2 ends the stream; any other status fails the assertion inside
    // the loop.
    for (int status = tts.next_chunk(chunk); status != 2; status = tts.next_chunk(chunk)) {
        ASSERT_EQ(status, 0);
        EXPECT_EQ(chunk.sample_rate, 24000);
        ++chunks;
        samples += chunk.samples.size();
        last_utterance = chunk.utterance_index;
    }
    EXPECT_EQ(last_utterance, 2u);
    EXPECT_GT(chunks, 2u);
    // More than 24000 samples at 24000 Hz means more than one second of speech across the two
    // sentences.
    EXPECT_GT(samples, 24000u);
}

}  // namespace
}  // namespace wexhollow_tts
