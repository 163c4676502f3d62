// The synthesizer's options read from text pairs: names, trimming, the asset
// map, the language, the engine prefix of a voice and the refused values.
#include "wexhollow-tts/src/tts_options.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace wexhollow_tts {
namespace {

// Passes the language pointers so that a lang option is accepted rather than refused. The parsed
// language is then thrown away.
WexhollowTTSOptions parsed(const TtsOptionPairs& pairs) {
    WexhollowTTSOptions options;
    std::string lang;
    bool lang_set = false;
    options.parse_options(pairs, &lang, &lang_set);
    return options;
}

// Returns the exception message, or the text no failure when parsing succeeds, so each refusal is
// checked by its exact wording.
std::string tts_failure_of(const TtsOptionPairs& pairs) {
    try {
        parsed(pairs);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// With no pairs, the two Kokoro assets are still registered, each under a path equal to its key.
TEST(TtsOptions, EmptyListKeepsTheDefaults) {
    const WexhollowTTSOptions options = parsed({});
    EXPECT_EQ(options.voice, "");
    EXPECT_EQ(options.vocoder_engine, "auto");
    EXPECT_EQ(options.speed, 1.0);
    EXPECT_TRUE(options.normalize_audio);
    EXPECT_EQ(options.clone_sample_rate, 24000);
    EXPECT_EQ(options.output, "out.wav");
    ASSERT_EQ(options.files.size(), 2u);
    EXPECT_EQ(options.files.at("kokoro/model.ort").path, "kokoro/model.ort");
    EXPECT_EQ(options.files.at("kokoro/config.json").path, "kokoro/config.json");
}

// PIPER-MODEL reaches piper/onnx, so case and dashes are folded for the synthesizer's own names.
// The G2P parser refuses the dashed spelling yet accepts the underscored mixed-case one, so dashes
// are not turned into underscores before it sees the name.
TEST(TtsOptions, NamesAreFoldedButG2pNamesReachTheirParserAsGiven) {
    EXPECT_EQ(parsed({{"PIPER-MODEL", "voice.ort"}}).files.at("piper/onnx").path, "voice.ort");
    EXPECT_EQ(tts_failure_of({{"spanish-with-stress", "true"}}), "Unknown G2P option: 'spanish-with-stress'");
    EXPECT_FALSE(parsed({{"Spanish_With_Stress", "false"}}).g2p_options.spanish_with_stress);
}

// A .onnx path is refused with the conversion hint. An .ort path is trimmed before it is
// registered.
TEST(TtsOptions, PiperModelsMustBeOrtFiles) {
    EXPECT_EQ(tts_failure_of({{"piper_model", "dir/voice.onnx"}}),
              "Piper model given as piper_model: Wexhollow loads ORT-format models only. Convert it with "
              "scripts/convert-models-to-ort.py. Got: dir/voice.onnx");
    EXPECT_EQ(parsed({{"piper_model", " dir/voice.ort "}}).files.at("piper/onnx").path, "dir/voice.ort");
    // An empty piper_onnx given after piper_model removes the entry that piper_model registered.
    EXPECT_EQ(parsed({{"piper_model", "a.ort"}, {"piper_onnx", ""}}).files.count("piper/onnx"), 0u);
}

TEST(TtsOptions, RootsAndKokoroPaths) {
    // tts_root and g2p_root both write g2p_root. An empty tts_root given after g2p_root leaves
    // /models in place, while a blank g2p_root given last trims to an empty root.
    WexhollowTTSOptions options = parsed({{"g2p_root", "/models"}, {"tts_root", ""}});
    EXPECT_EQ(options.g2p_options.g2p_root, "/models");
    EXPECT_EQ(parsed({{"tts_root", "/a"}, {"g2p_root", " "}}).g2p_options.g2p_root, "");

    // An empty kokoro_model removes the model asset, but an empty kokoro_dir keeps both default
    // paths. A non-empty kokoro_dir is joined with model.ort and config.json.
    EXPECT_EQ(parsed({{"kokoro_model", ""}}).files.count("kokoro/model.ort"), 0u);
    options = parsed({{"kokoro_dir", ""}});
    EXPECT_EQ(options.files.at("kokoro/model.ort").path, "kokoro/model.ort");
    EXPECT_EQ(options.files.at("kokoro/config.json").path, "kokoro/config.json");
    options = parsed({{"kokoro_dir", "/k"}});
    EXPECT_EQ(options.files.at("kokoro/model.ort").path, "/k/model.ort");
    EXPECT_EQ(options.files.at("kokoro/config.json").path, "/k/config.json");
    EXPECT_EQ(parsed({{"kavrel_voice", "v.safetensors"}}).files.at("kavrel/voice").path, "v.safetensors");
}

TEST(TtsOptions, NumbersAndBooleans) {
    // Numbers truncate toward zero (22050.9 gives 22050, -3.7 gives -3) and a blank number reads
    // as 0. A boolean with a leading space is refused, while a number with one is read.
    WexhollowTTSOptions options = parsed({{"clone_sample_rate", "22050.9"}, {"num_step", "   "}});
    EXPECT_EQ(options.clone_sample_rate, 22050);
    EXPECT_EQ(options.num_step, 0);
    EXPECT_EQ(parsed({{"num_step", "-3.7"}}).num_step, -3);
    EXPECT_EQ(tts_failure_of({{"normalize_audio", " true"}}), "Invalid boolean string: ' true'");
    EXPECT_EQ(parsed({{"speed", " 1.5"}}).speed, 1.5);
    // A repeated name keeps its last value, and an empty duration_delta clears a value set
    // earlier.
    EXPECT_EQ(parsed({{"speed", "2"}, {"speed", "3"}}).speed, 3.0);
    // Only zipvoice_distill turns zipvoice_distill on; ZipVoice with spaces around it leaves it
    // off.
    EXPECT_EQ(parsed({{"zipvoice_model", " ZipVoice "}}).zipvoice_distill, false);
    EXPECT_EQ(parsed({{"zipvoice_model", "zipvoice_distill"}}).zipvoice_distill, true);
    EXPECT_FALSE(parsed({{"duration_delta", "0.25"}, {"duration_delta", ""}}).duration_delta.has_value());
    EXPECT_EQ(parsed({{"piper_noise_w", "0.8"}}).piper_noise_w, 0.8f);
    // Booleans are matched without regard to case.
    EXPECT_TRUE(parsed({{"log_profiling", "TRUE"}}).log_profiling);
}

TEST(TtsOptions, SeedsReadAsUnsigned32BitNumbers) {
    const struct {
        const char* text;
        int32_t seed;
    } cases[] = {{"42abc", 42}, {"-1", -1}, {"4294967295", -1}, {" +7", 7}, {"2147483648", INT32_MIN}};
    // The seed is read as an unsigned 32-bit number and stored in an int32_t, so 4294967295
    // becomes -1 and 2147483648 becomes INT32_MIN. Digits before trailing junk are kept, so 42abc
    // gives 42.
    for (const auto& c : cases) EXPECT_EQ(parsed({{"seed", c.text}}).seed, c.seed) << c.text;
    // One past the 32-bit range, or text with no leading number, fails with the std::stoul
    // exception text shown.
    EXPECT_EQ(tts_failure_of({{"kavrel_seed", "4294967296"}}), "stoul argument out of range");
    EXPECT_EQ(tts_failure_of({{"seed", "x1"}}), "invalid stoul argument");
}

TEST(TtsOptions, ValuesThatWouldBeUndefinedOrFullScaleAreRefused) {
    const struct {
        const char* name;
        const char* value;
        const char* message;
    } cases[] = {
        {"clone_sample_rate", "1e20",
         "WexhollowTTSOptions: clone_sample_rate must be a number within the 32-bit integer range (got '1e20')"},
        {"zipvoice_clone_sample_rate", " inf",
         "WexhollowTTSOptions: clone_sample_rate must be a number within the 32-bit integer range (got 'inf')"},
        {"num_step", "nan", "WexhollowTTSOptions: num_step must be a number within the 32-bit integer range (got 'nan')"},
        {"num_step", "-3e9",
         "WexhollowTTSOptions: num_step must be a number within the 32-bit integer range (got '-3e9')"},
        {"output_volume", "nan", "WexhollowTTSOptions: output_volume must be a finite number (got 'nan')"},
        {"piper_output_volume", "-inf", "WexhollowTTSOptions: output_volume must be a finite number (got '-inf')"},
        {"piper_noise_scale", "inf", "WexhollowTTSOptions: piper_noise_scale must be a finite number (got 'inf')"},
        {"piper_noise_w_override", "nan", "WexhollowTTSOptions: piper_noise_w must be a finite number (got 'nan')"},
    };
    // Each message names the option by its main name rather than the alias given
    // (zipvoice_clone_sample_rate reports clone_sample_rate) and quotes the trimmed value.
    for (const auto& c : cases) EXPECT_EQ(tts_failure_of({{c.name, c.value}}), c.message) << c.name << "=" << c.value;
    // -2147483648.5 truncates toward zero to INT32_MIN, so it is accepted.
    EXPECT_EQ(parsed({{"clone_sample_rate", "-2147483648.5"}}).clone_sample_rate, INT32_MIN);
}

TEST(TtsOptions, LanguageNeedsAnOutputPointer) {
    WexhollowTTSOptions options;
    std::string lang;
    bool lang_set = false;
    // Language is folded to lang, and its value is trimmed before it is written through the
    // pointer, which also sets lang_set.
    options.parse_options({{"Language", " de "}}, &lang, &lang_set);
    EXPECT_EQ(lang, "de");
    EXPECT_TRUE(lang_set);
    try {
        // Called without the output pointers, the same option throws std::runtime_error.
        WexhollowTTSOptions().parse_options({{"lang", "de"}});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "WexhollowTTSOptions: option \"lang\" is invalid without a language output pointer; use "
                     "parse_options(options, &lang, &lang_set) or pass the language to WexhollowTTS(language, "
                     "options).");
    }
}

TEST(TtsOptions, EngineNamesAreStoredFoldedAndAVoicePrefixWins) {
    // Both engine and vocoder_engine set the engine, stored trimmed and lower-cased.
    EXPECT_EQ(parsed({{"engine", " Piper\t"}}).vocoder_engine, "piper");
    EXPECT_EQ(parsed({{"vocoder_engine", "Foo"}}).vocoder_engine, "foo");  // refused when the synthesizer is built
    // A prefix on the voice overrides the engine set here and is stripped from the voice.
    const WexhollowTTSOptions options = parsed({{"vocoder_engine", "piper"}, {"voice", "kavrel_Narrator"}});
    EXPECT_EQ(options.vocoder_engine, "kavrel");
    EXPECT_EQ(options.voice, "Narrator");
}

TEST(TtsOptions, VoicePrefixes) {
    const struct {
        const char* voice;
        const char* engine;
        const char* rest;
    } cases[] = {
        {" KOKORO_af_heart ", "kokoro", "af_heart"}, {"ZipVoice", "zipvoice", ""},
        {"kokoro", "auto", "kokoro"},                {"piper", "auto", "piper"},
        {"kavrel_Narrator", "kavrel", "Narrator"},   {"Kavrel", "kavrel", ""},
        {"piper_ en_US-joe ", "piper", "en_US-joe"}, {"zipvoice_irish_male", "zipvoice", "irish_male"},
        {"\t", "auto", ""},
    };
    // The prefix is matched without regard to case, and the voice is trimmed both before and after
    // the prefix is stripped. Bare ZipVoice and Kavrel pick their engines and leave an empty
    // voice, but bare kokoro and piper stay voice names with the engine left at auto.
    for (const auto& c : cases) {
        WexhollowTTSOptions options;
        options.voice = c.voice;
        options.resolve_voice_engine_prefix();
        EXPECT_EQ(options.vocoder_engine, c.engine) << c.voice;
        EXPECT_EQ(options.voice, c.rest) << c.voice;
    }
    // An engine already chosen is replaced by the voice's prefix.
    WexhollowTTSOptions options;
    options.vocoder_engine = "piper";
    options.voice = "kokoro_af_sky";
    options.resolve_voice_engine_prefix();
    EXPECT_EQ(options.vocoder_engine, "kokoro");
}

TEST(TtsOptions, AssetPathIsTheRegisteredPathElseTheKey) {
    WexhollowTTSOptions options;
    wexhollow::add_memory_file(options.files, "piper/onnx", reinterpret_cast<const uint8_t*>("x"), 1, {});
    options.files.at("piper/onnx").path.clear();
    // A memory asset whose path was cleared reports the empty path. An unregistered key reports
    // the key itself, and a default asset reports its registered path.
    EXPECT_EQ(options.asset_path("piper/onnx"), "");
    EXPECT_EQ(options.asset_path("piper/voices"), "piper/voices");
    EXPECT_EQ(options.asset_path("kokoro/model.ort"), "kokoro/model.ort");
}

}  // namespace
}  // namespace wexhollow_tts
