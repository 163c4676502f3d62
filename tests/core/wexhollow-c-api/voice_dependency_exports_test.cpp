// The voice and converter dependency exports and their helpers: language
// lists, base languages, the converter keys, the synthesizer's manifest with
// the clone recogniser's model, and the voice list.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "catalog/download_manifest.hpp"
#include "core/wexhollow-c-api/export_documents.hpp"
#include "wexhollow-c-api/api_frame.hpp"
#include "wexhollow-c-api/voice_dependencies.hpp"
#include "wexhollow-tts/src/g2p/g2p_assets.hpp"
#include "wexhollow-tts/src/wexhollow-tts/tts_voice_listing.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {
namespace {

using test::Document;
using test::document_of;
using ::testing::HasSubstr;
using Json = nlohmann::json;
using Names = std::vector<std::string>;

const std::string kModels = std::string("https://") + WEXHOLLOW_DOWNLOAD_HOST + "/model";

// Each test except LanguageLists runs with this fixture, so call logging is always off once it
// ends.
class VoiceDependencyExports : public ::testing::Test {
protected:
    // Turning logging on through the log_api_calls option lasts past the call, which is why
    // CallLogShowsTheCallAndEveryOption has to turn it off itself. Resetting it here keeps a test
    // that stops early from leaking call lines into the err text of later tests.
    void TearDown() override { set_call_logging(false); }
};

// The caller's options vector becomes the C pair of data() and size(). An empty vector passes a
// count of 0, so the data pointer is never read.
Document g2p(const char* languages, std::vector<option_t> options = {}) {
    return document_of([&](char** out) {
        return wexhollow_get_g2p_dependencies(languages, options.data(), options.size(), out);
    });
}

Document tts(const char* languages, std::vector<option_t> options = {}) {
    return document_of([&](char** out) {
        return wexhollow_get_tts_dependencies(languages, options.data(), options.size(), out);
    });
}

Document voices(const char* languages, std::vector<option_t> options = {}) {
    return document_of([&](char** out) {
        return wexhollow_get_tts_voices(languages, options.data(), options.size(), out);
    });
}

// Dereferences the dialect lookup without a check, so every test that uses it assumes en-us has
// converter assets.
Names english_keys() { return *wexhollow_tts::g2p_assets_for_dialect(std::string("en-us")); }

// Joins names with commas and adds no trailing comma, so {"a","b"} gives "a,b" and an empty list
// gives "". This is the shape the converter export prints its keys in.
std::string joined(const Names& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ",") + name;
    return text;
}

// split_language_list trims spaces and drops empty entries. It keeps case and duplicates, and
// null, "" and "," all give an empty list.
TEST(LanguageLists, SplitAndBase) {
    EXPECT_EQ(split_language_list(" en-us , ,DE-de,"), (Names{"en-us", "DE-de"}));
    EXPECT_EQ(split_language_list("en,en"), (Names{"en", "en"}));
    EXPECT_TRUE(split_language_list(",").empty());
    EXPECT_TRUE(split_language_list(nullptr).empty());
    EXPECT_TRUE(split_language_list("").empty());

    // base_language trims and lowercases, then cuts at the first '-' or '_' only when something is
    // left before it. So " en_GB " gives "en" and "x-_y" gives "x", while "-en" and "_x" stay
    // whole.
    const std::pair<const char*, const char*> bases[] = {
        {" en_GB ", "en"}, {"ar-msa", "ar"}, {"zh-hans", "zh"}, {"PT_br", "pt"}, {"EN", "en"},
        {"-en", "-en"},    {"_x", "_x"},     {"", ""},          {"x-_y", "x"},
    };
    for (const auto& [tag, base] : bases) EXPECT_EQ(base_language(tag), base) << "'" << tag << "'";

    // append_unique keeps the target's order and adds each new name once. The duplicate "c" and
    // the already present "a" and "b" are skipped, which leaves {"b","a","c","d"}.
    Names target{"b", "a"};
    append_unique(target, {"a", "c", "c", "b", "d"});
    EXPECT_EQ(target, (Names{"b", "a", "c", "d"}));
}

TEST_F(VoiceDependencyExports, ConverterKeysByLanguage) {
    // Naming a language twice still lists its keys only once.
    const Document twice = g2p("en-us, en-us");
    ASSERT_EQ(twice.code, 0) << twice.err;
    EXPECT_EQ(twice.text, joined(english_keys()));

    // A null list means every language: the keys come back sorted and with no repeats. "," splits
    // to nothing, so it gives the same text.
    const Document every = g2p(nullptr);
    ASSERT_EQ(every.code, 0);
    const Names all = split(every.text, ",");
    EXPECT_EQ(all, wexhollow_tts::all_g2p_asset_keys());
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    EXPECT_EQ(g2p(",").text, every.text);

    // One unknown tag fails the whole call with -3 and hands nothing out, even though en-us alone
    // would succeed.
    const Document unknown = g2p("en-us,xx-yy");
    EXPECT_EQ(unknown.code, -3);
    EXPECT_FALSE(unknown.handed_out);
    EXPECT_THAT(unknown.err, HasSubstr("wexhollow_get_g2p_dependencies: unsupported language \"xx-yy\"\n"));
}

TEST_F(VoiceDependencyExports, ConverterKeysFromFileOptions) {
    const std::string english = joined(english_keys());
    // A file option adds its name, lower-cased, as a key after the language keys, and only when
    // its value is not blank after trimming. Names match without regard to case, a repeated option
    // adds its key once, and options that name no file add nothing.
    const struct {
        std::vector<option_t> options;
        std::string keys;
    } cases[] = {
        {{{"OOV_ONNX_CONFIG", "  /tmp/a config.json  "}}, english + ",oov_onnx_config"},
        {{{"oov_onnx_config", " \t"}}, english},
        {{{"portuguese_dict_path", "/a"}, {"portuguese_dict_path", "/b"}}, english + ",portuguese_dict_path"},
        {{{"speed", "1.2"}}, english},
        {{{"tts_root", "/nowhere"}}, english},
        // A synthesizer's names serve both kinds of call.
        {{{"piper_model", "x.ort"},
          {"zipvoice_num_step", "8"},
          {"clone_transcript", "hi"},
          {"kavrel_seed", "3"},
          {"num_step", "4"},
          {"seed", "7"},
          {"temperature", "0.5"},
          {"Clip-Duration-Seconds", "3"},
          {"voice", "zipvoice"},
          {"lang", "de"}},
         english},
    };
    for (const auto& c : cases) {
        // The first option's name marks which case failed.
        SCOPED_TRACE(c.options[0].name);
        const Document doc = g2p("en-us", c.options);
        EXPECT_EQ(doc.code, 0) << doc.err;
        EXPECT_EQ(doc.text, c.keys);
    }

    // The hyphenated spelling does not match the underscore name, so it is refused like any
    // unknown name, with -1.
    for (const char* name : {"oov-onnx-config", "colour"}) {
        const Document doc = g2p("en-us", {{name, "x"}});
        EXPECT_EQ(doc.code, -1) << name;
        EXPECT_FALSE(doc.handed_out);
        EXPECT_THAT(doc.err, HasSubstr(std::string("wexhollow_get_g2p_dependencies failed: Unknown G2P option: '") +
                                       name + "'"));
    }
    // The converters read this one too, and refuse what it cannot be.
    EXPECT_EQ(g2p("en-us", {{"log_profiling", "maybe"}}).code, -1);
}

TEST_F(VoiceDependencyExports, SynthesizerManifestForOneLanguage) {
    // One language without a clone engine gives a single unlabelled group. Each file's url is the
    // base url plus its name, with a null size and empty checksum fields.
    const Document doc = tts("en-us");
    ASSERT_EQ(doc.code, 0) << doc.err;
    const Json groups = Json::parse(doc.text).at("groups");
    ASSERT_EQ(groups.size(), 1u);
    const Json& group = groups[0];
    EXPECT_EQ(group.at("base_url"), tts_base_url());
    EXPECT_FALSE(group.contains("role"));
    Names names;
    for (const auto& file : group.at("files")) {
        names.push_back(file.at("name"));
        EXPECT_EQ(file.at("url"), tts_base_url() + names.back());
        EXPECT_TRUE(file.at("size").is_null());
        EXPECT_EQ(file.at("checksum"), "");
        EXPECT_EQ(file.at("checksum_type"), "");
    }
    // The expected order is the converter keys first, then the synthesizer's own files for the
    // tag.
    Names expected = english_keys();
    const Names engine = wexhollow_tts::tts_dependency_files("en-us");
    expected.insert(expected.end(), engine.begin(), engine.end());
    EXPECT_EQ(names, expected);
    EXPECT_THAT(engine, ::testing::Contains("kokoro/config.json"));
    EXPECT_THAT(engine, ::testing::Contains("kokoro/voices/af_heart.kokorovoice"));
}

TEST_F(VoiceDependencyExports, ZipVoiceBringsTheCloneRecogniserOncePerBaseLanguage) {
    // ZipVoice is chosen either by vocoder_engine or by a voice id that starts with "zipvoice".
    // The "Voice" spelling shows option names match without regard to case.
    for (const option_t engine : {option_t{"vocoder_engine", "zipvoice"}, option_t{"Voice", "zipvoice_irish_male"}}) {
        SCOPED_TRACE(engine.name);
        // en-us and en-gb share the base language "en", so they add a single clone group.
        const Document doc = tts("en-us, en-gb", {engine});
        ASSERT_EQ(doc.code, 0) << doc.err;
        const Json groups = Json::parse(doc.text).at("groups");
        ASSERT_EQ(groups.size(), 2u);
        const Json& clone = groups[1];
        EXPECT_EQ(clone.at("role"), "clone_asr");
        EXPECT_EQ(clone.at("base_url"), kModels + "/medium-streaming-en/quantized_26_11_02");
        ASSERT_EQ(clone.at("files").size(), 9u);
        for (const auto& file : clone.at("files")) {
            const std::string name = file.at("name");
            // rfind(prefix, 0) == 0 is a starts-with test.
            EXPECT_EQ(name.rfind("clone_asr/", 0), 0u) << name;
            // The address and values stay those of the model file.
            EXPECT_EQ(file.at("url"), kModels + "/medium-streaming-en/quantized_26_11_02/" + name.substr(10));
        }
        EXPECT_EQ(clone.at("files").back().at("name"), "clone_asr/decoder_kv_with_attention.ort");
        EXPECT_EQ(clone.at("files").back().at("size"), 146971752);
    }
    // French gets no clone group, so the only group left is the synthesizer's.
    const Document french = tts("fr-fr", {{"vocoder_engine", "zipvoice"}});
    ASSERT_EQ(french.code, 0) << french.err;
    EXPECT_EQ(Json::parse(french.text).at("groups").size(), 1u);

    // An empty list means every language. It adds one clone group per base language that has a
    // recogniser, ordered by base code from ar to zh, and "engine" with "ZipVoice" chooses the
    // engine as well.
    const Document every = tts("", {{"engine", "ZipVoice"}});
    ASSERT_EQ(every.code, 0) << every.err;
    const Json groups = Json::parse(every.text).at("groups");
    Names bases;
    // Starts at 1 to skip the synthesizer group, which always comes first.
    for (size_t i = 1; i < groups.size(); ++i) bases.push_back(groups[i].at("base_url"));
    const Names expected = {"/tiny-streaming-ar/quantized_26_08_24", "/small-streaming-de/quantized_26_08_24",
                            "/medium-streaming-en/quantized_26_11_02", "/small-streaming-es/quantized_26_08_24",
                            "/small-streaming-ja/quantized_26_08_23", "/tiny-ko/quantized/tiny-ko",
                            "/base-uk/quantized/base-uk",              "/tiny-streaming-vi/quantized_26_08_24",
                            "/tiny-streaming-zh/quantized_26_08_24"};
    ASSERT_EQ(bases.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(bases[i], kModels + expected[i]);
}

TEST_F(VoiceDependencyExports, EveryLanguageListsEveryKeyOnce) {
    // Across every language the single group still names each file once. The converter keys lead
    // in the same order as all_g2p_asset_keys, and the engines' files follow.
    const Document doc = tts(nullptr);
    ASSERT_EQ(doc.code, 0) << doc.err;
    const Json groups = Json::parse(doc.text).at("groups");
    ASSERT_EQ(groups.size(), 1u);
    Names names;
    for (const auto& file : groups[0].at("files")) names.push_back(file.at("name"));
    const Names keys = wexhollow_tts::all_g2p_asset_keys();
    ASSERT_GE(names.size(), keys.size());
    // The cast to long turns the key count into an iterator offset.
    EXPECT_EQ(Names(names.begin(), names.begin() + static_cast<long>(keys.size())), keys);
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size());
    EXPECT_TRUE(unique.count("kokoro/voices/af_heart.kokorovoice"));
}

TEST_F(VoiceDependencyExports, SynthesizerManifestRefusals) {
    const struct {
        const char* languages;
        std::vector<option_t> options;
        int32_t code;
        std::string line;
    } cases[] = {
        {"en-us", {{"vocoder_engine", "foo"}}, -3,
         "wexhollow_get_tts_dependencies: no TTS layout for \"en-us\" (voice prefix / paths?)"},
        {"en-us,xx-yy", {}, -3, "wexhollow_get_tts_dependencies: unsupported language \"xx-yy\""},
        {"en-us", {{"speed", "fast"}}, -1, "wexhollow_get_tts_dependencies failed: Invalid float string: 'fast'"},
        {"en-us", {{"log_api_calls", "sometimes"}}, -1,
         "wexhollow_get_tts_dependencies failed: Invalid boolean string: 'sometimes'"},
        {"en-us", {{"colour", "red"}}, -1, "wexhollow_get_tts_dependencies failed: Unknown G2P option: 'colour'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Document doc = tts(c.languages, c.options);
        EXPECT_EQ(doc.code, c.code);
        EXPECT_FALSE(doc.handed_out);
        EXPECT_THAT(doc.err, HasSubstr(c.line));
    }
}

TEST_F(VoiceDependencyExports, CallLogShowsTheCallAndEveryOption) {
    // With log_api_calls set, the call prints its arguments, with null languages as "(null)" and
    // the options pointer in hex, then one indexed line per option, the logging option included.
    const Document doc = tts(nullptr, {{"log_api_calls", "true"}, {"speed", "1.5"}});
    ASSERT_EQ(doc.code, 0);
    EXPECT_THAT(doc.err, HasSubstr("wexhollow_get_tts_dependencies(languages=(null), options=0x"));
    EXPECT_THAT(doc.err, HasSubstr("  option[0] = log_api_calls=true\n"));
    EXPECT_THAT(doc.err, HasSubstr("  option[1] = speed=1.5\n"));
    // Without this, the option's earlier effect would still log the quiet call below.
    set_call_logging(false);
    const Document quiet = tts("en-us", {{"speed", "1.5"}});
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
}

TEST_F(VoiceDependencyExports, VoiceLists) {
    // The voice export writes one key for each requested tag, repeats included. A parser keeps
    // only one of two equal keys, so the test compares the raw text instead.
    const Document twice = voices("en-us, en-us");
    ASSERT_EQ(twice.code, 0) << twice.err;
    // Repeated keys: read the text, not a JSON object.
    const std::string list = Json(Json::parse(twice.text).at("en-us")).dump();
    EXPECT_EQ(twice.text, "{\"en-us\":" + list + ",\"en-us\":" + list + "}");
    EXPECT_NE(list, "[]");

    // A null list covers each supported tag that has synthesizer files, in the order of
    // supported_g2p_language_tags.
    const Document every = voices(nullptr);
    ASSERT_EQ(every.code, 0) << every.err;
    // Tags the engine has no files for are left out; the rest in tag order.
    Names served;
    for (const std::string& tag : wexhollow_tts::supported_g2p_language_tags())
        if (!wexhollow_tts::tts_dependency_files(tag).empty()) served.push_back(tag);
    ASSERT_FALSE(served.empty());
    EXPECT_EQ(Json::parse(every.text).size(), served.size());
    size_t at = 0;
    for (const std::string& tag : served) {
        const size_t found = every.text.find("\"" + tag + "\":[", at);
        ASSERT_NE(found, std::string::npos) << tag;
        // The next search starts after this key, so the keys must appear in the same order as
        // served.
        at = found + 1;
    }

    // Under a root with no files, every ZipVoice voice is listed with the state "missing" rather
    // than left out.
    const Document zip = voices("en-us", {{"voice", "zipvoice"}, {"tts_root", "/nonexistent"}});
    ASSERT_EQ(zip.code, 0) << zip.err;
    for (const auto& voice : Json::parse(zip.text).at("en-us")) {
        EXPECT_EQ(std::string(voice.at("id")).rfind("zipvoice_", 0), 0u);
        EXPECT_EQ(voice.at("state"), "missing");
    }

    const Document unknown = voices("xx-yy");
    EXPECT_EQ(unknown.code, -3);
    EXPECT_THAT(unknown.err, HasSubstr("wexhollow_get_tts_voices: unsupported language \"xx-yy\""));
    const Document layout = voices("en-us", {{"engine", "foo"}});
    EXPECT_EQ(layout.code, -3);
    EXPECT_THAT(layout.err, HasSubstr("wexhollow_get_tts_voices: no TTS layout for \"en-us\" (voice prefix / paths?)"));
}

// Null options with a nonzero count, or a null output pointer, are refused with -3. The output is
// not written and nothing reaches stderr.
TEST_F(VoiceDependencyExports, MissingOutputOrOptionsAreRefusedUntouched) {
    const std::string err = test::stderr_of([] {
        char sentinel = 's';
        char* out = &sentinel;
        EXPECT_EQ(wexhollow_get_g2p_dependencies("en-us", nullptr, 2, &out), -3);
        EXPECT_EQ(wexhollow_get_tts_dependencies("en-us", nullptr, 2, &out), -3);
        EXPECT_EQ(wexhollow_get_tts_voices("en-us", nullptr, 2, &out), -3);
        EXPECT_EQ(out, &sentinel);
        EXPECT_EQ(wexhollow_get_g2p_dependencies("en-us", nullptr, 0, nullptr), -3);
        EXPECT_EQ(wexhollow_get_tts_dependencies("en-us", nullptr, 0, nullptr), -3);
        EXPECT_EQ(wexhollow_get_tts_voices("en-us", nullptr, 0, nullptr), -3);
    });
    EXPECT_TRUE(err.empty()) << err;
}

}  // namespace
}  // namespace wexhollow
