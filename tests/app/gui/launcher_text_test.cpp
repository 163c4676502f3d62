// The small text rules of the controller, and the voice list.
#include <gtest/gtest.h>

#include "gui/launcher_text.hpp"
#include "gui/voice_list.hpp"
#include "support/process.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Sources are tried in order: VERSION.txt, then VERSION, then the manifest's "version", then
// "dev". Text is trimmed of spaces and CR LF, and a source that is only white space or 64 bytes or
// longer passes on to the next. 63 bytes are kept.
TEST(InstalledVersion, TakesTheFirstUsableSource) {
    const std::string manifest =
        R"({"version": "1.4.0", "files": []})";
    struct Case {
        const char* name;
        std::string version_txt, version, manifest;
        std::string expected;
    };
    const Case cases[] = {
        {"VERSION.txt with blanks and CR LF", "  1.2.3\r\n", "9", manifest, "1.2.3"},
        {"white space only passes on", " \r\n\t", "2.0", manifest, "2.0"},
        {"64 bytes pass on", std::string(64, '7'), "", manifest, "1.4.0"},
        {"63 bytes are kept", std::string(63, '7'), "", "", std::string(63, '7')},
        {"none gives dev", "", "", "", "dev"},
        {"a bad manifest gives dev", "", "", "{", "dev"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // An empty field means the file is not written at all, so each case models missing
        // sources.
        if (!c.version_txt.empty()) write_file(dir / "VERSION.txt", c.version_txt);
        if (!c.version.empty()) write_file(dir / "VERSION", c.version);
        if (!c.manifest.empty()) write_file(dir / "manifest.json", c.manifest);
        EXPECT_EQ(installed_version(dir.path()), c.expected);
    }
}

// Noise lines around a single object are skipped. A brace on an earlier line spoils the result, so
// that output gives no object. Output with no braces, a closing brace before the opening one, or
// nothing at all gives null.
TEST(JsonFromOutput, FindsTheObjectBetweenOtherLines) {
    auto report = json_from_output("-- loading\nstep 1 of 2\n{\"ready\": true, \"items\": []}\n-- done\n");
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["ready"], true);
    EXPECT_FALSE(json_from_output("llm: {cache} warm\n{\"ready\": true}\n").is_object());
    EXPECT_TRUE(json_from_output("no braces at all").is_null());
    EXPECT_TRUE(json_from_output("} before {").is_null());
    EXPECT_TRUE(json_from_output("").is_null());
}

// Surrounding white space and a trailing newline are dropped before taking the last line;
// all-blank input gives "". A 400-character last line is cut to 300.
TEST(LastLine, TrimsAndCuts) {
    EXPECT_EQ(last_line("first line\n   second line  \n"), "second line");
    EXPECT_EQ(last_line(" \n\t \r\n"), "");
    EXPECT_EQ(last_line("one"), "one");
    EXPECT_EQ(last_line("a\n" + std::string(400, 'x')), std::string(300, 'x'));
}

TEST(ApiSettingsProblem, NamesTheFirstProblemInOrder) {
    struct Case {
        bool api;
        const char *url, *model, *extra;
        std::string problem;
    };
    const std::string extra_text = "The extra request JSON should be a JSON object, like {\"reasoning_effort\": \"low\"}.";
    const Case cases[] = {
        {false, "", "", "[", ""},
        {true, "", "", "[", "Enter the API's address."},
        {true, "ftp://x", "", "", "The API's address should start with https://"},
        {true, "HTTPS://x", "m", "", "The API's address should start with https://"},
        {true, "https://x", "", "[", "Enter the name of the model to ask for."},
        {true, "https://x", "m", "[1, 2]", extra_text},
        {true, "https://x", "m", "5", extra_text},
        {true, "https://x", "m", "{bad", extra_text},
        {true, "http://localhost:8080/v1", "m", "", ""},
        {true, "https://x", "m", "{\"reasoning_effort\": \"low\"}", ""},
    };
    for (const auto& c : cases) {
        // A fresh Settings for each case keeps earlier fields from leaking into the next check.
        Settings s;
        s.api = c.api;
        s.api_url = c.url;
        s.api_model = c.model;
        s.api_extra = c.extra;
        EXPECT_EQ(api_settings_problem(s), c.problem) << c.url << " " << c.model << " " << c.extra;
    }
}

// title_case turns underscores into spaces and capitalises the first letter of each word and after
// a hyphen, leaving other letters and leading digits as they are. Voice names may be empty or hold
// single dots, but not "..", slashes, backslashes, tabs or newlines.
TEST(TitleCaseAndVoiceNames, MakeDisplayNamesAndRefusePaths) {
    EXPECT_EQ(title_case("young_female_voice"), "Young Female Voice");
    EXPECT_EQ(title_case("mary-ann"), "Mary-Ann");
    EXPECT_EQ(title_case("OLD_MAN"), "OLD MAN");
    EXPECT_EQ(title_case("2nd_voice"), "2nd Voice");
    EXPECT_EQ(title_case(""), "");
    for (const char* ok : {"", "orwick", "mary-ann.v2"}) EXPECT_TRUE(valid_voice_name(ok)) << ok;
    for (const char* bad : {"../orwick", "a/b", "a\\b", "a..b", "a\tb", "a\nb"}) EXPECT_FALSE(valid_voice_name(bad)) << bad;
}

class VoiceList : public ::testing::Test {
protected:
    void add_voice(const std::string& file) {
        fs::create_directories(voices_);
        write_file(voices_ / file, "x");
    }
    void catalogue(const std::string& text) { write_file(dir_ / "models" / "kavrel" / "voices.json", text); }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& v : installed_voices(dir_.path())) out.push_back(v["id"]);
        return out;
    }
    TempDir dir_;
    fs::path voices_ = dir_ / "models" / "kavrel" / "voices";
};

TEST_F(VoiceList, NoFolderGivesNothing) { EXPECT_EQ(installed_voices(dir_.path()), nlohmann::json::array()); }

// Only regular files ending in lowercase .safetensors count, so the uppercase file and the folder
// are skipped. Without a usable catalogue a voice gets its title-cased id, locale "custom" and
// empty details. Broken JSON and a bare array without "voices" are both ignored.
TEST_F(VoiceList, FilesWithoutACatalogueAreCustomVoices) {
    add_voice("young_female.safetensors");
    add_voice("LOUD.SAFETENSORS");
    fs::create_directories(voices_ / "folder.safetensors");
    const auto list = installed_voices(dir_.path());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], nlohmann::json({{"id", "young_female"}, {"name", "Young Female"}, {"locale", "custom"},
                                       {"gender", ""}, {"age", ""}, {"description", ""}}));
    catalogue("{not json");
    EXPECT_EQ(installed_voices(dir_.path())[0]["locale"], "custom");
    catalogue(R"([{"id": "young_female", "name": "Anna"}])");
    EXPECT_EQ(installed_voices(dir_.path())[0]["name"], "Young Female");
}

// A later entry for the same id replaces an earlier one. A non-string name falls back to the
// title-cased id, and an empty locale to "custom". Entries that are not objects, or that have no
// installed file, are skipped. Sorting ignores case: alma, Bara, Orwick.
TEST_F(VoiceList, TheCatalogueNamesVoicesAndTheLastEntryWins) {
    add_voice("orwick.safetensors");
    add_voice("bara.safetensors");
    add_voice("zed.safetensors");
    catalogue(R"({"voices": [
        {"id": "orwick", "name": "Old", "locale": "en-gb"},
        {"id": "orwick", "name": "Orwick", "locale": "en-gb", "gender": "male", "age": "60s", "description": "Gruff."},
        {"id": "bara", "name": 5, "locale": ""},
        {"id": "ghost", "name": "Not installed"},
        "not an object",
        {"id": "zed", "name": "alma"}]})");
    const auto list = installed_voices(dir_.path());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(ids(), (std::vector<std::string>{"zed", "bara", "orwick"}));
    EXPECT_EQ(list[1]["name"], "Bara");
    EXPECT_EQ(list[1]["locale"], "custom");
    EXPECT_EQ(list[2], nlohmann::json({{"id", "orwick"}, {"name", "Orwick"}, {"locale", "en-gb"}, {"gender", "male"},
                                       {"age", "60s"}, {"description", "Gruff."}}));
}

// "jan" sorts first; "Kate" and "KATE" are equal when case is ignored, so their ids a and b
// decide.
TEST_F(VoiceList, EqualNamesInAnyCaseSortByTheirIds) {
    add_voice("b.safetensors");
    add_voice("a.safetensors");
    add_voice("c.safetensors");
    catalogue(R"({"voices": [{"id": "b", "name": "Kate"}, {"id": "a", "name": "KATE"}, {"id": "c", "name": "jan"}]})");
    EXPECT_EQ(ids(), (std::vector<std::string>{"c", "a", "b"}));
}

}  // namespace
}  // namespace wexhollow::gui
