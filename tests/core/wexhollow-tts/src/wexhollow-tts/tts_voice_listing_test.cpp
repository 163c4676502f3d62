/*
 * Checks the voice-listing functions: the asset keys that each engine needs for a language and the
 * options, the voices listed together with whether their files exist under a temporary root, and
 * the table of built-in voice prompts. The fixture points g2p_root at a fresh temporary folder, so
 * presence depends only on the files that put() writes there or that the options register.
 */
#include "wexhollow-tts/src/wexhollow-tts/tts_voice_listing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;

// The five ZipVoice keys. Their order is what tts_dependency_files returns, and ZipVoicePresence
// puts every key but the last.
const std::vector<std::string> kZipVoiceFiles{"zipvoice/text_encoder.ort", "zipvoice/fm_decoder.ort",
                                              "zipvoice/vocoder.ort", "zipvoice/tokens.txt", "zipvoice/model.json"};

class TtsListing : public ::testing::Test {
protected:
    // A fresh root for each test keeps files from leaking between tests.
    void SetUp() override { options.g2p_options.g2p_root = root.path(); }
    // Parent folders are created first, then a one-byte file is written at the key's path.
    void put(const std::string& key) {
        fs::create_directories((root.path() / key).parent_path());
        wexhollow::test::write_file(root.path() / key, "x");
    }
    wexhollow::test::TempDir root;
    WexhollowTTSOptions options;
};

TEST_F(TtsListing, DependencyFilesPerEngine) {
    // A voice of "kavrel_X" adds the file for voice X as a tenth key, while plain "kavrel" gives
    // 9.
    options.voice = "kavrel_X";
    std::vector<std::string> kavrel = tts_dependency_files("en_us", options);
    ASSERT_EQ(kavrel.size(), 10u);
    EXPECT_EQ(kavrel.front(), "kavrel/embed_prompt.ort");
    EXPECT_EQ(kavrel[8], "kavrel/voices.json");
    EXPECT_EQ(kavrel.back(), "kavrel/voices/X.safetensors");
    options.voice = "kavrel";
    EXPECT_EQ(tts_dependency_files("en_us", options).size(), 9u);

    options.voice.clear();
    // Spaces and capitals around the name still select ZipVoice, and the list is the same for
    // every language tried.
    options.vocoder_engine = " ZipVoice ";
    for (const char* language : {"en_us", "de", "xx"}) EXPECT_EQ(tts_dependency_files(language, options), kZipVoiceFiles);

    options.vocoder_engine = "piper";
    // An entry for piper/onnx in options.files makes the list that key plus its ".json". Once it
    // is erased, "de" falls back to the thorsten files below.
    wexhollow::add_path_file(options.files, "piper/onnx", "anything.onnx");
    EXPECT_EQ(tts_dependency_files("de", options), (std::vector<std::string>{"piper/onnx", "piper/onnx.json"}));
    options.files.erase("piper/onnx");
    const std::vector<std::string> thorsten = {"de/piper-voices/de_DE-thorsten-medium.upstream.model.ort",
                                               "de/piper-voices/de_DE-thorsten-medium.upstream.weights.ort",
                                               "de/piper-voices/de_DE-thorsten-medium.generator.model.ort",
                                               "de/piper-voices/de_DE-thorsten-medium.generator.weights.ort",
                                               "de/piper-voices/de_DE-thorsten-medium.onnx.json"};
    EXPECT_EQ(tts_dependency_files("de", options), thorsten);

    options.vocoder_engine = "auto";
    // Under "auto", "EN-us" gets the Kokoro list ending in the default voice file, and "de" gets
    // the same Piper list as above.
    EXPECT_EQ(tts_dependency_files("EN-us", options).back(), "kokoro/voices/af_heart.kokorovoice");
    EXPECT_EQ(tts_dependency_files("de", options), thorsten);

    // This engine needs no files and lists no voices.
    options.vocoder_engine = "espeak";
    EXPECT_TRUE(tts_dependency_files("en_us", options).empty());
    EXPECT_TRUE(list_tts_voices("en_us", options).empty());
}

TEST_F(TtsListing, VoicesUnderAuto) {
    put("kokoro/voices/af_heart.kokorovoice");
    options.voice = "bf_emma";  // cleared under "auto"
    const std::vector<TtsVoiceInfo> voices = list_tts_voices("en_us", options);
    ASSERT_EQ(voices.size(), 20u + 27u + 15u);
    EXPECT_TRUE(std::is_sorted(voices.begin(), voices.end(),
                               [](const TtsVoiceInfo& a, const TtsVoiceInfo& b) { return a.id < b.id; }));
    // Sorted by id, kokoro_ rows come first and zipvoice_ rows last. Only the voice whose file was
    // put is marked as found.
    EXPECT_EQ(voices.front().id, "kokoro_af_alloy");
    EXPECT_EQ(voices.back().id, "zipvoice_south_african_male");
    for (const TtsVoiceInfo& v : voices) EXPECT_EQ(v.found, v.id == "kokoro_af_heart") << v.id;

    const std::vector<TtsVoiceInfo> british = list_tts_voices("en-GB", options);
    EXPECT_EQ(british.front().id, "kokoro_bf_alice");
    EXPECT_EQ(british.size(), 8u + 11u + 15u);
    const std::vector<TtsVoiceInfo> german = list_tts_voices("de", options);
    ASSERT_EQ(german.size(), 10u);
    EXPECT_EQ(german.front().id, "piper_de_DE-eva_k-x_low");
    // Each language gets its own count: 34 rows for en-GB, 10 for de and 5 for es-MX.
    EXPECT_EQ(list_tts_voices("es-MX", options).size(), 3u + 2u);

    options.vocoder_engine = "kokoro";
    EXPECT_EQ(list_tts_voices("en_us", options).size(), 8u);  // the voice keeps the British row
}

TEST_F(TtsListing, ZipVoicePresence) {
    options.vocoder_engine = "zipvoice";
    for (size_t i = 0; i + 1 < kZipVoiceFiles.size(); ++i) put(kZipVoiceFiles[i]);
    std::vector<TtsVoiceInfo> voices = list_tts_voices("de", options);
    ASSERT_EQ(voices.size(), 15u);
    EXPECT_EQ(voices.front().id, "zipvoice_american_female");
    for (const TtsVoiceInfo& v : voices) EXPECT_TRUE(v.found) << v.id;  // without model.json
    // With tokens.txt gone, none of the voices counts as found.
    fs::remove(root.path() / "zipvoice/tokens.txt");
    for (const TtsVoiceInfo& v : list_tts_voices("de", options)) EXPECT_FALSE(v.found) << v.id;
    // A buffer of size 0 is not the asset; the key's file is tested instead.
    static const uint8_t byte = 1;
    wexhollow::add_memory_file(options.files, "zipvoice/tokens.txt", &byte, 0);
    EXPECT_FALSE(has_tts_asset(options, "zipvoice/tokens.txt"));
    put("zipvoice/tokens.txt");
    EXPECT_TRUE(has_tts_asset(options, "zipvoice/tokens.txt"));
    // A one-byte buffer is registered while the file is still on disk, and the asset remains
    // present.
    wexhollow::add_memory_file(options.files, "zipvoice/tokens.txt", &byte, 1, "nowhere");
    EXPECT_TRUE(has_tts_asset(options, "zipvoice/tokens.txt"));
}

TEST(BuiltinVoicePrompts, FifteenFourSecondClips) {
    uint64_t count = 0;
    // Called again without a count, the function returns the same table pointer.
    const BuiltinVoicePrompt* rows = builtin_voice_prompts(&count);
    ASSERT_EQ(count, 15u);
    EXPECT_EQ(builtin_voice_prompts(), rows);
    EXPECT_STREQ(rows[0].id, "american_female");
    EXPECT_STREQ(rows[12].transcript, "We also need a small plastic snake and a");
    EXPECT_STREQ(rows[14].id, "south_african_male");
    for (uint64_t i = 0; i < count; ++i) {
        // 96000 samples at 24000 Hz make four seconds.
        EXPECT_EQ(rows[i].sample_count, 96000u);
        EXPECT_EQ(rows[i].sample_rate, 24000u);
        int peak = 0;
        // int{} widens each sample before std::abs, so the most negative 16-bit value does not
        // overflow.
        for (uint32_t s = 0; s < rows[i].sample_count; ++s) peak = std::max(peak, std::abs(int{rows[i].samples[s]}));
        EXPECT_GT(peak, 3000) << rows[i].id;  // speech, not silence
    }
}

}  // namespace
}  // namespace wexhollow_tts
