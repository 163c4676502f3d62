/*
 * Builds KavrelTTS engines from the fixture root, swapping in variant assets through options() and
 * in-memory buffers. The tests check how options are turned into settings, how assets are found,
 * and the exact error text for each missing or mismatched asset. They also check which voice
 * source is chosen and that setters reject bad values without changing state. Synthesis output is
 * measured in frames of 1920 samples. Variant backbones that end or fail at known frames let exact
 * lengths be asserted.
 */
#include "wexhollow-tts/src/kavrel-tts/kavrel_tts.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/wexhollow-tts/src/kavrel-tts/kavrel_test_assets.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;
using namespace kavrel_test;

// Options are taken by value so each table case can be built more than once. Construction happens
// inside the try so any failure comes back as its message string. "no failure" means the engine
// was built.
std::string kavrel_construction_error(KavrelTTSOptions o) {
    try {
        KavrelTTS tts(std::move(o));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// A delta of -1000 asks the engine to derive the delta from speed: 2.0 gives -1.25, 0.5 gives 1.5,
// 4.0 gives -1.5 and 1.0 gives 0. Any other delta, even -999, is kept as given. A negative or NaN
// temperature becomes 0.3, while 0 is kept. A seed of -1 is stored as the unsigned 32-bit value
// 4294967295.
TEST(KavrelTtsConstruction, DerivesTheDurationDeltaAndTemperature) {
    const struct {
        double speed;
        float delta;
        float expected;
    } cases[] = {
        {2.0, -1000.0f, -1.25f}, {0.5, -1000.0f, 1.5f}, {4.0, -1000.0f, -1.5f},
        {1.0, -1000.0f, 0.0f},   {2.0, -999.0f, -999.0f}, {1.0, 5.0f, 5.0f},
    };
    for (const auto& c : cases) {
        KavrelTTSOptions o = options();
        o.speed = c.speed;
        o.duration_delta = c.delta;
        EXPECT_EQ(KavrelTTS(o).duration_delta(), c.expected) << c.speed << " " << c.delta;
    }
    KavrelTTSOptions o = options();
    o.temperature = -1.0f;
    EXPECT_FLOAT_EQ(KavrelTTS(o).temperature(), 0.3f);
    o.temperature = std::nanf("");
    EXPECT_FLOAT_EQ(KavrelTTS(o).temperature(), 0.3f);
    o.temperature = 0.0f;
    EXPECT_EQ(KavrelTTS(o).temperature(), 0.0f);
    o.seed = -1;
    EXPECT_EQ(KavrelTTS(o).seed(), 4294967295u);
}

// The root does not exist, yet the message concerns speed, so speed is validated before any file
// lookup.
TEST(KavrelTtsConstruction, ANanSpeedFailsBeforeAnyAssetIsLookedFor) {
    KavrelTTSOptions o;
    o.g2p.g2p_root = "/nonexistent-kavrel-root";
    o.speed = std::nan("");
    EXPECT_EQ(kavrel_construction_error(o), "KavrelTTS: speed must be a positive finite number");
}

TEST(KavrelTtsConstruction, ReportsWhatIsMissingOrWrong) {
    const std::string signature = "KavrelTTS: unexpected ONNX signature; the graphs do not match model.json";
    // use_memory stores a pointer into this string's bytes, so the string must stay alive until
    // the last case is built.
    const std::string two_layers = model_json({{"num_hidden_layers", 2}});
    KavrelTTSOptions bad_layers = options();
    use_memory(bad_layers, "kavrel/model.json", two_layers);

    const fs::path missing_root = root() / "absent";
    KavrelTTSOptions no_model = options();
    no_model.g2p.g2p_root = missing_root.string();

    KavrelTTSOptions no_graph = options();
    wexhollow::add_path_file(no_graph.files, "kavrel/flow_head.ort", "kavrel/variants/absent.ort");

    KavrelTTSOptions onnx_graph = options();
    // A real ONNX file registered under an .ort key is refused by its format, and the message
    // names the resolved path.
    wexhollow::add_path_file(onnx_graph.files, "kavrel/backbone.ort", "kavrel/backbone.onnx");

    // Sixteen 'x' bytes fail the ORT format check, so the message reports supplied bytes instead
    // of a path.
    const std::string not_ort(16, 'x');
    KavrelTTSOptions bytes_not_ort = options();
    use_memory(bytes_not_ort, "kavrel/backbone.ort", not_ort);

    const struct {
        const char* name;
        KavrelTTSOptions options;
        std::string message;
    } cases[] = {
        {"no model.json", no_model, "KavrelTTS: missing model.json " + (missing_root / "kavrel/model.json").string()},
        {"no graph", no_graph, "KavrelTTS: missing model file " + (root() / "kavrel/variants/absent.ort").string()},
        {"onnx graph", onnx_graph,
         "Kavrel model file: Wexhollow loads ORT-format models only. Convert it with "
         "scripts/convert-models-to-ort.py. Got: " +
             (root() / "kavrel/backbone.onnx").string()},
        {"bytes not ort", bytes_not_ort,
         "Kavrel model supplied as kavrel/backbone.ort: Wexhollow loads ORT-format models only. Convert it with "
         "scripts/convert-models-to-ort.py. The supplied bytes are not an ORT model."},
        {"longest-match tokenizer", options({{"kavrel/tokenizer.bin", "tokenizer_longest.bin"}}),
         "KavrelTTS: tokenizer.bin must be a Unigram vocabulary with scores (a 16-byte BTOK header naming "
         "encoding 2, the tokens, then one float32 score per token)"},
        {"input too many", options({{"kavrel/embed_prompt.ort", "embed_prompt_extra_input.ort"}}), signature},
        {"layers differ", bad_layers, signature},
    };
    // Two cases expect the same signature message: a graph with an extra input, and a model.json
    // claiming 2 hidden layers. Both are caught when the graphs are compared with the config.
    for (const auto& c : cases) EXPECT_EQ(kavrel_construction_error(c.options), c.message) << c.name;
}

// Unlike the 16 bytes above, a seven-byte buffer gets past the format check and fails inside ONNX
// Runtime with Ort::Exception.
TEST(KavrelTtsConstruction, ASevenByteGraphReachesTheRuntime) {
    const std::string seven = "1234567";
    KavrelTTSOptions o = options();
    use_memory(o, "kavrel/backbone.ort", seven);
    EXPECT_THROW(KavrelTTS{o}, Ort::Exception);
}

TEST(KavrelTtsConstruction, ResolvesAssetsInMemoryUnderTheRootOrAbsolute) {
    // An empty buffer falls back to the key's path; a relative path resolves
    // under the root and an absolute one stays: each engine reads its variant.
    KavrelTTSOptions empty_buffer = options();
    // A zero-length buffer needs a valid pointer, and the static byte provides one that lives for
    // the whole test.
    static const uint8_t byte = 0;
    empty_buffer.files["kavrel/model.json"] = wexhollow::FileInformation("kavrel/model.json", &byte, 0);
    EXPECT_NO_THROW(KavrelTTS{empty_buffer});

    KavrelTTSOptions relative = options({{"kavrel/backbone.ort", "backbone_eos_1.ort"}});
    KavrelTTSOptions absolute = options();
    wexhollow::add_path_file(absolute.files, "kavrel/backbone.ort", root() / "kavrel/variants/backbone_eos_1.ort");
    // backbone_eos_1 ends the long prompt after 2 frames instead of the 359 the default backbone
    // produces. Getting 2 frames shows that both the relative and the absolute registration were
    // read.
    for (KavrelTTSOptions* o : {&relative, &absolute}) {
        KavrelTTS tts(*o);
        auto frames = all_frames(*tts.start_generation(kLongPrompt));
        EXPECT_EQ(frames.size(), 2u);
    }

    const std::string model = model_json();
    KavrelTTSOptions memory = options();
    use_memory(memory, "kavrel/model.json", model);
    EXPECT_NO_THROW(KavrelTTS{memory});
}

TEST(KavrelTtsConstruction, AnEmptyRootIsTheWorkingDirectory) {
    const fs::path before = fs::current_path();
    // The working directory is changed only long enough to construct, then restored before any
    // assertion. A failing expectation therefore cannot leave later tests in the wrong directory.
    fs::current_path(root());
    KavrelTTSOptions o = options();
    o.g2p.g2p_root.clear();
    std::string error = kavrel_construction_error(o);
    fs::current_path(before);
    EXPECT_EQ(error, "no failure");
    o.g2p.g2p_root.clear();
    // Once the directory is restored, the empty root resolves against it, and the error names
    // model.json under that directory.
    EXPECT_EQ(kavrel_construction_error(o), "KavrelTTS: missing model.json " + (before / "kavrel/model.json").string());
}

TEST(KavrelTtsVoices, TakesTheVoiceFromTheFirstSourceThatHasOne) {
    auto voice_of = [](KavrelTTSOptions o) {
        KavrelTTS tts(std::move(o));
        // The prompt's first row carries the sum of the voice and its frames.
        auto generation = tts.start_generation("Hi");
        // hidden[2] and hidden[3] are the two summed columns of the prompt's first row.
        const auto& hidden = generation->state().hidden;
        return std::make_pair(hidden[2], hidden[3]);
    };
    // kessa: 3 frames of d * 100 + f; orrin: 2 frames.
    EXPECT_EQ(voice_of(options()), std::make_pair(1812.0f, 3.0f));

    KavrelTTSOptions folder = options();
    folder.voice = "orrin";
    EXPECT_EQ(voice_of(folder), std::make_pair(1204.0f, 2.0f));

    // The id "nobody" is not in the catalogue, yet construction succeeds, so latents take
    // precedence over the id. Eight floats of 0.5 over 2 frames give the pair (4, 2).
    KavrelTTSOptions latents = options();
    latents.voice = "nobody";
    latents.voice_latents.assign(8, 0.5f);
    latents.voice_frames = 2;
    EXPECT_EQ(voice_of(latents), std::make_pair(4.0f, 2.0f));

    std::ifstream in(root() / "kavrel/voices/orrin.safetensors", std::ios::binary);
    const std::string orrin((std::istreambuf_iterator<char>(in)), {});
    KavrelTTSOptions memory = options();
    // A voice file in memory wins over the catalogue id kessa and yields orrin's values.
    use_memory(memory, "kavrel/voice", orrin);
    EXPECT_EQ(voice_of(memory), std::make_pair(1204.0f, 2.0f));

    KavrelTTSOptions by_path = options();
    wexhollow::add_path_file(by_path.files, "kavrel/voice", "kavrel/voices/orrin.safetensors");
    EXPECT_EQ(voice_of(by_path), std::make_pair(1812.0f, 3.0f));  // the voice id wins over a path
    by_path.voice.clear();
    EXPECT_EQ(voice_of(by_path), std::make_pair(1204.0f, 2.0f));
}

// Voice ids are matched case-sensitively. Latents must hold exactly voice_frames * 4 floats, so 7
// for 2 frames is refused. A catalogue entry whose file is absent reports the path it resolved
// under the kavrel folder.
TEST(KavrelTtsVoices, RefusesVoicesItCannotFind) {
    KavrelTTSOptions case_differs = options();
    case_differs.voice = "Kessa";
    KavrelTTSOptions none = options();
    none.voice.clear();
    KavrelTTSOptions short_latents = options();
    short_latents.voice_latents.assign(7, 0.0f);
    short_latents.voice_frames = 2;

    // The catalogue text is static because use_memory keeps only a pointer to its bytes.
    static const std::string catalogue = R"([{"id": "ghost", "file": "voices/ghost.safetensors"}])";
    KavrelTTSOptions ghost = options();
    ghost.voice = "ghost";
    use_memory(ghost, "kavrel/voices.json", catalogue);

    const struct {
        const char* name;
        KavrelTTSOptions options;
        std::string message;
    } cases[] = {
        {"other case", case_differs, "KavrelTTS: unknown voice 'Kessa'"},
        {"none", none, "KavrelTTS: no voice supplied (set a catalog voice id or a voice file)"},
        {"short latents", short_latents, "KavrelTTS: voice_latents must hold voice_frames * 4 floats"},
        {"catalogue file absent", ghost,
         "KavrelTTS: missing voice file " + (root() / "kavrel/voices/ghost.safetensors").string()},
    };
    for (const auto& c : cases) EXPECT_EQ(kavrel_construction_error(c.options), c.message) << c.name;
}

// set_speed recomputes the duration delta each time, and set_duration_delta overrides it until the
// next set_speed. Each rejected value throws and leaves speed 1.0, delta 0 and temperature 0
// exactly as they were.
TEST(KavrelTtsSetters, RefuseBadValuesAndChangeNothing) {
    KavrelTTS tts(options());
    tts.set_speed(2.0);
    EXPECT_EQ(tts.duration_delta(), -1.25f);
    tts.set_speed(0.5);
    EXPECT_EQ(tts.duration_delta(), 1.5f);
    tts.set_duration_delta(3.0f);
    EXPECT_EQ(tts.duration_delta(), 3.0f);
    tts.set_speed(1.0);
    EXPECT_EQ(tts.duration_delta(), 0.0f);

    const double inf = std::numeric_limits<double>::infinity();
    for (double speed : {0.0, -1.0, std::nan(""), inf}) {
        EXPECT_THROW(tts.set_speed(speed), std::runtime_error) << speed;
        EXPECT_EQ(tts.speed(), 1.0);
        EXPECT_EQ(tts.duration_delta(), 0.0f);
    }
    for (float delta : {std::nanf(""), static_cast<float>(inf)}) {
        try {
            tts.set_duration_delta(delta);
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "KavrelTTS: duration_delta must be finite");
        }
    }
    EXPECT_EQ(tts.duration_delta(), 0.0f);
    tts.set_temperature(0.0f);
    for (float t : {-0.1f, std::nanf(""), static_cast<float>(inf)}) {
        try {
            tts.set_temperature(t);
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "KavrelTTS: temperature must be a non-negative finite number");
        }
    }
    EXPECT_EQ(tts.temperature(), 0.0f);
    tts.set_seed(4294967295u);
    EXPECT_EQ(tts.seed(), 4294967295u);
}

// Empty text and text that normalizes to nothing produce no samples at all.
TEST(KavrelTtsSynthesis, JoinsThePromptsFramesWithoutGaps) {
    KavrelTTSOptions o = options();
    o.normalize_audio = false;
    KavrelTTS tts(o);
    EXPECT_TRUE(tts.synthesize("").empty());
    EXPECT_TRUE(tts.synthesize(" \U0001F600 ").empty());
    // Two sentences packed into one prompt of 8 tokens: 59 frames.
    EXPECT_EQ(tts.synthesize("Hi. Go.").size(), 59u * 1920);

    KavrelTTSOptions ending = options({{"kavrel/backbone.ort", "backbone_eos_1.ort"}});
    ending.normalize_audio = false;
    KavrelTTS three(ending);
    const std::string text = std::string(kFortySevenTokens) + ". " + kFortySevenTokens + ". " + kFortySevenTokens + ".";
    // The three 47-token sentences are planned as three separate prompts, which the later sample
    // check relies on.
    ASSERT_EQ(three.plan_prompts(text).size(), 3u);
    const std::vector<float> samples = three.synthesize(text);
    ASSERT_EQ(samples.size(), 6u * 1920);
    // Each prompt's two frames: columns 0 and 16, then the next prompt from 0.
    for (size_t frame = 0; frame < 6; ++frame)
        EXPECT_EQ(samples[frame * 1920], (frame % 2) * 16 * kColumn) << frame;
}

// Two calls with seed 666 give identical samples, so each synthesize call starts from the seed
// instead of continuing an earlier random state. A different seed changes the output at
// temperature 0.3.
TEST(KavrelTtsSynthesis, TheSameSeedGivesTheSameSamples) {
    KavrelTTSOptions o = options();
    o.temperature = 0.3f;
    o.seed = 666;
    KavrelTTS tts(o);
    const std::vector<float> first = tts.synthesize("Hi there");
    EXPECT_EQ(tts.synthesize("Hi there"), first);
    tts.set_seed(667);
    EXPECT_NE(tts.synthesize("Hi there"), first);
}

TEST(KavrelTtsSynthesis, AFailedRunLeavesTheEngineUsable) {
    // This variant throws once the backbone cache reaches 50 positions, which the 47-token prompt
    // reaches in frame 3.
    KavrelTTS tts(options({{"kavrel/backbone.ort", "backbone_eos_10_fail_50.ort"}}));
    ASSERT_EQ(tts.plan_prompts(kFortySevenTokens).size(), 1u);
    EXPECT_THROW(tts.synthesize(kFortySevenTokens), Ort::Exception);
    // "Hi there." ends at frame 13 with its cache at 22 positions.
    EXPECT_EQ(tts.synthesize("Hi there").size(), 13u * 1920);
}

}  // namespace
}  // namespace wexhollow_tts
