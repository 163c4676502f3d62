// The Kavrel front over a scripted speech library (the seven exports it
// calls) and a model folder of empty files: the voice count, the folder's
// rules, the default voice, the synthesizers kept, samples and rates, a sink
// that stops, a refused text and an unusable engine. Then the real library
// on the Kavrel fixture.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/voice/kavrel_engine.hpp"
#include "engine/voice/wexhollow_exception.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/stderr_capture.hpp"
#include "app/engine/voice/kavrel_fixture.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;
using Names = std::vector<std::string>;

// One answer of fake_next: the status code it returns, the float samples it hands out and the rate
// it reports; a rate of 0 tests the engine's fallback to 24000.
struct ScriptedChunk {
    int32_t code = 0;
    std::vector<float> samples;
    int32_t rate = 24000;
};

// What the scripted library was asked and what it answers.
struct Library {
    // Handles are given out in creation order from 0, so the first synthesizer (the default voice
    // made at load) is 0 and the numbers in freed show which voice was dropped.
    int32_t next_handle = 0;
    int32_t create_result = 0;  // below 0: every creation fails with it
    // fake_push returns this for every text; a negative value makes the engine report a refused
    // text.
    int32_t push_result = 0;
    // The name and value pairs of each creation, in call order; a test compares them whole against
    // the expected options.
    std::vector<OptionList> created;
    std::vector<int32_t> freed;
    std::vector<std::string> pushed;
    // Answers for fake_next, taken from the front; once it is empty every ask returns
    // WEXHOLLOW_TTS_END_OF_STREAM.
    std::deque<ScriptedChunk> chunks;
    int cancels = 0;
    // Counts every call of fake_next, including the one answered with end of stream.
    int chunk_asks = 0;
    // The chunk whose address fake_next hands back; it lives in the global so the pointer is still
    // valid after the call returns.
    tts_chunk_t current{};
    // A copy of the popped chunk; current points into its samples, which would dangle if they
    // stayed in the deque after pop_front.
    ScriptedChunk held;
};
// One global state, because the seven exports are plain function pointers with no context
// argument; SetUp resets it for each test.
Library lib;

int32_t fake_create(const char*, const char**, uint64_t, const option_t* options, uint64_t count, int32_t) {
    OptionList pairs;
    for (uint64_t i = 0; i < count; ++i) pairs.emplace_back(options[i].name, options[i].value);
    lib.created.push_back(pairs);
    // A negative create_result fails every creation without using up a handle; otherwise each call
    // takes the next handle.
    return lib.create_result < 0 ? lib.create_result : lib.next_handle++;
}
void fake_free(int32_t handle) { lib.freed.push_back(handle); }
int32_t fake_push(int32_t, const char* text) {
    lib.pushed.push_back(text);
    return lib.push_result;
}
int32_t fake_end(int32_t) { return 0; }
// Moves the front chunk into held, points current at its samples and returns that chunk's own
// code, so a negative code makes a failing chunk.
int32_t fake_next(int32_t, int32_t, const tts_chunk_t** out) {
    ++lib.chunk_asks;
    if (lib.chunks.empty()) return WEXHOLLOW_TTS_END_OF_STREAM;
    lib.held = lib.chunks.front();
    lib.chunks.pop_front();
    lib.current = tts_chunk_t{lib.held.samples.data(), lib.held.samples.size(), lib.held.rate, "", 0, false};
    *out = &lib.current;
    return lib.held.code;
}
int32_t fake_cancel(int32_t) {
    ++lib.cancels;
    return 0;
}
// Only -3 has its own text, which the refused-text test expects; every other code reads as
// "Unknown error".
const char* fake_error(int32_t code) { return code == -3 ? "Invalid argument" : "Unknown error"; }

// Positional initialisation, so the order must match the order of KavrelLibrary's fields.
const KavrelLibrary scripted{fake_create, fake_free, fake_push, fake_end, fake_next, fake_cancel, fake_error};

class KavrelFront : public ::testing::Test {
protected:
    // Clears the global state so handles restart at 0 and no counts carry over from an earlier
    // test.
    void SetUp() override { lib = Library{}; }
    // Builds <root>/<name> with the three model files and one voices/<v>.safetensors per voice,
    // all empty; the scripted library never reads them.
    fs::path model(const Names& voices, const std::string& name = "kavrel") {
        fs::path dir = root.path() / name;
        fs::create_directories(dir / "voices");
        for (const char* f : {"backbone.ort", "model.json", "tokenizer.bin"}) test::write_file(dir / f, "");
        for (const auto& v : voices) test::write_file(dir / "voices" / (v + ".safetensors"), "");
        return dir;
    }
    std::unique_ptr<KavrelEngine> load(const fs::path& dir) {
        std::unique_ptr<KavrelEngine> engine;
        // Whatever the load prints to stderr is kept in err for the test to compare.
        err = test::stderr_of([&] { engine = KavrelEngine::load(dir, root.path() / "clones", scripted); });
        return engine;
    }
    Names loaded(const KavrelEngine& e) {
        Names out;
        // Names in the order the engine keeps them; the eviction test expects the most recent one
        // first.
        for (const auto& [name, client] : e.loaded) out.push_back(name);
        return out;
    }
    uint64_t stream(KavrelEngine& e, const std::string& voice, std::vector<int16_t>* out = nullptr,
                    int stop_after = -1, std::vector<int32_t>* rates = nullptr) {
        int chunks = 0;
        uint64_t n = 0;
        err = test::stderr_of([&] {
            // The sink returns false once the chunk count reaches stop_after; -1 is never reached,
            // so the default never stops.
            n = e.stream(voice, "Good day.", [&](const int16_t* s, uint64_t c, int32_t rate) {
                if (out) out->insert(out->end(), s, s + c);
                if (rates) rates->push_back(rate);
                return ++chunks != stop_after;
            }, {});
        });
        return n;
    }

    // Unsets the count setting for every test, so the engine keeps the default of two
    // synthesizers.
    ScopedEnv count{"WEXHOLLOW_KAVREL_VOICES", nullptr};
    TempDir root;
    std::string err;
};

TEST_F(KavrelFront, TheVoiceCountComesFromTheSetting) {
    struct Case {
        const char* value;
        uint64_t count;
        bool said;
    } cases[] = {{nullptr, 2, false}, {"", 2, false}, {"3", 3, false}, {"3x", 3, false},
                 {"0", 2, true},      {"-1", 2, true}, {"abc", 2, true}};
    for (const auto& c : cases) {
        ScopedEnv env("WEXHOLLOW_KAVREL_VOICES", c.value);
        uint64_t got = 0;
        std::string said = test::stderr_of([&] { got = kavrel_voice_count(); });
        EXPECT_EQ(got, c.count) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(said, c.said ? "voice: WEXHOLLOW_KAVREL_VOICES=" + std::string(c.value) +
                                     " is not a count of one or more; using 2\n"
                               : "");
    }
}

TEST_F(KavrelFront, AFolderThatCannotSpeakSaysWhy) {
    // The cases are a missing path, a folder named with a capital K, one without the three files,
    // one whose voices are not .safetensors, and a good folder given with a trailing slash.
    fs::path good = model({"benlow"});
    fs::path upper = model({"benlow"}, "Kavrel");
    fs::path bare = root.path() / "other" / "kavrel";
    fs::create_directories(bare);
    fs::path no_voices = root.path() / "third" / "kavrel";
    fs::create_directories(no_voices / "voices");
    for (const char* f : {"backbone.ort", "model.json", "tokenizer.bin"}) test::write_file(no_voices / f, "");
    test::write_file(no_voices / "voices" / "benlow.bin", "");
    struct Case {
        fs::path dir;
        std::string error;
    } cases[] = {
        {"", "no kavrel model (models/kavrel, or KAVREL_MODEL_DIR; scripts/fetch_models --only kavrel)"},
        {upper, "the kavrel model folder must be named kavrel (Wexhollow Voice reads <root>/kavrel/...), and " +
                    upper.string() + " is not"},
        {bare, bare.string() + " has no backbone.ort, model.json and tokenizer.bin (scripts/fetch_models --only kavrel)"},
        {no_voices, no_voices.string() + "/voices holds no .safetensors voice"},
        {good.string() + "/", ""},
    };
    for (const auto& c : cases) {
        auto engine = load(c.dir);
        EXPECT_EQ(engine->error, c.error);
        EXPECT_EQ(err, "");  // the voice that opened it says why
    }
    // Only the good folder got as far as making a synthesizer.
    EXPECT_EQ(lib.created.size(), 1u);
}

TEST_F(KavrelFront, TheDefaultVoiceIsBenlowElseKessaElseTheFirst) {
    struct Case {
        Names voices;
        std::string default_voice;
    } cases[] = {{{"alba", "benlow", "kessa"}, "benlow"}, {{"alba", "kessa"}, "kessa"}, {{"cole", "alba"}, "alba"}};
    int n = 0;
    for (const auto& c : cases) {
        lib = Library{};
        // The model is built at <root>/kavrel and then moved to set<n>/kavrel, so each case has
        // its own folder and the next model() call starts on an empty path.
        fs::path dir = model(c.voices, "kavrel");
        dir = root.path() / ("set" + std::to_string(n++)) / "kavrel";
        fs::create_directories(dir.parent_path());
        fs::rename(root.path() / "kavrel", dir);
        auto engine = load(dir);
        EXPECT_EQ(engine->default_voice, c.default_voice);
        ASSERT_EQ(lib.created.size(), 1u);
        // g2p_root is the folder above kavrel, and the voice file is the chosen default's
        // .safetensors.
        EXPECT_EQ(lib.created[0], (OptionList{{"g2p_root", dir.parent_path().string()},
                                              {"voice", "kavrel"},
                                              {"kavrel_voice_file",
                                               (dir / "voices" / (c.default_voice + ".safetensors")).string()}}));
    }
}

TEST_F(KavrelFront, AnUnknownVoiceIsSaidOnceAndSpokenInTheDefault) {
    auto engine = load(model({"benlow"}));
    lib.chunks = {{0, {0.5f}, 24000}};
    // Both streams still give the one sample, spoken in benlow; only the first prints the warning,
    // and no second synthesizer is made.
    EXPECT_EQ(stream(*engine, "nobody"), 1u);
    std::string first = err;
    lib.chunks = {{0, {0.5f}, 24000}};
    EXPECT_EQ(stream(*engine, "nobody"), 1u);
    EXPECT_EQ(first, "voice: kavrel has no voice named nobody (" + engine->model_dir.string() +
                         "/voices/nobody.safetensors); speaking it in benlow\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(lib.created.size(), 1u);
}

TEST_F(KavrelFront, TwoVoicesAreKeptTheMostRecentlyUsed) {
    auto engine = load(model({"a", "b", "benlow", "c"}));
    // Worked order with a cap of two: load makes benlow (0); a makes 1; b makes 2 and drops benlow
    // (0); a is reused and moves to the front; c makes 3 and drops b (2), leaving c then a.
    for (const char* v : {"a", "b", "a", "c"}) stream(*engine, v);
    EXPECT_EQ(loaded(*engine), (Names{"c", "a"}));
    EXPECT_EQ(lib.freed, (std::vector<int32_t>{0, 2}));  // benlow, then b
}

TEST_F(KavrelFront, SamplesAreClampedAndAMissingRateIs24000) {
    auto engine = load(model({"benlow"}));
    // The first chunk has rate 0 and out-of-range samples; the empty chunk makes no sink call,
    // which is why only two rates come back for three chunks.
    lib.chunks = {{0, {1.5f, -2.0f, 0.5f}, 0}, {0, {}, 16000}, {0, {0.25f}, 16000}};
    std::vector<int16_t> samples;
    std::vector<int32_t> rates;
    EXPECT_EQ(stream(*engine, "benlow", &samples, -1, &rates), 4u);
    // 1.5 and -2.0 are clamped to 32767 and -32767; 0.5 and 0.25 scale to 16384 and 8192, which
    // gives 4 samples in all.
    EXPECT_EQ(samples, (std::vector<int16_t>{32767, -32767, 16384, 8192}));
    EXPECT_EQ(rates, (std::vector<int32_t>{24000, 16000}));
    EXPECT_EQ(lib.pushed, Names{"Good day."});
}

TEST_F(KavrelFront, ASinkThatStopsEndsTheLineWhichIsCancelledAndDrained) {
    auto engine = load(model({"benlow"}));
    lib.chunks = {{0, {0.1f, 0.1f}, 24000}, {0, {0.1f}, 24000}, {0, {0.1f}, 24000}};
    // The sink stops after the first chunk, so only its 2 samples are counted, and the engine
    // cancels the line once.
    EXPECT_EQ(stream(*engine, "benlow", nullptr, 1), 2u);
    EXPECT_EQ(lib.cancels, 1);
    EXPECT_EQ(lib.chunk_asks, 2);  // the chunk, then the one that clears the cancel mark
}

TEST_F(KavrelFront, ARefusedTextOrAFailedChunkIsSaid) {
    auto engine = load(model({"benlow"}));
    // fake_error maps -3 to "Invalid argument"; a refused text gives no samples and still cancels
    // the line.
    lib.push_result = -3;
    EXPECT_EQ(stream(*engine, "benlow"), 0u);
    EXPECT_EQ(err, "voice: kavrel failed on \"Good day.\": Invalid argument\n");
    EXPECT_EQ(lib.cancels, 1);
    lib.push_result = 0;
    // After one good sample a chunk with code -1 ends the line, so the count is 1 and the error is
    // printed.
    lib.chunks = {{0, {0.1f}, 24000}, {-1, {}, 24000}};
    EXPECT_EQ(stream(*engine, "benlow"), 1u);
    EXPECT_EQ(err, "voice: kavrel failed on \"Good day.\": Unknown error\n");
}

TEST_F(KavrelFront, AnEngineThatCannotSpeakGivesNothing) {
    // Every creation fails, so the default voice cannot be made and the engine keeps an error
    // instead of a synthesizer.
    lib.create_result = -1;
    auto engine = load(model({"benlow"}));
    fs::path file = engine->model_dir / "voices" / "benlow.safetensors";
    EXPECT_EQ(err, "voice: kavrel could not make the voice benlow from " + file.string() + ": Unknown error\n");
    EXPECT_EQ(engine->error, "Wexhollow Voice did not load the kavrel model in " + engine->model_dir.string());
    lib.chunks = {{0, {0.1f}, 24000}};
    EXPECT_EQ(stream(*engine, "benlow"), 0u);
    auto audio = engine->speak("benlow", "Good day.");
    EXPECT_TRUE(audio.samples.empty());
    EXPECT_EQ(audio.sample_rate, 0);
    // Even with a chunk queued, nothing was pushed: an engine without a synthesizer never reaches
    // the library.
    EXPECT_TRUE(lib.pushed.empty());
}

TEST_F(KavrelFront, TheModelFolderIsFoundUnderModelsKavrel) {
    ScopedEnv dir("KAVREL_MODEL_DIR", nullptr);
    fs::path models = root.path() / "models";
    fs::create_directories(models);
    fs::rename(model({"benlow"}), models / "kavrel");
    fs::create_directories(root.path() / "a" / "b");
    fs::path here = fs::current_path();
    // From <root>/a/b the search has to climb two levels to reach <root>/models/kavrel; the
    // working folder is put back before the checks.
    fs::current_path(root.path() / "a" / "b");
    fs::path found = kavrel_model_dir();
    fs::current_path(here);
    EXPECT_EQ(found, models / "kavrel");
    ScopedEnv given("KAVREL_MODEL_DIR", "/no/such/kavrel");
    // A given KAVREL_MODEL_DIR is returned as it stands, even when no such folder exists.
    EXPECT_EQ(kavrel_model_dir(), "/no/such/kavrel");
}

TEST(KavrelReal, ALineInBenlowStreamsAt24000AndTheNextStartsCleanAfterAStop) {
    // Runs the real library single-threaded through this setting, with the fixture model built by
    // real_kavrel.
    ScopedEnv single("WEXHOLLOW_ORT_SINGLE_THREAD", "1");
    TempDir dir;
    fs::path model = test::real_kavrel(dir.path());
    std::unique_ptr<KavrelEngine> engine;
    std::string err = test::stderr_of([&] { engine = KavrelEngine::load(model, dir / "clones"); });
    ASSERT_EQ(engine->error, "") << err;
    auto run = [&](int stop_after, uint64_t& count) {
        std::vector<int32_t> rates;
        int chunks = 0;
        test::stderr_of([&] {
            count = engine->stream("benlow", "Good day. Fine weather.", [&](const int16_t*, uint64_t, int32_t rate) {
                rates.push_back(rate);
                return ++chunks != stop_after;
            }, [] { return false; });
        });
        return rates;
    };
    uint64_t stopped = 0, whole = 0, again = 0;
    // Stops after the first chunk, then speaks the whole line twice; equal counts for the two
    // whole runs show the stop left nothing behind for the next line.
    auto first = run(1, stopped);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], 24000);
    EXPECT_GT(stopped, 0u);
    auto rates = run(-1, whole);
    EXPECT_GT(rates.size(), 1u);
    for (int32_t r : rates) EXPECT_EQ(r, 24000);
    run(-1, again);
    EXPECT_EQ(whole, again);
    EXPECT_GT(whole, stopped);
}

}  // namespace
}  // namespace wexhollow
