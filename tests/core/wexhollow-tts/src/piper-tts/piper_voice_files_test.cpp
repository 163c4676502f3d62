// Language tags, voice files and layouts in a folder, the catalogue and its
// peaks, the voice listing and download names.
#include "wexhollow-tts/src/piper-tts/piper_voice_files.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/wexhollow-tts/src/piper-tts/piper_test_voices.hpp"
#include "support/error_text.hpp"
#include "wexhollow-tts/src/wexhollow-tts/tts_voice_listing.hpp"

namespace wexhollow_tts {
namespace {

using namespace piper_test;
using wexhollow::test::error_of;

TEST(PiperLanguage, ResolvesTagsToDialectFolderAndDefaultVoice) {
    // The tags are trimmed, case-insensitive and accept "_" or "-". es-419 and es-CO keep their
    // own dialect but share the es_mx folder and voice, and "zt" resolves to zh.
    const struct {
        const char* tag;
        const char* dialect;
        const char* folder;
        const char* voice;
    } cases[] = {
        {" EN-us ", "en_us", "en_us", "en_US-lessac-medium.onnx"},
        {"en", "en_us", "en_us", "en_US-lessac-medium.onnx"},
        {"de_DE", "de-DE", "de", "de_DE-thorsten-medium.onnx"},
        {"es_ES", "es-es", "es_es", "es_ES-davefx-medium.onnx"},
        {"es-ES-distincion", "es-es-distincion", "es_es", "es_ES-davefx-medium.onnx"},
        {"es-AR", "es-ar", "es_ar", "es_AR-daniela-high.onnx"},
        {"es_ar", "es-ar", "es_ar", "es_AR-daniela-high.onnx"},
        {"es-419", "es-419", "es_mx", "es_MX-ald-medium.onnx"},
        {"es-CO", "es-co", "es_mx", "es_MX-ald-medium.onnx"},
        {"korean", "ko", "ko", "ko_KR-melotts-medium.onnx"},
        {"zt", "zh", "zh_hans", "zh_CN-huayan-medium.onnx"},
    };
    for (const auto& c : cases) {
        const PiperLanguage l = resolve_piper_language(c.tag, {});
        EXPECT_EQ(l.g2p_dialect, c.dialect) << c.tag;
        EXPECT_EQ(l.voice_folder_key, c.folder) << c.tag;
        EXPECT_EQ(l.default_voice, c.voice) << c.tag;
    }
    const std::string japanese =
        "PiperTTS: Japanese is not available as a Piper ONNX bundle here; use WexhollowTTS (Kokoro).";
    // Both the bare and the regional Japanese tags raise the Kokoro error, while an unknown tag is
    // quoted back in its error.
    EXPECT_EQ(error_of([] { resolve_piper_language("JA", {}); }), japanese);
    EXPECT_EQ(error_of([] { resolve_piper_language("ja-JP", {}); }), japanese);
    EXPECT_EQ(error_of([] { resolve_piper_language("xx", {}); }), "PiperTTS: unsupported --lang key \"xx\"");
    // The full tag lowercased with "_" is kept for de, but es-419 gives way to its es_mx folder
    // key.
    EXPECT_EQ(piper_ipa_language(" DE-de", "de"), "de_de");
    EXPECT_EQ(piper_ipa_language("es-419", "es_mx"), "es_mx");
}

TEST(PiperVoiceFiles, StemsAndDownloadNames) {
    // Each of the stage, model, weights and .onnx suffixes is stripped, and so is surrounding
    // whitespace.
    for (const char* name : {"en_US-amy-low.upstream.model.ort", "en_US-amy-low.onnx", " en_US-amy-low ",
                             "en_US-amy-low.upstream", "en_US-amy-low.generator.weights.ort"})
        EXPECT_EQ(piper_voice_stem(name), "en_US-amy-low") << name;
    EXPECT_EQ(piper_voice_stem(".onnx"), ".onnx");  // a name no longer than the suffix stays
    // The two stems get different candidate lists: two single-file stage names for one, and four
    // model and weights names for the other.
    EXPECT_EQ(piper_model_candidates("en_US-saikat"),
              (std::vector<std::string>{"en_US-saikat.upstream.ort", "en_US-saikat.generator.ort"}));
    EXPECT_EQ(piper_model_candidates("en_US-amy-low"),
              (std::vector<std::string>{"en_US-amy-low.upstream.model.ort", "en_US-amy-low.upstream.weights.ort",
                                        "en_US-amy-low.generator.model.ort",
                                        "en_US-amy-low.generator.weights.ort"}));
}

TEST(PiperVoiceFiles, LayoutsPresentInAFolder) {
    VoiceFolder f;
    // Empty files are enough here, since these checks look only at file names.
    f.touch("mixed.upstream.ort").touch("mixed.generator.model.ort").touch("mixed.generator.weights.ort");
    f.touch("half.model.ort");  // no weights: no voice
    f.touch("single.model.ort").touch("single.ort");
    f.touch("paired.model.ort").touch("paired.weights.ort");
    f.touch("one_stage.upstream.ort");
    f.touch("notes.txt").touch("en_US-x.onnx.json").touch("en_US-x.onnx");
    EXPECT_TRUE(has_piper_split_pair(f.path(), "mixed"));
    EXPECT_TRUE(has_piper_voice(f.path(), "mixed"));
    EXPECT_FALSE(has_piper_voice(f.path(), "half"));
    // With both single.ort and single.model.ort present, the plain .ort file is chosen.
    EXPECT_EQ(find_piper_model_file(f.path(), "single"), f.path() / "single.ort");
    EXPECT_EQ(find_piper_model_file(f.path(), "paired"), f.path() / "paired.model.ort");
    EXPECT_FALSE(has_piper_voice(f.path(), "one_stage"));
    // A config and an .onnx file without any .ort model do not make a voice.
    EXPECT_FALSE(has_piper_voice(f.path(), "en_US-x"));
    // The scan returns only the stems that form voices, sorted; a missing folder gives an empty
    // list rather than an error.
    EXPECT_EQ(scan_piper_voices(f.path()), (std::vector<std::string>{"mixed", "paired", "single"}));
    EXPECT_TRUE(scan_piper_voices(f.path() / "missing").empty());
}

TEST(PiperCatalogue, KeysIdsAndPeaks) {
    size_t ids = 0;
    std::set<std::string> all;
    for (const auto& [key, voices] : piper_voice_names()) {
        ids += voices.size();
        all.insert(voices.begin(), voices.end());
    }
    EXPECT_EQ(piper_voice_names().size(), 19u);
    EXPECT_EQ(ids, 98u);
    // The set's size equals the total count, so no voice id appears under two keys.
    EXPECT_EQ(all.size(), 98u);
    EXPECT_EQ(piper_catalogue_voices("en_us").size(), 27u);
    EXPECT_TRUE(piper_catalogue_voices("xx").empty());

    size_t count = 0;
    const PiperVoicePeak* rows = piper_voice_peaks(count);
    ASSERT_EQ(count, 92u);
    // The strictly increasing strcmp order also proves that no stem appears twice in the peak
    // table.
    for (size_t i = 1; i < count; ++i) EXPECT_LT(std::strcmp(rows[i - 1].stem, rows[i].stem), 0) << rows[i].stem;
    for (size_t i = 0; i < count; ++i) {
        EXPECT_FLOAT_EQ(piper_voice_gain(rows[i].stem), 0.95f / rows[i].peak) << rows[i].stem;
        EXPECT_TRUE(all.count(rows[i].stem)) << rows[i].stem;  // every peak belongs to a catalogue voice
    }
    EXPECT_FLOAT_EQ(piper_voice_gain("en_US-lessac-medium"), 0.95f / 0.6771f);
    EXPECT_FLOAT_EQ(piper_voice_gain("en_US-nobody-medium"), 0.95f / 0.5316f);
    // A stem absent from the table, even a prefix of a listed one, gets the fallback peak 0.5316.
    EXPECT_FLOAT_EQ(piper_voice_gain("en_US-lessac"), 0.95f / 0.5316f);  // a prefix is not the voice
}

TEST(PiperListing, CatalogueVoicesFoundOrMissing) {
    VoiceFolder f;
    PiperTTSOptions o;
    o.language = "en_us";
    o.voices_dir = f.path();
    // The listing for en_us gives all 27 catalogue voices, sorted by id, and marks each one as not
    // found in the empty folder.
    std::vector<TtsVoiceInfo> list = list_piper_voices(o);
    ASSERT_EQ(list.size(), 27u);
    EXPECT_TRUE(std::none_of(list.begin(), list.end(), [](const TtsVoiceInfo& v) { return v.found; }));
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                               [](const TtsVoiceInfo& a, const TtsVoiceInfo& b) { return a.id < b.id; }));
    f.touch("en_US-amy-low.ort").touch("zz_ZZ-own-voice.ort");
    list = list_piper_voices(o);
    // A voice that is found on disk but is not in the catalogue is added, so there are 28 entries,
    // and it sorts last.
    ASSERT_EQ(list.size(), 28u);
    EXPECT_TRUE(list.front().found);  // en_US-amy-low
    EXPECT_EQ(list.back().id, "zz_ZZ-own-voice");
    EXPECT_TRUE(list.back().found);
    o.language = "ja_JP";
    // For Japanese the listing is simply empty; it does not raise the Kokoro error.
    EXPECT_TRUE(list_piper_voices(o).empty());
}

TEST(PiperListing, DownloadFilesOfAVoice) {
    std::vector<std::string> files;
    std::string config;
    // An empty voice selects the language's default. Its four split files and its config are named
    // under en_us/piper-voices.
    ASSERT_TRUE(resolve_piper_voice_files("en", {}, files, config, ""));
    EXPECT_EQ(files, (std::vector<std::string>{"en_us/piper-voices/en_US-lessac-medium.upstream.model.ort",
                                               "en_us/piper-voices/en_US-lessac-medium.upstream.weights.ort",
                                               "en_us/piper-voices/en_US-lessac-medium.generator.model.ort",
                                               "en_us/piper-voices/en_US-lessac-medium.generator.weights.ort"}));
    EXPECT_EQ(config, "en_us/piper-voices/en_US-lessac-medium.onnx.json");
    // The requested name is trimmed and its .onnx suffix stripped before the file names are built.
    ASSERT_TRUE(resolve_piper_voice_files("en", {}, files, config, " en_US-amy-low.onnx "));
    EXPECT_EQ(files.front(), "en_us/piper-voices/en_US-amy-low.upstream.model.ort");
    EXPECT_EQ(files.size(), 4u);
    EXPECT_EQ(config, "en_us/piper-voices/en_US-amy-low.onnx.json");
    // An unavailable or unknown language returns false instead of throwing.
    EXPECT_FALSE(resolve_piper_voice_files("ja", {}, files, config, ""));
    EXPECT_FALSE(resolve_piper_voice_files("xx", {}, files, config, ""));
}

}  // namespace
}  // namespace wexhollow_tts
