/*
 * Tests the Kokoro voice catalog. It covers how a language tag and a voice id resolve to a
 * language letter, a default voice and a G2P dialect, and how voice ids are matched against
 * letters and the sorted built-in table. It also covers when a voice counts as available through
 * the file map or the voices folder, how voices are listed per letter, and how a voice is selected
 * with warnings and fallbacks. The last part is the list of files a language needs. A fixture
 * makes a temporary root holding `kokoro/voices` and points the G2P root at it. Stderr from the
 * calls is captured and cut down to the message text with `messages`.
 */
#include "wexhollow-tts/src/wexhollow-tts/kokoro_catalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/stderr_capture.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;
using wexhollow::test::lines_of;
using wexhollow::test::stderr_of;

// The three results checked for each resolution case: the language letter, its default voice and
// the G2P dialect.
struct Resolved {
    char letter;
    std::string default_voice;
    std::string dialect;
};

// Runs the same two steps the catalog uses. It starts from the American English entry, resolves
// the normalized tag with default G2P options, and only then lets the voice adjust the letter and
// dialect. Because the voice step comes second, a voice prefix can still change the result of the
// tag step.
Resolved resolve(const std::string& tag, const std::string& voice) {
    KokoroLanguage language{'a', "af_heart", "en_us"};
    std::string dialect;
    resolve_kokoro_language(normalize_tts_language(tag), WexhollowG2POptions{}, language, dialect, voice);
    adjust_kokoro_language_for_voice(voice, language, dialect);
    return {language.letter, language.default_voice, dialect};
}

// The message part of each log line ("Thread ...:file:line:function(): message").
std::vector<std::string> messages(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : lines_of(text)) {
        // A line without the "(): " separator is kept whole. For example, "Thread 1:f.cpp:9:g():
        // hi" gives "hi", 4 characters past the separator's start.
        const size_t at = line.find("(): ");
        out.push_back(at == std::string::npos ? line : line.substr(at + 4));
    }
    return out;
}

std::vector<std::string> ids_of(const std::vector<TtsVoiceInfo>& voices) {
    std::vector<std::string> ids;
    for (const TtsVoiceInfo& v : voices) ids.push_back(v.id);
    return ids;
}

// Keeps the order of the built-in table, which the next test checks is sorted.
std::vector<std::string> builtin_of(char letter) {
    std::vector<std::string> ids;
    for (const std::string& id : builtin_kokoro_voices())
        if (voice_matches_language(letter, id)) ids.push_back(id);
    return ids;
}

TEST(KokoroCatalog, LanguageAndVoiceResolution) {
    const struct {
        const char* tag;
        const char* voice;
        char letter;
        const char* default_voice;
        const char* dialect;
    } cases[] = {
        {"EN-gb", "", 'b', "bf_emma", "en_gb"},     {" EN-us ", "", 'a', "af_heart", "en_us"},
        {"en", "bm_george", 'b', "bf_emma", "en_gb"}, {"en_us", "bm_george", 'b', "bf_emma", "en_gb"},
        {"en_gb", "am_adam", 'a', "af_heart", "en_us"}, {"xx", "ff_siwis", 'f', "ff_siwis", "fr"},
        {"xx", "ef_dora", 'e', "ef_dora", "es-MX"},  {"es-AR", "", 'e', "ef_dora", "es-ar"},
        {"jp", "", 'j', "jf_alpha", "ja"},           {"ja_jp", "", 'j', "jf_alpha", "ja"},
        {"zt", "", 'z', "zf_xiaobei", "zh"},         {"hi_in", "", 'h', "hf_alpha", "hi"},
        {"en_us", "ff_siwis", 'a', "af_heart", "en_us"},  // a supported tag keeps its letter
    };
    for (const auto& c : cases) {
        const Resolved r = resolve(c.tag, c.voice);
        EXPECT_EQ(r.letter, c.letter) << c.tag << " " << c.voice;
        EXPECT_EQ(r.default_voice, c.default_voice) << c.tag << " " << c.voice;
        EXPECT_EQ(r.dialect, c.dialect) << c.tag << " " << c.voice;
    }
    // With an unsupported tag and no voice to fall back on, resolution throws, and the message
    // quotes the tag as given.
    try {
        resolve("xx", "");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "WexhollowTTS: unsupported --lang key \"xx\"");
    }
}

TEST(KokoroCatalog, VoicePrefixesAndTheBuiltInTable) {
    // The table holds 54 ids, sorted, of which 20 carry the 'a' prefix and 8 carry the 'b' prefix.
    EXPECT_EQ(builtin_kokoro_voices().size(), 54u);
    EXPECT_TRUE(std::is_sorted(builtin_kokoro_voices().begin(), builtin_kokoro_voices().end()));
    EXPECT_EQ(builtin_of('a').size(), 20u);
    EXPECT_EQ(builtin_of('b').size(), 8u);
    // Only the outcomes shown here are fixed. ff_siwis matches 'f', while fm_x and the bare "af"
    // do not match. A letter with no known prefix, such as 'q', accepts any id.
    EXPECT_TRUE(voice_matches_language('f', "ff_siwis"));
    EXPECT_FALSE(voice_matches_language('f', "fm_x"));
    EXPECT_FALSE(voice_matches_language('a', "af"));
    EXPECT_TRUE(voice_matches_language('q', "anything"));
    // Only ASCII letters are lowered, so the two-byte "É" passes through unchanged.
    EXPECT_EQ(ascii_lower_copy("KoKoro-É"), "kokoro-É");
}

// Each test starts with four voice files in the folder, each holding only the four magic bytes.
// Two are American (af_heart, af_custom), one has an unknown prefix (xx_custom) and one is French
// (ff_siwis).
class KokoroVoiceFolder : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(voices());
        for (const char* name : {"af_heart", "af_custom", "xx_custom", "ff_siwis"}) install(name);
        options.g2p_options.g2p_root = root.path();
    }
    fs::path voices() const { return root.path() / "kokoro" / "voices"; }
    void install(const std::string& id) { wexhollow::test::write_file(voices() / (id + ".kokorovoice"), "KVO1"); }

    wexhollow::test::TempDir root;
    WexhollowTTSOptions options;
};

TEST_F(KokoroVoiceFolder, AvailabilityFollowsTheFileMapBeforeTheFolder) {
    // With an empty file map, the folder alone decides.
    wexhollow::FileInformationMap files;
    EXPECT_TRUE(kokoro_voice_available("af_heart", voices(), &files, root.path()));
    EXPECT_FALSE(kokoro_voice_available("af_bella", voices(), &files, root.path()));
    static const uint8_t byte = 1;
    // A memory entry makes a voice available even though no file exists in the folder.
    wexhollow::add_memory_file(files, "kokoro/voices/af_bella.kokorovoice", &byte, 1);
    EXPECT_TRUE(kokoro_voice_available("af_bella", voices(), &files, root.path()));
    // A path entry overrides the folder. af_heart is on disk, but its entry points at a path that
    // does not exist, so it counts as unavailable.
    wexhollow::add_path_file(files, "kokoro/voices/af_heart.kokorovoice", "elsewhere/af_heart.kokorovoice");
    EXPECT_FALSE(kokoro_voice_available("af_heart", voices(), &files, root.path()));
    // A relative path entry is resolved against the root, and here it names a file that exists.
    wexhollow::add_path_file(files, "kokoro/voices/af_heart.kokorovoice", "kokoro/voices/af_custom.kokorovoice");
    EXPECT_TRUE(kokoro_voice_available("af_heart", voices(), &files, root.path()));  // relative to the root
}

TEST_F(KokoroVoiceFolder, ListingByLetter) {
    // "en" lists every built-in 'a' id plus the installed af_custom, sorted. xx_custom and
    // ff_siwis do not match 'a' and are left out.
    const std::vector<TtsVoiceInfo> english = list_kokoro_voices("en", options);
    std::vector<std::string> expected = builtin_of('a');
    expected.push_back("af_custom");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids_of(english), expected);
    // found is true only for ids with a file in the folder.
    for (const TtsVoiceInfo& v : english) EXPECT_EQ(v.found, v.id == "af_heart" || v.id == "af_custom") << v.id;

    // A British voice switches the "en" listing to the 'b' voices.
    options.voice = "bf_emma";
    EXPECT_EQ(ids_of(list_kokoro_voices("en", options)), builtin_of('b'));

    options.voice.clear();
    static const uint8_t byte = 1;
    wexhollow::add_memory_file(options.files, "kokoro/voices/af_bella.kokorovoice", &byte, 1);
    wexhollow::add_memory_file(options.files, "kokoro/voices/af_mine.kokorovoice", &byte, 1);
    // The entry with an empty id adds nothing. af_bella is already built in, so it only becomes
    // found. The af_heart entry points at a missing file, which makes af_heart not found even
    // though it is on disk.
    wexhollow::add_memory_file(options.files, "kokoro/voices/.kokorovoice", &byte, 1);
    wexhollow::add_path_file(options.files, "kokoro/voices/af_heart.kokorovoice", "missing.kokorovoice");
    const std::vector<TtsVoiceInfo> mapped = list_kokoro_voices("en_us", options);
    EXPECT_EQ(mapped.size(), 22u);  // the 20 built-in ones, af_custom and af_mine
    for (const TtsVoiceInfo& v : mapped) {
        const bool found = v.id == "af_bella" || v.id == "af_mine" || v.id == "af_custom";
        EXPECT_EQ(v.found, found) << v.id;
    }
    // The unknown-prefix file never shows up under any other language.
    for (const char* tag : {"fr", "es", "ja", "zh", "hi", "it", "pt"})
        for (const TtsVoiceInfo& v : list_kokoro_voices(normalize_tts_language(tag), options))
            EXPECT_NE(v.id, "xx_custom") << tag;
}

TEST_F(KokoroVoiceFolder, SelectionWarnsAndFallsBack) {
    std::string chosen;
    const std::string log = stderr_of([&] {
        // A voice from another language is refused. Two lines are logged, and the default voice is
        // chosen.
        chosen = select_voice_id('a', "ff_siwis", "af_heart", voices(), &options.files, options.g2p_options);
    });
    EXPECT_EQ(chosen, "af_heart");
    EXPECT_EQ(messages(log), (std::vector<std::string>{
                                 "Requested Kokoro voice 'ff_siwis' has wrong prefix for language 'a'",
                                 "  Available Kokoro voices for this language: af_heart"}));

    // With both installed voices removed, the listing for 'f' reports "(none)" until ff_siwis is
    // installed again.
    fs::remove(voices() / "af_heart.kokorovoice");
    fs::remove(voices() / "ff_siwis.kokorovoice");
    EXPECT_EQ(messages(stderr_of([&] { log_available_kokoro_voices('f', voices(), nullptr, root.path()); })),
              std::vector<std::string>{"  Available Kokoro voices for this language: (none)"});
    install("ff_siwis");
    EXPECT_EQ(messages(stderr_of([&] { log_available_kokoro_voices('f', voices(), nullptr, root.path()); })),
              std::vector<std::string>{"  Available Kokoro voices for this language: ff_siwis"});

    // af_heart is gone, so an empty request with a missing default falls back to the installed
    // am_adam and logs a warning.
    install("am_adam");
    const std::string fallback = stderr_of([&] {
        chosen = select_voice_id('a', "", "af_heart", voices(), &options.files, options.g2p_options);
    });
    EXPECT_EQ(chosen, "am_adam");
    EXPECT_EQ(messages(fallback),
              std::vector<std::string>{"Default Kokoro voice 'af_heart' not found; using 'am_adam' instead"});
    // When no 'a' voice is installed at all, the default is returned unchanged. The missing file
    // is left for the load step to report.
    fs::remove(voices() / "am_adam.kokorovoice");
    EXPECT_EQ(select_voice_id('a', "", "af_heart", voices(), &options.files, options.g2p_options), "af_heart");
    // A requested voice with the right prefix is returned even though it is not installed. Its
    // stderr is captured but not checked.
    stderr_of([&] {
        EXPECT_EQ(select_voice_id('a', "af_sky", "af_heart", voices(), &options.files, options.g2p_options),
                  "af_sky");
    });
}

TEST_F(KokoroVoiceFolder, DependencyFiles) {
    // Four stage model files, then the config, then the voice file of the selected voice.
    options.voice = "am_adam";
    const std::vector<std::string> english = kokoro_dependency_files("en_us", options);
    EXPECT_EQ(english, (std::vector<std::string>{"kokoro/prosody.model.ort", "kokoro/prosody.weights.ort",
                                                 "kokoro/decoder.model.ort", "kokoro/decoder.weights.ort",
                                                 "kokoro/config.json", "kokoro/voices/am_adam.kokorovoice"}));
    // For French, the British voice is refused with a warning, and ff_siwis becomes the last file.
    options.voice = "bf_emma";
    std::vector<std::string> french;
    const std::string log = stderr_of([&] { french = kokoro_dependency_files("fr", options); });
    EXPECT_EQ(french.back(), "kokoro/voices/ff_siwis.kokorovoice");
    EXPECT_EQ(messages(log), (std::vector<std::string>{
                                 "Requested Kokoro voice 'bf_emma' has wrong prefix for language 'f'",
                                 "  Available Kokoro voices for this language: ff_siwis"}));
    options.voice.clear();
    // An unsupported tag throws without a voice. With ef_dora, it resolves through that voice.
    EXPECT_THROW(kokoro_dependency_files("xx", options), std::runtime_error);
    options.voice = "ef_dora";
    EXPECT_EQ(kokoro_dependency_files("xx", options).back(), "kokoro/voices/ef_dora.kokorovoice");
}

}  // namespace
}  // namespace wexhollow_tts
