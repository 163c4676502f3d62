// The Piper engine on the synthetic voices: voice choice and its log lines,
// configuration and layouts, ids and scales as the model sees them, levels and
// resampling, and the exact slices of a split voice.
#include "wexhollow-tts/src/piper-tts/piper_tts.hpp"

#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include <gtest/gtest.h>

#include "core/wexhollow-tts/src/piper-tts/piper_test_voices.hpp"
#include "support/error_text.hpp"
#include "support/stderr_capture.hpp"
#include "wexhollow-tts/src/piper-tts/piper_tts_impl.hpp"

namespace wexhollow_tts {
namespace {

using namespace piper_test;
using wexhollow::test::error_of;
using wexhollow::test::stderr_of;

// Taking o by value lets the lambda move it into the engine. The result is the thrown error's
// text, which is empty when construction succeeds.
std::string piper_construction_error(PiperTTSOptions o) {
    return error_of([&] { PiperTTS tts(std::move(o)); });
}

TEST(PiperVoiceChoice, FallbacksAndTheirLogLines) {
    VoiceFolder f;
    // The folder holds only en_US-lessac-medium, the en_us default voice. Asking for another voice
    // therefore falls back with a warning, no exception and no list of available voices.
    f.add("echo.ort", "en_US-lessac-medium.ort").config("en_US-lessac-medium");
    PiperTTSOptions o = options(f, "en_US-amy-low");
    std::string log;
    const std::string err = stderr_of([&] { log = piper_construction_error(o); });
    EXPECT_EQ(log, "");
    EXPECT_NE(err.find("Requested Piper voice 'en_US-amy-low' not found in '" + f.path().string() +
                       "', falling back to 'en_US-lessac-medium.onnx'"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("Available"), std::string::npos);

    VoiceFolder others;
    others.add("echo.ort", "en_US-zed-low.ort").config("en_US-zed-low");
    others.add("echo.ort", "en_US-bob-low.ort").config("en_US-bob-low");
    // The ".upstream" suffix does not match, and the folder lacks the default voice. The fallback
    // goes to the first stem in sorted order, and the warning lists the stems sorted.
    PiperTTSOptions o2 = options(others, "en_US-amy-low.upstream");
    std::unique_ptr<PiperTTS> tts;
    const std::string err2 = stderr_of([&] { tts = std::make_unique<PiperTTS>(o2); });
    EXPECT_NE(err2.find("  Available Piper voices: en_US-bob-low, en_US-zed-low"), std::string::npos) << err2;
    // model_path names the chosen stem with .onnx even though only .ort files exist on disk.
    EXPECT_EQ(tts->impl()->model_path, others.path() / "en_US-bob-low.onnx");

    VoiceFolder empty;
    // With no voice named, an empty folder throws at once. With a name given, the "(none)" listing
    // is written to stderr before the throw.
    EXPECT_EQ(piper_construction_error(options(empty, "")), "PiperTTS: no voice model files in " + empty.path().string());
    const std::string err3 = stderr_of([&] { piper_construction_error(options(empty, "x")); });
    EXPECT_NE(err3.find("  Available Piper voices: (none)"), std::string::npos) << err3;
    PiperTTSOptions missing = options(empty, "");
    missing.voices_dir = empty.path() / "absent";
    EXPECT_EQ(piper_construction_error(missing), "PiperTTS: voices_dir is not a directory: " + missing.voices_dir.string());
    // The Japanese error replaces the directory error, so the language is checked before the
    // folder.
    missing.language = "jp";
    EXPECT_EQ(piper_construction_error(missing),
              "PiperTTS: Japanese is not available as a Piper ONNX bundle here; use WexhollowTTS (Kokoro).");
    // Zero, negative, NaN and infinite speeds are all rejected at construction, not just when
    // synthesizing.
    for (double speed : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        PiperTTSOptions fast = options(f, "en_US-lessac-medium");
        fast.speed = speed;
        EXPECT_EQ(piper_construction_error(fast), "PiperTTS: speed must be a positive finite number") << speed;
    }
}

TEST(PiperConfigLoading, WhereTheConfigurationComesFrom) {
    VoiceFolder f;
    f.add("echo.ort", "v.ort");
    // The error names the config expected beside the model, <voices_dir>/v.onnx.json.
    EXPECT_EQ(piper_construction_error(options(f, "v")), "PiperTTS: missing config " + (f.path() / "v.onnx.json").string());
    VoiceFolder json_dir;
    // voices_json_dir supplies the config when the voice folder has none; the 16000 rate shows
    // which file was read.
    json_dir.config("v", config(16000));
    PiperTTSOptions o = options(f, "v");
    o.voices_json_dir = json_dir.path();
    PiperTTS from_json_dir(o);
    EXPECT_EQ(from_json_dir.impl()->config.sample_rate, 16000);

    // An in-memory configuration wins over a given path, which is not looked at.
    const std::string bytes = config(8000).dump();
    o.onnx_json_path = f.path() / "nowhere.json";
    wexhollow::add_memory_file(o.files, "piper/onnx.json", reinterpret_cast<const uint8_t*>(bytes.data()),
                               bytes.size());
    PiperTTS from_memory(o);
    EXPECT_EQ(from_memory.impl()->config.sample_rate, 8000);
    // phoneme_set is filled from the in-memory map's keys; "ə" is one of the converter letters in
    // that map.
    EXPECT_TRUE(from_memory.impl()->phoneme_set.count("\u0259"));
}

TEST(PiperLayouts, WhichFilesLoadAsWhat) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // fixture graph, name
        std::string error;
        bool split;
    };
    // Working split stages win over single files. A generator with a fixed frame input, or with no
    // samples-per-frame, makes the split unusable, and the loader falls back to the single or
    // paired model. A split that is unusable with nothing else present is an error.
    const std::vector<Case> cases = {
        {"split beats single", {{"upstream.ort", "S.upstream.ort"}, {"generator.ort", "S.generator.ort"},
                                {"echo.ort", "S.ort"}}, "", true},
        {"mixed stage forms", {{"upstream.ort", "S.upstream.ort"}, {"generator.model.ort", "S.generator.model.ort"},
                               {"generator.weights.ort", "S.generator.weights.ort"}}, "", true},
        {"four files", {{"upstream.model.ort", "S.upstream.model.ort"},
                        {"upstream.weights.ort", "S.upstream.weights.ort"},
                        {"generator.model.ort", "S.generator.model.ort"},
                        {"generator.weights.ort", "S.generator.weights.ort"}}, "", true},
        {"fixed frame input falls back", {{"upstream.ort", "S.upstream.ort"}, {"generator_fixed.ort", "S.generator.ort"},
                                          {"echo.ort", "S.ort"}}, "", false},
        {"no samples per frame falls back to the pair",
         {{"upstream.ort", "S.upstream.ort"}, {"generator_single.ort", "S.generator.ort"},
          {"echo.model.ort", "S.model.ort"}, {"echo.weights.ort", "S.weights.ort"}}, "", false},
        {"model without weights", {{"echo.model.ort", "S.model.ort"}, {"echo.ort", "S.ort"}}, "", false},
        {"unusable split alone", {{"upstream.ort", "S.upstream.ort"}, {"generator_fixed.ort", "S.generator.ort"}},
         "PiperTTS: no ORT model for voice S in ", false},
    };
    for (const Case& c : cases) {
        VoiceFolder f;
        for (const auto& [graph_file, name] : c.files) f.add(graph_file, name);
        f.config("S");
        PiperTTSOptions o = options(f, "S");
        // onnx_path names S.onnx, which is never written; every case still loads from the .ort
        // files beside it.
        o.onnx_path = f.path() / "S.onnx";
        if (!c.error.empty()) {
            // The expected error text ends with the folder's path, which is only known once the
            // folder exists.
            EXPECT_EQ(piper_construction_error(o), c.error + f.path().string()) << c.what;
            continue;
        }
        PiperTTS tts(o);
        EXPECT_EQ(tts.has_split_stages(), c.split) << c.what;
        // has_single_model is the exact opposite of split in every case.
        EXPECT_NE(tts.impl()->has_single_model, c.split) << c.what;
        // Every layout speaks.
        EXPECT_FALSE(tts.synthesize_phonemes("ab").empty()) << c.what;
    }
}

TEST(PiperLayouts, AssetBytesMustBeOrt) {
    VoiceFolder f;
    f.config("S");
    PiperTTSOptions o = options(f, "S");
    const std::string onnx = wexhollow::test::read_file(graph("echo.onnx"));
    o.onnx_path = f.path() / "S.onnx";
    wexhollow::add_memory_file(o.files, "piper/onnx", reinterpret_cast<const uint8_t*>(onnx.data()), onnx.size());
    // The in-memory bytes under "piper/onnx" are checked for ORT format, so an ONNX graph fails at
    // construction.
    EXPECT_EQ(piper_construction_error(o),
              "Piper voice supplied as piper/onnx: Wexhollow loads ORT-format models only. Convert it with "
              "scripts/convert-models-to-ort.py. The supplied bytes are not an ORT model.");
    const std::string ort = wexhollow::test::read_file(graph("echo.ort"));
    o.files.clear();
    wexhollow::add_memory_file(o.files, "piper/onnx", reinterpret_cast<const uint8_t*>(ort.data()), ort.size());
    PiperTTS tts(o);
    // Through the test map, "a" gives ^, _, a, _, $, which is ids 1, 0, 4, 0, 2.
    EXPECT_EQ(read_echo(tts.synthesize_phonemes("a")).ids, (std::vector<int64_t>{1, 0, 4, 0, 2}));
}

TEST(PiperSynthesis, IdsScalesAndSpeakers) {
    VoiceFolder f;
    f.add("echo.ort", "echo.ort").config("echo");
    f.add("echo_sid.ort", "two.ort").config("two", [] {
        nlohmann::json c = config();
        c["num_speakers"] = 2;
        return c;
    }());
    PiperTTS tts(options(f, "echo"));
    // Leading and trailing spaces are trimmed. The inner space stays as id 3, and every id but the
    // last is followed by the 0 pad.
    const Echo e = read_echo(tts.synthesize_phonemes("  a b  "));
    EXPECT_EQ(e.ids, (std::vector<int64_t>{1, 0, 4, 0, 3, 0, 5, 0, 2}));
    // These are the default noise, length and noise_w scales, in that order. They are read back
    // from the echo voice's last three samples.
    EXPECT_NEAR(e.scales[0], 0.667f, 1e-6);
    EXPECT_NEAR(e.scales[1], 1.0f, 1e-6);
    EXPECT_NEAR(e.scales[2], 0.8f, 1e-6);
    const struct {
        double speed;
        float length_scale;
    } speeds[] = {{10.0, 0.25f}, {0.1, 4.0f}, {2.0, 0.5f}};
    for (const auto& s : speeds) {
        tts.set_speed(s.speed);
        EXPECT_NEAR(read_echo(tts.synthesize_phonemes("a")).scales[1], s.length_scale, 1e-5) << s.speed;
        EXPECT_EQ(tts.speed(), s.speed);
    }
    // A rejected set_speed leaves the previous speed, 2.0, in place.
    EXPECT_EQ(error_of([&] { tts.set_speed(0.0); }), "PiperTTS: speed must be a positive finite number");
    EXPECT_EQ(tts.speed(), 2.0);

    PiperTTSOptions quiet = options(f, "echo");
    quiet.noise_scale = 0.0f;
    quiet.noise_w = 0.25f;
    PiperTTS overridden(quiet);
    const Echo q = read_echo(overridden.synthesize_phonemes("a"));
    EXPECT_EQ(q.scales[0], 0.0f);
    EXPECT_NEAR(q.scales[2], 0.25f, 1e-6);

    PiperTTS two(options(f, "two"));
    // The speaker-id voice echoes one extra value after the scales, so read_echo is told to set it
    // aside.
    const Echo t = read_echo(two.synthesize_phonemes("a"), 1);
    EXPECT_EQ(t.ids, (std::vector<int64_t>{1, 0, 4, 0, 2}));
    ASSERT_EQ(t.rest.size(), 1u);
    EXPECT_NEAR(t.rest[0], 0.3f, 1e-6);  // speaker 0
}

TEST(PiperSynthesis, NothingSpeakableAndShortIds) {
    VoiceFolder f;
    f.add("echo.ort", "echo.ort").config("echo");
    PiperTTS tts(options(f, "echo"));
    // Empty text, whitespace, punctuation alone and a lone combining mark all produce no samples
    // and no exception.
    for (const char* ipa : {"", "   ", "\t\n", "!?", "\u0301"}) EXPECT_TRUE(tts.synthesize_phonemes(ipa).empty()) << ipa;
    // Letters the voice lacks become its nearest letters; only marks vanish.
    EXPECT_EQ(read_echo(tts.synthesize_phonemes("\u0278")).ids.size(), 5u);
    // Fewer than three ids throws rather than running the model.
    EXPECT_EQ(error_of([&] { tts.impl()->synthesize_ids({1, 2}, 1.0, false, 1.0f); }),
              "PiperTTS: phoneme id sequence too short");
    // Three ids (no character known) still run the model.
    EXPECT_EQ(read_echo(tts.impl()->synthesize_ids({1, 0, 2}, 1.0, false, 1.0f)).ids,
              (std::vector<int64_t>{1, 0, 2}));
}

TEST(PiperSynthesis, OutputTypeLevelsAndResampling) {
    VoiceFolder f;
    f.add("echo_int.ort", "int.ort").config("int");
    f.add("echo.ort", "slow.ort").config("slow", config(22050));
    f.add("echo.ort", "echo.ort").config("echo");
    // The int output type is only detected when synthesis runs, not when the voice loads.
    EXPECT_EQ(error_of([&] { PiperTTS(options(f, "int")).synthesize_phonemes("a"); }),
              "PiperTTS: ONNX output is not float32");
    PiperTTS slow(options(f, "slow"));
    const size_t n = 9 + 3;  // "a b" and the scales
    EXPECT_EQ(static_cast<int64_t>(slow.synthesize_phonemes("a b").size()),
              std::max<int64_t>(std::llround((n - 1) / 22050.0 * 24000) + 1, 2));
    PiperTTS echo(options(f, "echo"));
    // A 24000 Hz voice is not resampled, so the echo's length stays the ids plus the three scales.
    EXPECT_EQ(echo.synthesize_phonemes("a b").size(), n);
    echo.set_output_volume(2.0f);
    const std::vector<float> doubled = echo.synthesize_phonemes("a");
    // The echo sample for id 4 is 0.04, and volume 2 doubles it.
    EXPECT_NEAR(doubled[2], 0.08f, 1e-6);  // "a" is id 4
    echo.set_output_volume(100.0f);
    EXPECT_EQ(echo.synthesize_phonemes("a")[2], 1.0f);  // clamped
    // Volume is reset first so that the normalisation check sees no extra gain.
    echo.set_output_volume(1.0f);
    echo.set_normalize_audio(true);
    const std::vector<float> normalized = echo.synthesize_phonemes("a");
    EXPECT_FLOAT_EQ(*std::max_element(normalized.begin(), normalized.end()), 1.0f);
}

// ---- split voices

struct SplitVoice {
    // The constructor builds a split-only voice named S at the given rate. Other generator or
    // upstream graphs can be swapped in to test their behaviour.
    explicit SplitVoice(int sample_rate = 24000, const std::string& generator = "generator.ort",
                        const std::string& upstream = "upstream.ort") {
        folder.split("S", upstream, generator).config("S", config(sample_rate));
        engine = std::make_unique<PiperTTS>(options(folder, "S"));
    }
    PiperTTS::Impl& impl() { return *engine->impl(); }
    // Prepares an utterance of 4 frames per id.
    int32_t prepare(size_t id_count) {
        std::vector<int64_t> ids(id_count, 4);
        // Every id is 4 except the first (1) and the last (2). For example, 25 ids prepare 100
        // frames.
        ids.front() = 1;
        ids.back() = 2;
        // run_upstream writes the utterance into impl().prepared, which later slices read, and
        // returns its frame count.
        return impl().run_upstream(ids, engine->speed(), impl().prepared);
    }
    VoiceFolder folder;
    std::unique_ptr<PiperTTS> engine;
};

TEST(PiperSplit, SlicesTileTheWholeUtterance) {
    for (int rate : {24000, 22050}) {
        SplitVoice v(rate);
        // No utterance has been prepared yet, so a slice has nothing to cut.
        EXPECT_TRUE(v.engine->synthesize_slice(0, 4).empty());  // nothing prepared yet
        const int32_t frames = v.engine->frame_count("Hello there, how are you?");
        ASSERT_GT(frames, 20);
        const std::vector<float> whole = v.engine->synthesize("Hello there, how are you?");
        ASSERT_EQ(static_cast<int64_t>(whole.size()), v.impl().prepared.output_total) << rate;
        std::vector<float> joined;
        // The cuts include single-frame slices at both ends and at an interior boundary.
        const std::vector<int32_t> cuts = {0, 1, 7, 8, 19, frames - 1, frames};
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            const std::vector<float> slice = v.engine->synthesize_slice(cuts[i], cuts[i + 1]);
            if (rate == 24000) {
                // At 24000 Hz there is no resampling, so each frame is exactly 256 samples.
                EXPECT_EQ(slice.size(), static_cast<size_t>(cuts[i + 1] - cuts[i]) * 256u);
            }
            joined.insert(joined.end(), slice.begin(), slice.end());
        }
        ASSERT_EQ(joined.size(), whole.size()) << rate;
        // Even at 22050 Hz the resampled slices join to match the whole line sample for sample.
        for (size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(joined[i], whole[i], 1e-6) << rate << " at " << i;
    }
}

TEST(PiperSplit, ContextWindowAndClamping) {
    SplitVoice plain;
    SplitVoice window(24000, "generator_window.ort");
    const struct {
        size_t ids;
        int32_t first, last;
        int32_t window_frames;  // what the generator was given
    } cases[] = {{25, 20, 40, 52}, {3, 0, 10, 12}, {25, -5, 3, 19}, {25, 90, 200, 26}};
    for (const auto& c : cases) {
        plain.prepare(c.ids);
        window.prepare(c.ids);
        const std::vector<float> a = plain.engine->synthesize_slice(c.first, c.last);
        const std::vector<float> b = window.engine->synthesize_slice(c.first, c.last);
        ASSERT_FALSE(a.empty());
        ASSERT_EQ(a.size(), b.size());
        // The window fixture's first sample exceeds the plain one by 1e-4 per frame it was given.
        // Scaling the difference by 1e4 recovers the window length.
        EXPECT_NEAR((b[0] - a[0]) * 1e4, c.window_frames, 1e-2) << c.first << ".." << c.last;
    }
    plain.prepare(25);
    // A slice starting beyond the 100 prepared frames, an empty range and a reversed range all
    // give nothing.
    EXPECT_TRUE(plain.engine->synthesize_slice(101, 120).empty());
    EXPECT_TRUE(plain.engine->synthesize_slice(40, 40).empty());
    EXPECT_TRUE(plain.engine->synthesize_slice(40, 20).empty());
    // The negative start clamps to 0, leaving 2 frames of 256 samples.
    EXPECT_EQ(plain.engine->synthesize_slice(-3, 2).size(), 2u * 256u);
}

TEST(PiperSplit, GainRateAndDroppedUtterance) {
    SplitVoice v(22050);
    EXPECT_EQ(v.engine->frames_per_second(), 86);
    v.prepare(5);
    const std::vector<float> raw = v.engine->synthesize_slice(4, 8);
    v.engine->set_normalize_audio(true);
    v.engine->set_output_volume(0.5f);
    const std::vector<float> levelled = v.engine->synthesize_slice(4, 8);
    ASSERT_EQ(raw.size(), levelled.size());
    // Voice S has no peak entry, so normalisation uses the fallback gain 0.95 / 0.5316, which the
    // 0.5 volume then halves.
    EXPECT_NEAR(levelled[10], raw[10] * 0.95f / 0.5316f * 0.5f, 1e-6);
    EXPECT_EQ(v.engine->frame_count("!"), 0);  // too few ids: the utterance is dropped
    // A dropped utterance clears the prepared frames, so a slice taken afterwards has nothing to
    // cut.
    EXPECT_TRUE(v.impl().prepared.frame_shape.empty());
    EXPECT_TRUE(v.engine->synthesize_slice(0, 4).empty());
}

TEST(PiperSplit, AWholeLineLeavesTheStreamsUtterance) {
    SplitVoice v;
    // Frame_count prepares the stream's utterance. The whole-line calls that follow must leave it
    // untouched, so the same slice comes back unchanged.
    ASSERT_GT(v.engine->frame_count("Bob"), 16);
    const std::vector<float> before = v.engine->synthesize_slice(8, 16);
    ASSERT_FALSE(v.engine->synthesize("Zed went away today").empty());
    ASSERT_FALSE(v.engine->synthesize_phonemes("zzz").empty());
    EXPECT_EQ(v.engine->synthesize_slice(8, 16), before);
}

TEST(PiperSplit, UnusableFramesGiveNoFrames) {
    // An integer frame tensor or a rank-2 one still loads as a split voice. Synthesis then yields
    // no frames, so the frame count, the whole line and every slice are all empty.
    for (const char* upstream : {"upstream_int.ort", "upstream_rank2.ort"}) {
        SplitVoice v(24000, "generator.ort", upstream);
        ASSERT_TRUE(v.engine->has_split_stages()) << upstream;
        EXPECT_EQ(v.engine->frame_count("Hello there."), 0) << upstream;
        EXPECT_TRUE(v.engine->synthesize("Hello there.").empty()) << upstream;
        EXPECT_TRUE(v.engine->synthesize_slice(0, 4).empty()) << upstream;
    }
}

}  // namespace
}  // namespace wexhollow_tts
