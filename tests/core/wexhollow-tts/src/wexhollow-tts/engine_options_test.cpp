// The engine rule, Kokoro's language table and voice gains, and the option
// records built for the Piper, ZipVoice and Kavrel engines.
#include "wexhollow-tts/src/wexhollow-tts/engine_options.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "wexhollow-tts/src/wexhollow-tts/kokoro_catalog.hpp"

namespace wexhollow_tts {
namespace {

// Folds the engine name, then chooses by engine and language, returning the chosen name or the
// refusal message.
std::string choice(const std::string& engine, const std::string& language) {
    try {
        return tts_engine_name(choose_tts_engine(normalize_vocoder_engine(engine), language, WexhollowG2POptions()));
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST(EngineChoice, Names) {
    const struct {
        const char* engine;
        const char* language;
        const char* chosen;
    } cases[] = {
        {" kokoro\t", "de", "kokoro"},
        {"AUTO", "en_US", "kokoro"},
        {"", "es-MX", "kokoro"},
        {" \n", "de", "piper"},
        {"auto", "es_ar", "kokoro"},
        {"auto", "EN-gb ", "kokoro"},
        {"auto", "ko", "piper"},
        {" PIPER ", "en_us", "piper"},
        {"zipvoice", "de", "zipvoice"},
        {"Kavrel", "en_us", "kavrel"},
        {" Foo ", "en_us", "WexhollowTTS: vocoder_engine must be kokoro, piper, zipvoice, kavrel, or auto (got \"foo\")"},
    };
    // Blank, empty or auto choose Kokoro where it supports the language, after folding case,
    // dashes and trailing spaces, and Piper elsewhere, as for de and ko. An explicit engine is
    // taken whatever the language, and a refused name is quoted folded.
    for (const auto& c : cases) EXPECT_EQ(choice(c.engine, c.language), c.chosen) << c.engine << "/" << c.language;
}

TEST(KokoroCatalog, LanguageTable) {
    // The key is trimmed and lower-cased, with dashes and spaces turned into underscores, as EN-us
    // and zh cn show. The dialect comes back as stored, so es gives es-MX.
    const auto row = default_kokoro_voice(" EN-us ");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->letter, 'a');
    EXPECT_EQ(row->default_voice, "af_heart");
    EXPECT_EQ(row->dialect, "en_us");
    EXPECT_EQ(default_kokoro_voice("es")->dialect, "es-MX");
    EXPECT_EQ(default_kokoro_voice("zh cn")->letter, 'z');
    EXPECT_EQ(default_kokoro_voice("jp")->default_voice, "jf_alpha");
    EXPECT_FALSE(default_kokoro_voice("english"));
    int rows = 0;
    // Each of the 17 listed keys finds a row, while english does not.
    for (const char* key : {"en_us", "en", "en_gb", "es", "fr", "hi", "hi_in", "it", "pt_br", "pt", "ja", "ja_jp",
                            "jp", "zh", "zh_hans", "zh_cn", "zt"})
        rows += default_kokoro_voice(key).has_value();
    EXPECT_EQ(rows, 17);
    EXPECT_EQ(normalize_tts_language(" Pt-BR\t"), "pt_br");
    // Support follows the table: es-AR is accepted, but de and the empty language are not.
    EXPECT_TRUE(kokoro_supports_language("es-AR", WexhollowG2POptions()));
    EXPECT_FALSE(kokoro_supports_language("de", WexhollowG2POptions()));
    EXPECT_FALSE(kokoro_supports_language("", WexhollowG2POptions()));
}

TEST(KokoroCatalog, VoiceGains) {
    // Each gain is 0.95 over a per-voice divisor found by the exact voice name. zm_yunyang keeps
    // 0.95, and an unknown name, a prefix such as af_hear, or an empty name all share one fallback
    // divisor.
    EXPECT_FLOAT_EQ(kokoro_voice_gain("af_heart"), 0.95f / 0.7047f);
    EXPECT_FLOAT_EQ(kokoro_voice_gain("zm_yunyang"), 0.95f);
    EXPECT_FLOAT_EQ(kokoro_voice_gain("af_alloy"), 0.95f / 0.802f);
    EXPECT_FLOAT_EQ(kokoro_voice_gain("xx_missing"), 0.95f / 0.7563f);
    EXPECT_FLOAT_EQ(kokoro_voice_gain("af_hear"), 0.95f / 0.7563f);
    EXPECT_FLOAT_EQ(kokoro_voice_gain(""), 0.95f / 0.7563f);
}

TEST(EngineOptions, Kavrel) {
    WexhollowTTSOptions options;
    options.speed = 1.25;
    options.temperature = 0.7f;
    options.seed = 9;
    options.voice = "Narrator";
    KavrelTTSOptions kavrel = make_kavrel_options("en_gb", options);
    // With duration_delta unset, the Kavrel record carries -1000; once it is set, the value passes
    // through.
    EXPECT_EQ(kavrel.duration_delta, -1000.0f);
    EXPECT_EQ(kavrel.language, "en_gb");
    EXPECT_EQ(kavrel.speed, 1.25);
    EXPECT_EQ(kavrel.temperature, 0.7f);
    EXPECT_EQ(kavrel.seed, 9);
    EXPECT_EQ(kavrel.voice, "Narrator");
    // The asset map is carried over whole.
    EXPECT_EQ(kavrel.files.size(), options.files.size());
    options.duration_delta = 0.25f;
    EXPECT_EQ(make_kavrel_options("en", options).duration_delta, 0.25f);
}

TEST(EngineOptions, PiperPaths) {
    static const uint8_t bytes[4] = {};
    WexhollowTTSOptions options;
    options.g2p_options.g2p_root = "/root";
    wexhollow::add_path_file(options.files, "piper/onnx", "voices/joe.ort");
    wexhollow::add_path_file(options.files, "piper/voices", "piper-voices");
    PiperTTSOptions piper = make_piper_options("en_us", options);
    EXPECT_EQ(piper.onnx_path, "voices/joe.ort");  // as registered
    // With the model registered by path, the voices directory stays empty even though piper/voices
    // is registered.
    EXPECT_EQ(piper.voices_dir, "");

    wexhollow::add_memory_file(options.files, "piper/onnx", bytes, sizeof bytes, {});
    options.files.at("piper/onnx").path.clear();
    wexhollow::add_path_file(options.files, "piper/voices_json", "/abs/json");
    // After the model's path is cleared, the relative piper/voices path comes back joined onto
    // g2p_root, and the absolute voices_json path is kept as given. The memory model is still
    // passed in files.
    piper = make_piper_options("de", options);
    EXPECT_EQ(piper.onnx_path, "");
    EXPECT_EQ(piper.voices_dir, "/root/piper-voices");
    EXPECT_EQ(piper.voices_json_dir, "/abs/json");
    EXPECT_EQ(piper.language, "de");
    EXPECT_TRUE(piper.files.count("piper/onnx"));

    options.piper_noise_scale = 0.4f;
    options.normalize_audio = false;
    piper = make_piper_options("de", options);
    EXPECT_EQ(piper.noise_scale, 0.4f);
    // An unset piper_noise_w stays empty in the Piper record.
    EXPECT_FALSE(piper.noise_w);
    EXPECT_FALSE(piper.normalize_audio);
}

TEST(EngineOptions, ZipVoice) {
    // Unaligned on purpose: the clip is read bytewise.
    alignas(4) uint8_t storage[16] = {};
    const float samples[2] = {0.5f, -0.25f};
    // Copying the two floats one byte in makes the clip start at an odd address. 10 bytes give two
    // whole floats, and the last two bytes are dropped.
    std::memcpy(storage + 1, samples, sizeof samples);
    WexhollowTTSOptions options;
    options.num_step = 4;
    options.guidance_scale = 2.0f;
    options.clone_sample_rate = 16000;
    options.clone_transcript = "Hello.";
    wexhollow::add_memory_file(options.files, "zipvoice/clone_audio", storage + 1, 10);
    ZipVoiceTTSOptions zip = make_zipvoice_options("en_us", options);
    EXPECT_EQ(zip.clone_pcm, (std::vector<float>{0.5f, -0.25f}));
    // Seed, feat_scale and target_rms come out as 666, 0.1 and 0.1 without the test setting them,
    // while the fields below copy the options.
    EXPECT_EQ(zip.seed, 666);
    EXPECT_EQ(zip.feat_scale, 0.1f);
    EXPECT_EQ(zip.target_rms, 0.1f);
    EXPECT_EQ(zip.num_step, 4);
    EXPECT_EQ(zip.guidance_scale, 2.0f);
    EXPECT_EQ(zip.clone_sample_rate, 16000);
    EXPECT_EQ(zip.clone_transcript, "Hello.");
    EXPECT_TRUE(zip.normalize_audio);  // copied from the options' true

    wexhollow::add_memory_file(options.files, "zipvoice/clone_audio", storage, 3);
    // Three bytes hold no whole float, so the clip is empty. A clip registered only by path also
    // comes out empty.
    EXPECT_TRUE(make_zipvoice_options("en_us", options).clone_pcm.empty());
    wexhollow::add_path_file(options.files, "zipvoice/clone_audio", "clip.pcm");
    EXPECT_TRUE(make_zipvoice_options("en_us", options).clone_pcm.empty());
}

}  // namespace
}  // namespace wexhollow_tts
