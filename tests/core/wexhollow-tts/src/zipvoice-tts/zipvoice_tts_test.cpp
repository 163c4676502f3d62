// The ZipVoice engine on the synthetic graphs: the time grid and built-in
// clips, construction and its refusals, the reference prompt, the chunking,
// the graph runs (noise, steps, clamps) and whole syntheses, also through the
// synthesizer. Its file readers are tested in zipvoice_files_test.cpp.
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_tts.hpp"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ort-utils/ort_utils.hpp"
#include "support/build_folders.h"
#include "support/error_text.hpp"
#include "wexhollow-tts/src/wexhollow-tts/wexhollow_tts.hpp"
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_audio.hpp"
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_features.hpp"
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_ops.hpp"
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_tts_impl.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;
using wexhollow::test::error_of;

const fs::path kAssets = fs::path(build_fixtures_dir()) / "zipvoice";
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Reads the whole file as raw bytes and reinterprets them as native floats. A trailing remainder
// shorter than one float is dropped by the floor division, and an unopened file gives an empty
// vector.
std::vector<float> zipvoice_read_floats(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

// The fixture graphs; the decoder whose velocity is 0 unless another is named.
ZipVoiceTTSOptions zipvoice_options(const std::string& decoder = "fm_decoder_zero.ort") {
    ZipVoiceTTSOptions o;
    o.g2p.g2p_root = build_g2p_root();
    o.voice = "american_female";
    wexhollow::add_path_file(o.files, "zipvoice/tokens.txt", kAssets / "tokens.txt");
    wexhollow::add_path_file(o.files, "zipvoice/model.json", kAssets / "model.json");
    wexhollow::add_path_file(o.files, "zipvoice/text_encoder.ort", kAssets / "text_encoder.ort");
    wexhollow::add_path_file(o.files, "zipvoice/fm_decoder.ort", kAssets / decoder);
    wexhollow::add_path_file(o.files, "zipvoice/vocoder.ort", kAssets / "vocoder.ort");
    return o;
}

// A clone prompt: a 440 Hz tone of the given amplitude.
ZipVoiceTTSOptions clone_options(size_t samples, int32_t rate, float amplitude, std::string transcript = "") {
    ZipVoiceTTSOptions o = zipvoice_options();
    o.voice.clear();
    o.clone_pcm.resize(samples);
    for (size_t i = 0; i < samples; ++i)
        o.clone_pcm[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / rate));
    o.clone_sample_rate = rate;
    o.clone_transcript = std::move(transcript);
    return o;
}

// The options are moved into a throwaway engine. The result is the thrown message, and a
// successful construction yields "", which the refusal tests compare against.
std::string zipvoice_construction_error(ZipVoiceTTSOptions o) {
    return error_of([&] { ZipVoiceTTS tts(std::move(o)); });
}

// Reads the engine's token table directly; at() throws for a token the table lacks, so callers
// only pass tokens the fixture tokens.txt holds.
int32_t token_id(const ZipVoiceTTS& tts, const std::string& token) { return tts.impl()->token_ids.at(token); }

// The expected values fit s·t/(1+(s−1)·t) on the even grid t = i/8 with s = 0.5. For example, t =
// 0.25 gives 0.125/0.875 = 0.1429, and the grid has num_step + 1 points.
TEST(ZipVoiceTables, TimeStepsAndBuiltInClips) {
    const std::vector<float> expected = {0, 0.0667f, 0.1429f, 0.2308f, 0.3333f, 0.4545f, 0.6f, 0.7778f, 1};
    const std::vector<float> times = zipvoice_time_steps(8, 0.5f);
    ASSERT_EQ(times.size(), expected.size());
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], expected[i], 1e-4) << i;
    EXPECT_EQ(times.front(), 0.0f);
    EXPECT_EQ(times.back(), 1.0f);
    // One step gives only the two end points, so a single decoder run happens at t = 0.
    EXPECT_EQ(zipvoice_time_steps(1, 0.5f), (std::vector<float>{0.0f, 1.0f}));
    // A shift of 1 is the even grid.
    EXPECT_FLOAT_EQ(zipvoice_time_steps(4, 1.0f)[1], 0.25f);

    // Each of the 15 built-in rows is 96000 samples at 24000 Hz, i.e. 4 seconds. Lookup by its own
    // id must return that very row, not a copy.
    uint64_t count = 0;
    const BuiltinVoicePrompt* rows = builtin_voice_prompts(&count);
    ASSERT_EQ(count, 15u);
    for (uint64_t i = 0; i < count; ++i) {
        EXPECT_EQ(rows[i].sample_count, 96000u) << rows[i].id;
        EXPECT_EQ(rows[i].sample_rate, 24000u) << rows[i].id;
        EXPECT_EQ(find_builtin_voice(rows[i].id), &rows[i]);
    }
    // Lookup is exact: a change of case or a missing final letter finds nothing.
    EXPECT_EQ(find_builtin_voice("American_Female"), nullptr);
    EXPECT_EQ(find_builtin_voice("american_femal"), nullptr);
    // The int16 samples are divided by 32768: −32768 → −1.0, 0 → 0.0, 16384 → 0.5.
    static const int16_t raw[] = {-32768, 0, 16384};
    const BuiltinVoicePrompt row{"x", "", "", "", "", raw, 3, 24000};
    EXPECT_EQ(builtin_voice_samples(row), (std::vector<float>{-1.0f, 0.0f, 0.5f}));
}

// Each case swaps one input for a broken one and expects the exact exception text.
TEST(ZipVoiceConstruction, Refusals) {
    // A second registration under an existing key takes the place of the fixture file, which is
    // what every with_file case relies on.
    auto with_file = [](const std::string& key, const fs::path& path) {
        ZipVoiceTTSOptions o = zipvoice_options();
        wexhollow::add_path_file(o.files, key, path);
        return o;
    };
    // The bytes are handed over from memory under the tokens key, replacing the fixture path file.
    static const uint8_t bad_tokens[] = "a 1\nb\tx\n";
    ZipVoiceTTSOptions no_tokens = zipvoice_options();
    wexhollow::add_memory_file(no_tokens.files, "zipvoice/tokens.txt", bad_tokens, sizeof(bad_tokens) - 1);
    // Bytes given from memory that are not an ORT model. The expected message names the key they
    // were supplied under, since no path exists.
    static const uint8_t onnx_bytes[] = "\x08\x07\x12\x04onnxgraph";
    ZipVoiceTTSOptions onnx_vocoder = zipvoice_options();
    wexhollow::add_memory_file(onnx_vocoder.files, "zipvoice/vocoder.ort", onnx_bytes, sizeof(onnx_bytes) - 1);
    ZipVoiceTTSOptions unknown = zipvoice_options();
    unknown.voice = "American_Female";
    ZipVoiceTTSOptions nothing = zipvoice_options();
    nothing.voice.clear();
    ZipVoiceTTSOptions missing = zipvoice_options();
    missing.files.erase("zipvoice/tokens.txt");
    // With tokens.txt unregistered, the expected message shows the engine looking for it under
    // g2p_root/zipvoice/, here in an absent folder.
    missing.g2p.g2p_root = (kAssets / "absent").string();
    // A rate of 0 is refused only because a clone is in use; the built-in case below shows it is
    // otherwise ignored.
    ZipVoiceTTSOptions clone_rate = clone_options(2400, 0, 0.3f);
    const fs::path variants = kAssets / "variants";

    const struct {
        const char* name;
        ZipVoiceTTSOptions options;
        std::string message;
    } cases[] = {
        {"token lines unreadable", no_tokens, "ZipVoiceTTS: empty or invalid tokens.txt"},
        {"feat_dim 80", with_file("zipvoice/model.json", variants / "model_80.json"),
         "ZipVoiceTTS: unsupported feat_dim (expected 100)"},
        {"feat_dim 1e20", with_file("zipvoice/model.json", variants / "model_huge.json"),
         "ZipVoiceTTS: unsupported feat_dim (expected 100)"},
        {"unknown voice", unknown, "ZipVoiceTTS: unknown built-in voice 'American_Female'"},
        {"no reference", nothing, "ZipVoiceTTS: no reference voice supplied (set a built-in voice id or clone PCM)"},
        {"clone rate 0", clone_rate, "ZipVoiceTTS: clone_sample_rate must be positive"},
        {"vocoder bytes not ORT", onnx_vocoder,
         "ZipVoice model supplied as zipvoice/vocoder.ort: Wexhollow loads ORT-format models only. Convert it with "
         "scripts/convert-models-to-ort.py. The supplied bytes are not an ORT model."},
        {"missing graph", with_file("zipvoice/text_encoder.ort", kAssets / "absent.ort"),
         "ZipVoiceTTS: missing model file " + (kAssets / "absent.ort").string()},
        {"missing tokens", missing, "ZipVoiceTTS: missing asset " + (kAssets / "absent/zipvoice/tokens.txt").string()},
    };
    for (const auto& c : cases) EXPECT_EQ(zipvoice_construction_error(c.options), c.message) << c.name;

    // A path to a real ONNX file gives a different message from the in-memory case. Only its
    // opening is checked, since rfind(…, 0) == 0 is a starts-with test.
    const std::string onnx_refusal = zipvoice_construction_error(with_file("zipvoice/vocoder.ort", kAssets / "vocoder.onnx"));
    EXPECT_EQ(onnx_refusal.rfind("ZipVoice model file: Wexhollow loads ORT-format models only.", 0), 0u)
        << onnx_refusal;
    // Zero, negative, NaN and infinite speeds all fail with one message; the same four kinds of
    // value are checked for t_shift below.
    for (double speed : {0.0, -1.0, static_cast<double>(kNaN), std::numeric_limits<double>::infinity()}) {
        ZipVoiceTTSOptions o = zipvoice_options();
        o.speed = speed;
        EXPECT_EQ(zipvoice_construction_error(o), "ZipVoiceTTS: speed must be a positive finite number") << speed;
    }
    for (float shift : {0.0f, -0.5f, kNaN, std::numeric_limits<float>::infinity()}) {
        ZipVoiceTTSOptions o = zipvoice_options();
        o.t_shift = shift;
        EXPECT_EQ(zipvoice_construction_error(o), "ZipVoiceTTS: t_shift must be a positive finite number") << shift;
    }
    // model.json that cannot be read as a configuration keeps 100.
    for (const char* name : {"model_string.json", "model_not_json.json", "model_no_model.json", "absent.json"})
        EXPECT_EQ(zipvoice_construction_error(with_file("zipvoice/model.json", variants / name)), "") << name;
    // Dropping model.json entirely is not an error either; feat_dim then stays 100.
    ZipVoiceTTSOptions no_config = zipvoice_options();
    no_config.files.erase("zipvoice/model.json");
    EXPECT_EQ(zipvoice_construction_error(no_config), "");
}

// A num_step of 0 or below resolves to 8 steps when distilled and 16 otherwise. A negative or NaN
// guidance resolves to 3.0 or 1.0 in the same way. Explicit values, including a guidance of 0 and
// a single step, are kept as given.
TEST(ZipVoiceConstruction, DefaultsAndSpeedSetter) {
    const struct {
        int32_t num_step;
        float guidance;
        bool distill;
        int32_t steps;
        float resolved;
    } cases[] = {{0, -1.0f, true, 8, 3.0f},  {0, -1.0f, false, 16, 1.0f}, {-3, kNaN, true, 8, 3.0f},
                 {3, 0.0f, true, 3, 0.0f},   {1, 2.5f, false, 1, 2.5f}};
    for (const auto& c : cases) {
        ZipVoiceTTSOptions o = zipvoice_options();
        o.num_step = c.num_step;
        o.guidance_scale = c.guidance;
        o.distill = c.distill;
        ZipVoiceTTS tts(o);
        EXPECT_EQ(tts.impl()->num_step, c.steps);
        EXPECT_EQ(tts.impl()->guidance_scale, c.resolved);
    }
    ZipVoiceTTS tts(zipvoice_options());
    EXPECT_EQ(tts.impl()->feat_dim, 100);
    // After a refused set_speed the engine keeps its previous speed of 1.5, so a bad value never
    // takes effect.
    tts.set_speed(1.5);
    for (double bad : {0.0, -2.0, static_cast<double>(kNaN), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(error_of([&] { tts.set_speed(bad); }), "ZipVoiceTTS: speed must be a positive finite number");
        EXPECT_EQ(tts.speed(), 1.5);
    }
}

// The clip is resampled to 24 kHz, padded with 4800 zeros, and framed as floor(n/256) + 1. At 16
// kHz, 16000 samples become 24000 + 4800 = 28800, giving 113 frames; at 24 kHz, 20800/256 + 1
// gives 82.
TEST(ZipVoiceReference, PromptFromCloneOrBuiltInClip) {
    // Loud from the first sample to the last: nothing is trimmed, 4800 zeros follow.
    ZipVoiceTTS at_16k(clone_options(16000, 16000, 0.5f));
    EXPECT_EQ(at_16k.impl()->prompt_frames, (24000 + 4800) / 256 + 1);
    ZipVoiceTTS at_24k(clone_options(16000, 24000, 0.5f));
    EXPECT_EQ(at_24k.impl()->prompt_frames, (16000 + 4800) / 256 + 1);
    // The prompt holds 100 features per frame, the feat_dim every graph tensor uses.
    EXPECT_EQ(at_24k.impl()->prompt_features.size(), static_cast<size_t>(at_24k.impl()->prompt_frames) * 100);

    // The prepared clip's RMS: a quiet one is raised to 0.1, a loud one kept.
    const MelSpectrogramExtractor extractor;
    // A sine's mean square is A²/2 over n samples, diluted by the 4800 padding zeros. Solving for
    // the RMS gives A = rms·√(2(n+4800)/n); for 0.05 that is 0.05·√2.4 ≈ 0.0775.
    for (float rms : {0.05f, 0.2f}) {
        const size_t n = 24000;
        const float amplitude = rms * std::sqrt(2.0f * (n + 4800.0f) / n);
        ZipVoiceTTSOptions o = clone_options(n, 24000, amplitude);
        // trim_silence's output is taken as the prepared clip, including the padding zeros that
        // the amplitude formula counts.
        std::vector<float> prepared = trim_silence(o.clone_pcm, 24000, 200);
        ZipVoiceTTS tts(o);
        EXPECT_NEAR(tts.impl()->prompt_rms, rms, 1e-3) << rms;
        // Only a clip under 0.1 RMS is gained up: at 0.05 the factor is 0.1/0.05 = 2. At 0.2 the
        // clip is left as is.
        if (rms < 0.1f)
            for (float& s : prepared) s *= 0.1f / tts.impl()->prompt_rms;
        std::vector<float> expected = extractor.compute(prepared);
        ASSERT_EQ(expected.size(), tts.impl()->prompt_features.size());
        float worst = 0.0f;
        for (size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::fabs(expected[i] * 0.1f - tts.impl()->prompt_features[i]));
        EXPECT_LT(worst, 1e-5f) << rms;
    }
    // An all-zero clip yields an RMS of exactly 0, and an empty transcript leaves no prompt
    // tokens.
    ZipVoiceTTS silent(clone_options(4800, 24000, 0.0f));
    EXPECT_EQ(silent.impl()->prompt_rms, 0.0f);
    EXPECT_TRUE(silent.impl()->prompt_tokens.empty());

    // A built-in voice wins over the clone, whose rate is then not looked at.
    ZipVoiceTTSOptions both = clone_options(2400, 0, 0.5f, "hello");
    both.voice = "american_female";
    ZipVoiceTTS builtin(both);
    ZipVoiceTTS plain(zipvoice_options());
    EXPECT_EQ(builtin.impl()->prompt_features, plain.impl()->prompt_features);
    EXPECT_EQ(builtin.impl()->prompt_tokens, plain.impl()->text_tokens("Six spoons of fresh snow peas"));
    EXPECT_FALSE(builtin.impl()->prompt_tokens.empty());
}

// Each character maps to its table id. A run of whitespace between words becomes one word gap, and
// leading or trailing whitespace yields nothing.
TEST(ZipVoiceTokens, IpaToIds) {
    ZipVoiceTTS tts(zipvoice_options());
    const ZipVoiceTTS::Impl& impl = *tts.impl();
    const int64_t a = token_id(tts, "a"), b = token_id(tts, "b"), gap = token_id(tts, " ");
    EXPECT_EQ(impl.word_gap(), gap);
    EXPECT_EQ(impl.ipa_tokens("a b"), (std::vector<int64_t>{a, gap, b}));
    EXPECT_EQ(impl.ipa_tokens(" \ta b\n"), (std::vector<int64_t>{a, gap, b}));
    for (const char* blank : {"", " ", "\t\r\n"}) EXPECT_TRUE(impl.ipa_tokens(blank).empty()) << blank;
    // A tab between words is dropped unless the table holds it.
    EXPECT_EQ(impl.ipa_tokens("a\tb"), (std::vector<int64_t>{a, b}));
    // Adding a tab id to the table makes ipa_tokens emit it; the const reference impl sees the
    // change because it refers to the same engine.
    tts.impl()->token_ids["\t"] = 99;
    EXPECT_EQ(impl.ipa_tokens("a\tb"), (std::vector<int64_t>{a, 99, b}));
    // Whatever the English converter writes for a plain sentence is in the table.
    EXPECT_GE(impl.text_tokens("Hello there.").size(), 8u);
}

// These values are set by hand so the chunk limit is known, independent of the fixture prompt.
TEST(ZipVoiceChunks, SplitBesideThePrompt) {
    ZipVoiceTTS tts(zipvoice_options());
    ZipVoiceTTS::Impl& impl = *tts.impl();
    const int64_t gap = impl.word_gap();
    // 100800 prepared samples are 394 frames; 40 prompt tokens at speed 1 leave room for 197.
    impl.prompt_frames = 394;
    impl.prompt_tokens.assign(40, 5);
    // Reports only chunk lengths, so each expectation reads as the list of cut sizes.
    auto sizes = [&](const std::vector<int64_t>& tokens, double speed) {
        std::vector<size_t> out;
        for (const auto& chunk : impl.split_tokens(tokens, speed)) out.push_back(chunk.size());
        return out;
    };
    // Words are four tokens followed by a gap, so gaps sit at indices 4, 9, …, 5k+4.
    std::vector<int64_t> words;
    while (words.size() < 500) {
        for (int i = 0; i < 4 && words.size() < 500; ++i) words.push_back(7);
        if (words.size() < 500) words.push_back(gap);
    }
    // The cap is 197, and the last gap at or below it is index 194. The first chunk is 0..193 and
    // the gap is dropped. The second is 195..388, and the third 390..499 holds 110. 498 of the 500
    // tokens survive.
    EXPECT_EQ(sizes(words, 1.0), (std::vector<size_t>{194, 194, 110}));
    const auto chunks = impl.split_tokens(words, 1.0);
    for (const auto& chunk : chunks) EXPECT_NE(chunk.front(), gap);

    // At speed 1 the cap is 197 tokens, at speed 2 it is 395; one token over either makes a second
    // chunk of 1.
    const std::vector<int64_t> plain197(197, 7), plain198(198, 7), plain395(395, 7), plain396(396, 7);
    EXPECT_EQ(sizes(plain197, 1.0), (std::vector<size_t>{197}));
    EXPECT_EQ(sizes(plain198, 1.0), (std::vector<size_t>{197, 1}));
    EXPECT_EQ(sizes(plain395, 2.0), (std::vector<size_t>{395}));
    EXPECT_EQ(sizes(plain396, 2.0), (std::vector<size_t>{395, 1}));
    // Without a word gap the cuts fall every max_tokens exactly.
    std::vector<int64_t> gappy(400, 7);
    // The id in gap was read before the erase. With " " gone from the table, its value at index
    // 100 is no longer treated as a cut point, and all 400 tokens are kept.
    impl.token_ids.erase(" ");
    gappy[100] = gap;
    EXPECT_EQ(sizes(gappy, 1.0), (std::vector<size_t>{197, 197, 6}));
    // A prompt longer than the window leaves room for one token a chunk.
    impl.prompt_frames = 2400;
    EXPECT_EQ(sizes({1, 2, 3}, 1.0), (std::vector<size_t>{1, 1, 1}));
    // Without prompt tokens the limit is 400.
    impl.prompt_tokens.clear();
    EXPECT_EQ(sizes(std::vector<int64_t>(401, 7), 1.0), (std::vector<size_t>{400, 1}));
}

// Each token takes 4 frames at speed 1 and 2 at speed 2, appended after the prompt frames. An
// empty list still adds 4 frames.
TEST(ZipVoiceGraphs, TextConditionAndItsChecks) {
    ZipVoiceTTS tts(clone_options(4800, 24000, 0.5f));
    const ZipVoiceTTS::Impl& impl = *tts.impl();
    const int32_t prompt = impl.prompt_frames;
    int32_t frames = 0;
    const std::vector<float> cond = impl.encode_text({10, 20, 30}, 1.0, frames);
    ASSERT_EQ(frames, prompt + 12);
    ASSERT_EQ(cond.size(), static_cast<size_t>(frames) * 100);
    // One placeholder prompt token (the word gap) for an empty transcript.
    EXPECT_NEAR(cond[5 * 100 + 7], 0.005f + 0.0007f + 0.060f + 0.01f, 1e-6);
    impl.encode_text({10, 20, 30}, 2.0, frames);
    EXPECT_EQ(frames, prompt + 6);
    const std::vector<float> empty = impl.encode_text({}, 1.0, frames);
    EXPECT_EQ(frames, prompt + 4);
    EXPECT_NEAR(empty[0], 0.001f * impl.word_gap() + 0.01f, 1e-6);

    // Bad output shapes from the text encoder pass construction and are only caught when text is
    // synthesized.
    ZipVoiceTTSOptions rank2 = clone_options(4800, 24000, 0.5f);
    wexhollow::add_path_file(rank2.files, "zipvoice/text_encoder.ort", kAssets / "variants/text_encoder_rank2.ort");
    ZipVoiceTTS flat(rank2);
    EXPECT_EQ(error_of([&] { flat.synthesize_phonemes("ab"); }), "ZipVoiceTTS: text_condition rank != 3");
    ZipVoiceTTSOptions narrow = clone_options(4800, 24000, 0.5f);
    wexhollow::add_path_file(narrow.files, "zipvoice/text_encoder.ort",
                             kAssets / "variants/text_encoder_narrow.ort");
    ZipVoiceTTS thin(narrow);
    EXPECT_EQ(error_of([&] { thin.synthesize_phonemes("ab"); }),
              "ZipVoiceTTS: text_condition does not hold T x feat_dim floats");
}

// The zero decoder leaves the start noise untouched. The frames after the prompt must therefore
// equal the fixture's seed-666 draws from offset prompt_frames·100 onward.
TEST(ZipVoiceGraphs, NoiseIsTheSeededDrawEveryChunk) {
    // With a velocity of 0 the new frames are the noise itself.
    const std::vector<float> draws = zipvoice_read_floats(fs::path(build_fixtures_dir()) / "polar/seed_666.f32");
    ZipVoiceTTS tts(clone_options(4800, 24000, 0.5f));
    const ZipVoiceTTS::Impl& impl = *tts.impl();
    const size_t offset = static_cast<size_t>(impl.prompt_frames) * 100;
    for (const std::vector<int64_t>& chunk : {std::vector<int64_t>{10, 20}, std::vector<int64_t>(30, 10)}) {
        // Two runs per chunk show that the noise generator is reseeded for every call rather than
        // advanced.
        for (int run = 0; run < 2; ++run) {
            const ZipVoiceFrames frames = impl.sample_features(chunk, 1.0);
            ASSERT_EQ(frames.count, static_cast<int32_t>(chunk.size() * 4));
            ASSERT_LE(offset + frames.values.size(), draws.size());
            EXPECT_TRUE(std::equal(frames.values.begin(), frames.values.end(), draws.begin() + offset))
                << chunk.size() << " tokens, run " << run;
        }
    }
}

// A standalone vocoder check on two frames of 100 features each.
TEST(ZipVoiceGraphs, VocoderClampsAndLengths) {
    ZipVoiceTTS tts(clone_options(4800, 24000, 0.5f));
    const ZipVoiceTTS::Impl& impl = *tts.impl();
    std::vector<float> frames(200, 0.0f);
    frames[0] = 0.1f;     // 1.0 at the vocoder: 1.5 and 0.5
    frames[100] = -0.25f;  // -2.5: -3 and -2
    // Two frames give 2·256 samples, and each output sample is clamped to [−1, 1].
    const std::vector<float> samples = impl.vocode(frames, 2);
    ASSERT_EQ(samples.size(), 512u);
    EXPECT_EQ(samples[0], 1.0f);
    EXPECT_EQ(samples[1], 0.5f);
    EXPECT_EQ(samples[256], -1.0f);
    EXPECT_EQ(samples[257], -1.0f);

    // One chunk of n tokens: 4 frames a token, 256 loud samples a frame.
    EXPECT_EQ(tts.synthesize_phonemes("ab a").size(), 4u * 4 * 256);
    // Empty text and whitespace-only phonemes return no audio.
    EXPECT_TRUE(tts.synthesize("").empty());
    EXPECT_TRUE(tts.synthesize_phonemes(" \t").empty());
    tts.set_speed(2.0);
    EXPECT_EQ(tts.synthesize_phonemes("ab a").size(), 4u * 2 * 256);
    tts.set_speed(1.0);
    // Without prompt tokens a chunk holds 400; the two pieces overlap by 2400 samples.
    ASSERT_TRUE(impl.prompt_tokens.empty());
    // 403 tokens split into 400 and 3. The two vocoded pieces are joined with a 2400-sample
    // overlap: 403·4·256 − 2400 = 410272.
    EXPECT_EQ(tts.synthesize_tokens(std::vector<int64_t>(403, 10)).size(), (400u + 3) * 4 * 256 - 2400);
}

// The quiet clone has RMS 0.05 and the loud one 0.2, as in the reference test.
TEST(ZipVoiceGraphs, LoudnessFollowsTheReference) {
    // A quiet reference: the output is brought back to its level (normalisation off).
    const size_t n = 24000;
    const float amplitude = 0.05f * std::sqrt(2.0f * (n + 4800.0f) / n);
    ZipVoiceTTSOptions quiet = clone_options(n, 24000, amplitude);
    ZipVoiceTTSOptions loud = clone_options(n, 24000, 4.0f * amplitude);
    quiet.normalize_audio = loud.normalize_audio = false;
    ZipVoiceTTS q(quiet), l(loud);
    const std::vector<int64_t> ids = {10, 11};
    const ZipVoiceFrames fq = q.impl()->sample_features(ids, 1.0);
    const std::vector<float> raw = q.impl()->vocode(fq.values, fq.count);
    const std::vector<float> spoken = q.synthesize_tokens(ids);
    ASSERT_EQ(spoken.size(), raw.size());
    // With RMS 0.05 the output is scaled by 0.05/0.1 = 0.5. Every 97th sample is sampled for the
    // check.
    const float ratio = q.impl()->prompt_rms / 0.1f;
    for (size_t i = 0; i < raw.size(); i += 97) EXPECT_NEAR(spoken[i], raw[i] * ratio, 1e-6) << i;
    const ZipVoiceFrames fl = l.impl()->sample_features(ids, 1.0);
    // A reference at 0.1 RMS or louder leaves the vocoder output unscaled.
    EXPECT_EQ(l.synthesize_tokens(ids), l.impl()->vocode(fl.values, fl.count));
    EXPECT_TRUE(q.synthesize_tokens({}).empty());
}

// The real decoder holds custom operators, so a session without add_zipvoice_ops must fail to
// load.
TEST(ZipVoiceDecoder, SixOperatorsNeedTheirDomain) {
    const fs::path decoder = kAssets / "fm_decoder.ort";
    Ort::Env env(ORT_LOGGING_LEVEL_ERROR, "zipvoice_test");
    Ort::SessionOptions bare = wexhollow::make_session_options({}, "", 1, 1);
    EXPECT_NE(error_of([&] { Ort::Session(env, decoder, bare); }), "");
    Ort::SessionOptions with_ops = wexhollow::make_session_options({}, "", 1, 1);
    add_zipvoice_ops(with_ops);
    Ort::Session session(env, decoder, with_ops);

    const fs::path case_dir = kAssets / "fm_decoder_case";
    std::vector<float> t = zipvoice_read_floats(case_dir / "t.f32"), x = zipvoice_read_floats(case_dir / "x.f32"),
                       cond = zipvoice_read_floats(case_dir / "cond.f32"), speech = zipvoice_read_floats(case_dir / "speech.f32");
    const std::vector<float> expected = zipvoice_read_floats(case_dir / "velocity.f32");
    float guidance = 3.0f;
    // The frame count T follows from x holding T·100 floats.
    const int64_t frames = static_cast<int64_t>(x.size() / 100);
    const std::vector<int64_t> block = {1, frames, 100};
    const Ort::MemoryInfo memory = Ort::MemoryInfo::cpu();
    auto tensor = [&](std::vector<float>& v, const std::vector<int64_t>& shape) {
        return Ort::Value::tensor(memory, v.data(), v.size() * sizeof(float), shape.data(), shape.size(),
                                  ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    };
    std::vector<Ort::Value> inputs;
    // The five inputs are pushed in the order the session reports its input names: scalar t, then
    // x, text and speech conditions as 1×T×100, then scalar guidance.
    inputs.push_back(tensor(t, {}));
    inputs.push_back(tensor(x, block));
    inputs.push_back(tensor(cond, block));
    inputs.push_back(tensor(speech, block));
    inputs.push_back(Ort::Value::tensor(memory, &guidance, sizeof(float), nullptr, 0, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT));
    const std::vector<std::string> names = session.input_names();
    std::vector<const char*> name_ptrs;
    for (const std::string& n : names) name_ptrs.push_back(n.c_str());
    const char* output = "velocity";
    std::vector<Ort::Value> outputs = session.run(name_ptrs, inputs, std::span(&output, 1));
    ASSERT_EQ(outputs.front().element_count(), expected.size());
    const float* got = static_cast<const float*>(outputs.front().mutable_data());
    // The tolerance is relative: 1e-5 times the larger of 1 and the expected magnitude.
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(got[i], expected[i], 1e-5f * std::max(1.0f, std::fabs(expected[i]))) << i;
}

TEST(ZipVoiceDecoder, SignatureAndVelocityChecks) {
    // A decoder with four inputs is refused at construction. A velocity of the wrong size only
    // fails when speech is synthesized.
    EXPECT_EQ(zipvoice_construction_error(zipvoice_options("variants/fm_decoder_4in.ort")),
              "ZipVoiceTTS: unexpected ONNX input signature");
    ZipVoiceTTS short_velocity(zipvoice_options("variants/fm_decoder_short.ort"));
    EXPECT_EQ(error_of([&] { short_velocity.synthesize_phonemes("ab"); }),
              "ZipVoiceTTS: velocity does not hold T x feat_dim floats");
    // The real decoder moves the frames away from the noise, the same way on every run.
    ZipVoiceTTS engine(zipvoice_options("fm_decoder.ort"));
    // Two calls on the same chunk must match exactly, since the noise is reseeded each time. Every
    // value must also be finite.
    const ZipVoiceFrames first = engine.impl()->sample_features({10, 20}, 1.0);
    const ZipVoiceFrames again = engine.impl()->sample_features({10, 20}, 1.0);
    EXPECT_EQ(first.values, again.values);
    for (float v : first.values) ASSERT_TRUE(std::isfinite(v));
}

// Rebuilds the single decoder run by hand and compares it with sample_features.
TEST(ZipVoiceDecoder, OneStepIsOneRunAtTimeZero) {
    // With one step the frames are noise + velocity(t = 0) over the contract's five inputs.
    ZipVoiceTTSOptions o = clone_options(4800, 24000, 0.5f);
    wexhollow::add_path_file(o.files, "zipvoice/fm_decoder.ort", kAssets / "fm_decoder.ort");
    o.num_step = 1;
    o.guidance_scale = 2.0f;
    ZipVoiceTTS tts(o);
    const ZipVoiceTTS::Impl& impl = *tts.impl();
    const std::vector<int64_t> chunk = {10, 20};
    int32_t total = 0;
    std::vector<float> cond = impl.encode_text(chunk, 1.0, total);
    const size_t count = static_cast<size_t>(total) * 100;
    const std::vector<float> draws = zipvoice_read_floats(fs::path(build_fixtures_dir()) / "polar/seed_666.f32");
    // The start noise is the first T·100 seeded draws, the same values sample_features uses.
    std::vector<float> x(draws.begin(), draws.begin() + static_cast<std::ptrdiff_t>(count));
    // The speech condition is the prompt features followed by zeros for the frames still to be
    // made.
    std::vector<float> speech(count, 0.0f);
    std::copy(impl.prompt_features.begin(), impl.prompt_features.end(), speech.begin());
    float t = 0.0f, guidance = 2.0f;
    const std::vector<int64_t> block = {1, total, 100};
    auto tensor = [&](float* data, size_t n, const std::vector<int64_t>& shape) {
        return Ort::Value::tensor(impl.memory_info, data, n * sizeof(float), shape.data(), shape.size(),
                                  ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    };
    std::vector<Ort::Value> inputs;
    inputs.push_back(tensor(&t, 1, {}));
    inputs.push_back(tensor(x.data(), count, block));
    inputs.push_back(tensor(cond.data(), count, block));
    inputs.push_back(tensor(speech.data(), count, block));
    inputs.push_back(tensor(&guidance, 1, {}));
    const char* names[] = {"t", "x", "text_condition", "speech_condition", "guidance_scale"};
    const char* output = "velocity";
    std::vector<Ort::Value> outputs = impl.fm_decoder.run(names, inputs, std::span(&output, 1));
    const float* v = static_cast<const float*>(outputs.front().mutable_data());
    const ZipVoiceFrames frames = impl.sample_features(chunk, 1.0);
    // Two tokens at 4 frames each give 8 new frames. They are compared from the prompt offset
    // onward, because the prompt frames are not returned.
    ASSERT_EQ(frames.count, 8);
    const size_t offset = static_cast<size_t>(impl.prompt_frames) * 100;
    for (size_t i = 0; i < frames.values.size(); ++i)
        ASSERT_FLOAT_EQ(frames.values[i], x[offset + i] + v[offset + i]) << i;
}

// The synthesizer picks the engine through the zipvoice_-prefixed voice. The length shows that a
// short sentence runs as one chunk of tokens × 4 frames × 256 samples.
TEST(ZipVoiceThroughTheSynthesizer, SpeaksWithThePredictedLength) {
    WexhollowTTSOptions o;
    o.voice = "zipvoice_american_female";
    o.g2p_options.g2p_root = build_g2p_root();
    o.files = zipvoice_options("fm_decoder.ort").files;
    WexhollowTTS tts("en_us", o);
    ZipVoiceTTS engine(zipvoice_options("fm_decoder.ort"));
    const size_t tokens = engine.impl()->text_tokens("Hello there.").size();
    ASSERT_GT(tokens, 0u);
    EXPECT_EQ(tts.synthesize("Hello there.").size(), tokens * 4 * 256);
}

}  // namespace
}  // namespace wexhollow_tts
