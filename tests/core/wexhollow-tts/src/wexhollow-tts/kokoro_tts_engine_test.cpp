/*
 * Tests KokoroTtsEngine with small synthetic ORT graphs taken from the build fixtures. The tests
 * cover the order of checks in the constructor, config parsing, and the choice between a
 * whole-utterance model and the prosody/decoder stage pair. They also cover KVO1 voice parsing,
 * synthesis from text and IPA, chunking of long input, style row choice, staged decoding of frame
 * slices, and the published network of the build. Each fixture test writes an asset root and
 * copies the graphs it needs into kokoro/ before constructing the engine, because the engine
 * chooses its model form from the files it finds. Results are read frame by frame with
 * frame_values, at 600 samples per frame.
 */
#include "wexhollow-tts/src/wexhollow-tts/kokoro_tts_engine.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "../g2p/g2p_test_roots.hpp"
#include "ort-utils/ort_utils.hpp"
#include "ort-utils/physical_cores.hpp"
#include "support/build_folders.h"
#include "support/error_text.hpp"
#include "support/process.hpp"
#include "support/stderr_capture.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;
using wexhollow::test::error_of;
using wexhollow::test::stderr_of;

const fs::path kGraphs = fs::path(build_fixtures_dir()) / "kokoro";

// Builds a KVO1 voice: the magic, native-endian rows and columns, then rows × columns float32
// values where every value of row r is r. For example, kvo1(2, 8) is 4 + 4 + 4 + 64 = 76 bytes.
std::string kvo1(uint32_t rows, uint32_t cols) {
    std::string bytes = "KVO1";
    bytes.append(reinterpret_cast<const char*>(&rows), 4);
    bytes.append(reinterpret_cast<const char*>(&cols), 4);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const float value = static_cast<float>(r);
            bytes.append(reinterpret_cast<const char*>(&value), 4);
        }
    return bytes;
}

// An asset root with a small English G2P, a vocabulary of the symbols its
// words give, a 4 x 8 af_heart voice whose row r holds r, and the synthetic
// graphs copied in as the test asks.
class KokoroEngine : public ::testing::Test {
protected:
    void SetUp() override {
        // The G2P knows only the two words listed. hello gives h ə l ˈ O, which the vocabulary
        // below covers.
        testing_roots::make_small_english_root(root.path(), "hello\thəlˈoʊ\nthere\tðˈɛɹ\n");
        fs::create_directories(folder() / "voices");
        config(R"({"vocab": {"h": 1, "ə": 2, "l": 3, "ˈ": 4, "O": 5, " ": 6, "ð": 7, "ɛ": 8, "ɹ": 9, "a": 10}})");
        voice("af_heart", kvo1(4, 8));
        options.g2p_options.g2p_root = root.path();
        // Turning normalization off keeps the sample values exactly as the graphs produce them,
        // which the frame checks rely on.
        options.normalize_audio = false;
    }
    fs::path folder() const { return root.path() / "kokoro"; }
    void config(const std::string& text) { wexhollow::test::write_file(folder() / "config.json", text); }
    void voice(const std::string& id, const std::string& bytes) {
        wexhollow::test::write_file(folder() / "voices" / (id + ".kokorovoice"), bytes);
    }
    // Installs a one-file, whole-utterance graph as kokoro/model.ort.
    void whole(const std::string& graph) {
        fs::copy_file(kGraphs / (graph + ".ort"), folder() / "model.ort", fs::copy_options::overwrite_existing);
    }
    // Installs a graph as the prosody or decoder stage. with_weights set to false leaves the stage
    // without its weights file.
    void stage(const std::string& role, const std::string& graph, bool with_weights = true) {
        fs::copy_file(kGraphs / (graph + ".model.ort"), folder() / (role + ".model.ort"),
                      fs::copy_options::overwrite_existing);
        if (with_weights)
            fs::copy_file(kGraphs / (graph + ".weights.ort"), folder() / (role + ".weights.ort"),
                          fs::copy_options::overwrite_existing);
    }
    void stages(const std::string& prosody = "prosody", const std::string& decoder = "decoder") {
        stage("prosody", prosody);
        stage("decoder", decoder);
    }
    std::unique_ptr<KokoroTtsEngine> make(const std::string& language = "en_us") {
        return std::make_unique<KokoroTtsEngine>(language, options);
    }

    wexhollow::test::TempDir root;
    WexhollowTTSOptions options;
};

// ---- construction

TEST_F(KokoroEngine, SpeedIsCheckedBeforeAnyFile) {
    // The config entry is removed so that any file read would fail. The speed error must therefore
    // come first.
    options.files.erase("kokoro/config.json");
    // Zero, a negative value, infinity and NaN are all refused with the same message.
    for (double speed : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        options.speed = speed;
        EXPECT_EQ(error_of([&] { make(); }), "WexhollowTTS: speed must be a positive finite number") << speed;
    }
    // Restores the default file map before a valid construction.
    options.files = WexhollowTTSOptions{}.files;
    whole("whole_style_f32");
    options.speed = 0.5;
    options.log_profiling = true;
    const std::string log = stderr_of([&] { EXPECT_EQ(make()->speed(), 0.5); });
    // With profiling on, the constructor logs the voice and the speed to two decimals.
    EXPECT_NE(log.find("KokoroTtsEngine(): KokoroTtsEngine: voice='af_heart', speed=0.50"), std::string::npos) << log;
}

TEST_F(KokoroEngine, ConfigurationErrors) {
    whole("whole_style_f32");
    const fs::path config_path = folder() / "config.json";
    const struct {
        const char* text;
        std::string error;
    } cases[] = {
        {"", "WexhollowTTS: empty Kokoro config (" + config_path.string() + ")"},
        {"{}", "WexhollowTTS: config.json missing vocab object"},
        {R"({"vocab": []})", "WexhollowTTS: config.json missing vocab object"},
        {R"([1])", "WexhollowTTS: config.json missing vocab object"},
        {R"({"vocab": {"a": 1e20}})", "WexhollowTTS: config.json vocab id out of range for 'a'"},
    };
    for (const auto& c : cases) {
        config(c.text);
        EXPECT_EQ(error_of([&] { make(); }), c.error) << c.text;
    }
    config(R"({"vocab": {"a": "x"}})");
    // A string id surfaces the JSON library's type error, and a syntax error propagates as its
    // parse_error.
    EXPECT_NE(error_of([&] { make(); }).find("type must be number, but is string"), std::string::npos);
    config("{\"vocab\": {\"a\": 1, } }");
    EXPECT_THROW(make(), nlohmann::json::parse_error);

    config(R"({"vocab": {"a": 1.9, "b": true, "c": 4294967297, "d": -2.7}})");
    const auto engine = make();
    // Other numbers are accepted. 1.9 becomes 1, true becomes 1, and -2.7 becomes -2. 4294967297
    // (2^32 + 1) becomes 1.
    EXPECT_EQ(engine->vocab, (KokoroVocab{{"a", 1}, {"b", 1}, {"c", 1}, {"d", -2}}));
    // There is one symbol per vocabulary key.
    EXPECT_EQ(engine->symbols.size(), 4u);

    options.files.erase("kokoro/config.json");
    // Without a file map entry, the error names the missing config key rather than a path.
    EXPECT_EQ(error_of([&] { make(); }), "WexhollowTTS: missing Kokoro file map entry (config key)");
}

TEST_F(KokoroEngine, ModelForms) {
    // Neither form.
    EXPECT_EQ(error_of([&] { make(); }),
              "WexhollowTTS: no Kokoro model found. Looked for the stages " + (folder() / "prosody.model.ort").string() +
                  " plus decoder.model.ort and their weights, and for a whole-utterance model at " +
                  (folder() / "model.ort").string() + ".");
    // Only the prosody pair: no stage is kept.
    stage("prosody", "prosody");
    // The prosody pair alone is not kept as stages, and there is no whole model, so construction
    // throws.
    EXPECT_THROW(make(), std::runtime_error);
    // Stages only.
    stage("decoder", "decoder");
    {
        const auto engine = make();
        EXPECT_TRUE(engine->has_stages());
        EXPECT_FALSE(engine->has_model);
        EXPECT_EQ(engine->style_input_name, "ref_s");
        // Type 11 is the ONNX double element type, and 1 below is float.
        EXPECT_EQ(engine->speed_input_type, 11);
    }
    // Both; the whole model's inputs decide the style name and the speed type.
    whole("whole_style_f32");
    {
        const auto engine = make();
        EXPECT_TRUE(engine->has_stages());
        EXPECT_TRUE(engine->has_model);
        EXPECT_EQ(engine->style_input_name, "style");
        EXPECT_EQ(engine->speed_input_type, 1);
    }
    // With the stages removed, only the whole model is left, and its inputs take ref_s with a
    // double speed.
    for (const char* name : {"prosody.model.ort", "prosody.weights.ort", "decoder.model.ort", "decoder.weights.ort"})
        fs::remove(folder() / name);
    whole("whole_ref_s_f64");
    const auto engine = make();
    EXPECT_FALSE(engine->has_stages());
    EXPECT_EQ(engine->style_input_name, "ref_s");
    EXPECT_EQ(engine->speed_input_type, 11);
}

TEST_F(KokoroEngine, ModelBytesAndPaths) {
    // A whole model in memory wins over a split pair on disk.
    fs::copy_file(kGraphs / "whole_ref_s_f64.model.ort", folder() / "model.model.ort");
    fs::copy_file(kGraphs / "whole_ref_s_f64.weights.ort", folder() / "model.weights.ort");
    const std::string memory = wexhollow::test::read_file(kGraphs / "whole_style_f32.ort");
    wexhollow::add_memory_file(options.files, "kokoro/model.ort", reinterpret_cast<const uint8_t*>(memory.data()),
                               memory.size());
    EXPECT_EQ(make()->style_input_name, "style");
    // On disk the split pair comes first.
    options.files = WexhollowTTSOptions{}.files;
    whole("whole_style_f32");
    EXPECT_EQ(make()->style_input_name, "ref_s");
    // A model part without its weights: the one-file model, the part's bytes released.
    fs::remove(folder() / "model.weights.ort");
    {
        const auto engine = make();
        EXPECT_EQ(engine->style_input_name, "style");
        const auto& part = engine->files.at("kokoro/model.model.ort");
        EXPECT_EQ(part.path, folder() / "model.model.ort");
        EXPECT_TRUE(part.file_bytes.empty());
        EXPECT_EQ(part.memory_data, nullptr);
    }
    fs::remove(folder() / "model.model.ort");
    // A relative registered path joins the root; after the read the entry holds the path used.
    fs::create_directories(root.path() / "elsewhere");
    fs::rename(folder() / "model.ort", root.path() / "elsewhere" / "model.ort");
    wexhollow::add_path_file(options.files, "kokoro/model.ort", "elsewhere/model.ort");
    fs::create_directories(root.path() / "elsewhere" / "voices");
    // A 2-row voice is written only beside the moved model. voice_rows of 2 below proves that this
    // copy was read, not the 4-row one in kokoro/voices.
    wexhollow::test::write_file(root.path() / "elsewhere" / "voices" / "af_heart.kokorovoice", kvo1(2, 8));
    {
        const auto engine = make();
        EXPECT_EQ(engine->model_path, root.path() / "elsewhere" / "model.ort");
        EXPECT_EQ(engine->files.at("kokoro/model.ort").path, root.path() / "elsewhere" / "model.ort");
        // The voice is read from the folder beside the model, where the check found it.
        EXPECT_EQ(engine->voice_rows, 2u);
    }
    // An absolute one stays as it is.
    wexhollow::add_path_file(options.files, "kokoro/model.ort", root.path() / "elsewhere" / "model.ort");
    EXPECT_TRUE(make()->has_model);
}

TEST_F(KokoroEngine, ModelBytesThatAreNotOrtFormat) {
    // One hundred bytes of 'x' fail the format check before the runtime sees them, and the error
    // gives the conversion script.
    wexhollow::test::write_file(folder() / "model.ort", std::string(100, 'x'));
    EXPECT_EQ(error_of([&] { make(); }),
              "Kokoro model: Wexhollow loads ORT-format models only. Convert it with scripts/convert-models-to-ort.py. "
              "The supplied bytes are not an ORT model.");
    wexhollow::test::write_file(folder() / "model.ort", "ORTM");  // too short to judge: the runtime refuses it
    EXPECT_THROW(make(), Ort::Exception);
    // A path ending in .onnx is refused up front. Removing the config shows that no file is read
    // before that.
    wexhollow::add_path_file(options.files, "kokoro/model.ort", "kokoro/model.onnx");
    options.files.erase("kokoro/config.json");  // nothing is read before the path is refused
    EXPECT_NE(error_of([&] { make(); }).find("Kokoro model: Wexhollow loads ORT-format models only."),
              std::string::npos);
    // A stage part that fails the tag test fails too; it does not fall back.
    options.files = WexhollowTTSOptions{}.files;
    whole("whole_style_f32");
    stages();
    // Bad stage weights raise their own error even though a valid whole model is installed.
    wexhollow::test::write_file(folder() / "decoder.weights.ort", std::string(100, 'x'));
    EXPECT_NE(error_of([&] { make(); }).find("Kokoro stage weights: "), std::string::npos);
}

TEST_F(KokoroEngine, LanguageAndVoice) {
    whole("whole_style_f32");
    // The tag is trimmed and case-folded, as in the catalog.
    const auto engine = make(" EN-us ");
    EXPECT_EQ(engine->language_letter, 'a');
    EXPECT_EQ(engine->g2p_dialect, "en_us");
    EXPECT_EQ(engine->voice_id(), "af_heart");
    EXPECT_EQ(engine->voice_rows, 4u);
    EXPECT_EQ(engine->voice_cols, 8u);
    EXPECT_EQ(error_of([&] { make("xx"); }), "WexhollowTTS: unsupported --lang key \"xx\"");

    // Without profiling only the voice selection writes.
    options.voice = "ff_siwis";
    // Without profiling, only the two selection lines are logged for the refused French voice.
    const std::string log = stderr_of([&] { make(); });
    const auto lines = wexhollow::test::lines_of(log);
    ASSERT_EQ(lines.size(), 2u) << log;
    EXPECT_NE(lines[0].find("select_voice_id(): Requested Kokoro voice 'ff_siwis' has wrong prefix"), std::string::npos);
    EXPECT_NE(lines[1].find("Available Kokoro voices for this language: af_heart"), std::string::npos);

    // Nothing installed: the default, then the missing file with the install hint.
    options.voice.clear();
    // With no voice file, the default is still chosen, and the load fails with the path, the
    // voices folder and the install hint.
    fs::remove(folder() / "voices" / "af_heart.kokorovoice");
    const std::string missing = error_of([&] { make(); });
    EXPECT_EQ(missing.rfind("WexhollowTTS: missing voice file " + (folder() / "voices" / "af_heart.kokorovoice").string() +
                                "\n  Install voices under " + (folder() / "voices").string(),
                            0),
              0u)
        << missing;
    EXPECT_NE(missing.find("tools/kokoro_model.py voice"), std::string::npos);
    // A raw .bin voice beside the missing file changes the hint to a conversion command.
    wexhollow::test::write_file(folder() / "voices" / "af_heart.bin", "raw");
    EXPECT_NE(error_of([&] { make(); }).find("\n  Convert the kokoro-js voice file:\n  "), std::string::npos);
    // A voice handed over in memory.
    const std::string bytes = kvo1(3, 8);
    // A memory entry for the voice needs no file on disk, and its 3 rows are read.
    wexhollow::add_memory_file(options.files, "kokoro/voices/af_heart.kokorovoice",
                               reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(make()->voice_rows, 3u);
}

TEST(KokoroVoiceFile, Kvo1) {
    std::vector<float> table;
    uint32_t rows = 0, cols = 0;
    auto parse = [&](const std::string& bytes) {
        return error_of([&] {
            parse_kvo1_voice(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "v", table, rows, cols);
        });
    };
    const std::string full = kvo1(510, 256);
    // 12 header bytes + 510 × 256 × 4 data bytes = 522252.
    EXPECT_EQ(full.size(), 522252u);
    // 11 bytes are fewer than the 12-byte header.
    EXPECT_EQ(parse(full.substr(0, 11)), "WexhollowTTS: voice buffer too small (v)");
    EXPECT_EQ(parse("KVO2" + full.substr(4)), "WexhollowTTS: bad magic (v) (expected KVO1)");
    // A header with zero rows is refused as invalid.
    EXPECT_EQ(parse(kvo1(0, 256)), "WexhollowTTS: invalid voice header (v)");
    // Four bytes short of the full size counts as truncated.
    EXPECT_EQ(parse(full.substr(0, 522248)), "WexhollowTTS: truncated voice data (v)");
    // A header that claims 0xFFFFFFFF rows and columns with no data after it is reported as
    // truncated.
    std::string huge = full.substr(0, 12);
    const uint32_t most = 0xFFFFFFFFu;
    std::memcpy(huge.data() + 4, &most, 4);
    std::memcpy(huge.data() + 8, &most, 4);
    EXPECT_EQ(parse(huge), "WexhollowTTS: truncated voice data (v)");
    EXPECT_EQ(parse(full), "");
    EXPECT_EQ(rows, 510u);
    EXPECT_EQ(cols, 256u);
    // 509 × 256 is the first value of the last row, which holds 509.
    EXPECT_EQ(table[509 * 256], 509.0f);
    // Bytes past the table are ignored.
    EXPECT_EQ(parse(full + "trailing"), "");
    EXPECT_EQ(error_of([&] { read_kvo1_voice_file("/nonexistent/v.kokorovoice", table, rows, cols); }),
              "WexhollowTTS: cannot open voice file /nonexistent/v.kokorovoice");
}

// ---- synthesis and runs

// Samples per 600-sample frame: the value each frame holds.
std::vector<float> frame_values(const std::vector<float>& samples) {
    std::vector<float> values;
    // Takes the first sample of each whole frame and drops a partial tail.
    for (size_t i = 0; i + 600 <= samples.size(); i += 600) values.push_back(samples[i]);
    return values;
}

TEST_F(KokoroEngine, WholeModelRunsSeeIdsPaddingAndSpeed) {
    for (const char* graph : {"whole_style_f32", "whole_ref_s_f64"}) {
        whole(graph);
        auto engine = make();
        engine->set_speed(2.0);
        // The tab and spaces collapse to one space and the digit is dropped. That gives ids 0,
        // h=1, a=10, space=6, l=3, ə=2, 0, one frame each.
        const std::vector<float> samples = engine->synthesize_from_ipa("ha \t lə1");
        ASSERT_EQ(samples.size(), 7u * 600) << graph;  // 0 h a space l ə 0
        // Each value is id × speed × 0.001. For example, h is 1 × 2 × 0.001 = 0.002 and a is 10 ×
        // 2 × 0.001 = 0.020.
        const std::vector<float> expected{0.0f, 0.002f, 0.020f, 0.012f, 0.006f, 0.004f, 0.0f};
        const std::vector<float> got = frame_values(samples);
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-6) << graph << " " << i;
        // White space alone, or text with no vocabulary symbol, gives no samples.
        EXPECT_TRUE(engine->synthesize_from_ipa(" \t ").empty());
        EXPECT_TRUE(engine->synthesize_from_ipa("123").empty());  // nothing of the vocabulary
        // Text goes through the G2P front: hello -> h ə l ˈ O.
        EXPECT_EQ(frame_values(engine->synthesize("hello")).size(), 7u);
    }
    // A graph with float16 output is refused when it runs.
    whole("whole_f16");
    EXPECT_EQ(error_of([&] { make()->synthesize_from_ipa("ha"); }), "WexhollowTTS: ONNX output is not float32");
}

TEST_F(KokoroEngine, LongPhonemeTextsAreSynthesizedInChunks) {
    stages();
    std::string ipa;
    // The trailing space is trimmed, leaving 799 code points. Chunk 1 is 126 "hal " plus "hal",
    // which is 507 code points, + 2 pads = 509. Chunk 2 is the remaining 291 + 2 = 293.
    for (int i = 0; i < 200; ++i) ipa += "hal ";  // 800 code points
    options.log_profiling = true;
    auto engine = make();
    std::vector<float> samples;
    const std::string log = stderr_of([&] { samples = engine->synthesize_from_ipa(ipa); });
    EXPECT_NE(log.find("2 phoneme chunk(s)"), std::string::npos);
    EXPECT_NE(log.find("chunk 1/2, 509 tokens"), std::string::npos) << log;  // cut at the last space within 511
    EXPECT_NE(log.find("chunk 2/2, 293 tokens"), std::string::npos) << log;
    // Each chunk: 2 frames per id, each frame its index in samples.
    EXPECT_EQ(samples.size(), (2u * 509 + 2u * 293) * 600);

    // 600 ids: the streaming preparation gives up, whole synthesis cuts it.
    std::string text;
    for (int i = 0; i < 100; ++i) text += "hello ";
    // Prosody for too many ids gives no frames, while synthesize still succeeds by cutting the
    // text. Its log is captured but not checked.
    EXPECT_EQ(engine->run_prosody(text).frames, 0);
    stderr_of([&] { EXPECT_FALSE(engine->synthesize(text).empty()); });
}

TEST_F(KokoroEngine, StyleRowFollowsThePhonemeLength) {
    whole("whole_style_f32");
    auto engine = make();
    // A 400-row table where every value of row r is r.
    engine->voice = std::vector<float>(400 * 8);
    for (size_t i = 0; i < engine->voice.size(); ++i) engine->voice[i] = static_cast<float>(i / 8);
    engine->voice_rows = 400;
    // The row is the code-point count minus 1, capped at the last row. 510 'a's clamp to row 399,
    // one "ə" gives row 0 and "əəə" gives row 2, counted in code points, not bytes.
    EXPECT_EQ(engine->style_row(std::string(510, 'a')), std::vector<float>(8, 399.0f));
    EXPECT_EQ(engine->style_row("ə"), std::vector<float>(8, 0.0f));
    EXPECT_EQ(engine->style_row("əəə"), std::vector<float>(8, 2.0f));
    engine->voice_rows = 1;
    EXPECT_EQ(engine->style_row(std::string(510, 'a')), std::vector<float>(8, 0.0f));
    // voice_rows claims 500 rows while the table holds 400. The 450-point text asks for row 449,
    // so the style is empty and synthesis throws.
    engine->voice_rows = 500;  // more rows than the table holds
    EXPECT_TRUE(engine->style_row(std::string(450, 'a')).empty());
    EXPECT_EQ(error_of([&] { engine->synthesize_from_ipa(std::string(450, 'a')); }),
              "WexhollowTTS: voice tensor index out of range");
}

TEST_F(KokoroEngine, StagedRunsAndSlices) {
    stages();
    auto engine = make();
    // "hello": 0 h ə l ˈ O 0, so 14 frames.
    const KokoroProsody& kept = engine->begin_streaming_prosody("hello");
    // hello gives 7 ids at 2 frames each, so 14 frames.
    ASSERT_EQ(kept.frames, 14);
    EXPECT_EQ(kept.channels, 2);
    // asr is stored channel by channel, so channel 1 at frame 3 sits at 14 + 3.
    EXPECT_EQ(kept.asr[14 + 3], 1003.0f);  // channel 1 at frame 3
    EXPECT_EQ(kept.style, std::vector<float>(8, 3.0f));  // row 4 - 1 of the 5 code points, the last row
    // f0 holds two values per frame, so index 14 falls in frame 7.
    EXPECT_EQ(kept.f0[14], 10.0f);  // the dip at frame 7
    // Decoding frames 3 to 6 returns frames 3, 4 and 5, so the end is exclusive.
    EXPECT_EQ(frame_values(engine->decode_streaming_slice(3, 6)), (std::vector<float>{3, 4, 5}));
    // Two one-thread decoders on two cores, none elsewhere.
    const bool two_cores = !wexhollow::ort_single_thread_requested() && wexhollow::physical_core_count() == 2;
    EXPECT_EQ(engine->ahead_decoders(), two_cores ? 2 : 0);
    if (two_cores) {
        EXPECT_EQ(frame_values(engine->decode_streaming_slice_ahead(3, 6)), (std::vector<float>{3, 4, 5}));
    }
    EXPECT_EQ(frame_values(engine->synthesize("hello")).size(), 14u);  // no whole model: the stages

    KokoroProsody prosody;
    prosody.channels = 2;
    prosody.frames = 8;
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 8; ++t) prosody.asr.push_back(static_cast<float>(100 * c + t));
    prosody.f0.assign(16, 1.0f);
    prosody.n.assign(16, 1.0f);
    prosody.style.assign(8, 0.0f);
    const struct {
        int32_t start, end;
        std::vector<float> frames;
    } cases[] = {
        {-5, 10, {0, 1, 2, 3, 4, 5, 6, 7}}, {6, 3, {}}, {8, 9, {}}, {2, 4, {2, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame_values(engine->run_decoder_slice(prosody, c.start, c.end)), c.frames) << c.start << ".." << c.end;
    // With 15 f0 values, the full 8 frames give nothing, but 7 frames need only 14 values and
    // still decode.
    prosody.f0.pop_back();  // one value short
    EXPECT_TRUE(engine->run_decoder_slice(prosody, 0, 8).empty());
    EXPECT_EQ(frame_values(engine->run_decoder_slice(prosody, 0, 7)).size(), 7u);
    // asr now has fewer values than 2 channels × 7 frames, so even the shorter slice gives
    // nothing.
    prosody.asr.resize(15);  // fewer values than channels x frames
    EXPECT_TRUE(engine->run_decoder_slice(prosody, 0, 7).empty());
}

TEST_F(KokoroEngine, UnusableProsodyOutputs) {
    // Each of these prosody graphs has an output that cannot be used. Prosody then yields no
    // frames and no asr, and synthesis reports that no frames were produced.
    for (const char* graph : {"prosody_rank2", "prosody_hollow", "prosody_f16", "prosody_empty"}) {
        stages(graph);
        auto engine = make();
        EXPECT_EQ(engine->run_prosody("hello").frames, 0) << graph;
        EXPECT_TRUE(engine->run_prosody("hello").asr.empty()) << graph;
        EXPECT_EQ(error_of([&] { engine->synthesize("hello"); }),
                  "WexhollowTTS: Kokoro prosody stage produced no frames")
            << graph;
    }
    // A float16 decoder output is refused in the same way as a float16 whole model.
    stages("prosody", "decoder_f16");
    EXPECT_EQ(error_of([&] { make()->synthesize("hello"); }), "WexhollowTTS: ONNX output is not float32");
}

// The converted Kokoro-82M assets of the build: the 20 American voices are
// installed, and the published graph takes "style" and a float32 speed.
TEST(KokoroPublishedNetwork, VoicesAndInputs) {
    WexhollowTTSOptions options;
    options.g2p_options.g2p_root = testing_roots::real_root();
    const std::vector<TtsVoiceInfo> voices = list_kokoro_voices("en_us", options);
    ASSERT_EQ(voices.size(), 20u);
    for (const TtsVoiceInfo& v : voices) EXPECT_TRUE(v.found) << v.id;
    const KokoroTtsEngine engine("en_us", options);
    EXPECT_TRUE(engine.has_model);
    EXPECT_TRUE(engine.has_stages());
    EXPECT_EQ(engine.style_input_name, "style");
    EXPECT_EQ(engine.speed_input_type, 1);
    // The built voices hold 510 rows of 256 values each.
    EXPECT_EQ(engine.voice_rows, 510u);
    EXPECT_EQ(engine.voice_cols, 256u);
    EXPECT_EQ(engine.vocab.size(), 114u);
}

}  // namespace
}  // namespace wexhollow_tts
