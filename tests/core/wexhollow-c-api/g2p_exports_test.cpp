// The grapheme-to-phoneme exports: arguments, options, handles, output
// buffers and the lines they write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../wexhollow-tts/src/g2p/g2p_test_roots.hpp"
#include "core/ort-utils/ort_test_support.hpp"
#include "wexhollow-c-api/api_frame.hpp"
#include "support/build_folders.h"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using test::stderr_of;

// Runs a call in a folder (creation falls back to the current folder).
class InFolder {
public:
    // Records the current folder before switching into the given one, so the destructor can return
    // there even when an ASSERT ends the test early.
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(previous_); }

private:
    // The folder to restore on destruction.
    fs::path previous_;
};

// Each test gets a fresh temporary root holding a small English lexicon. Every handle that
// create() returns, or that a test pushes onto created, is freed when the fixture is destroyed.
class G2pExports : public ::testing::Test {
protected:
    void SetUp() override {
        // Two entries only. HandlesAndConversion relies on them: "Hello, world!" must come out as
        // "həlˈoʊ wˈɝld".
        wexhollow_tts::testing_roots::make_small_english_root(root.path(), "hello\thəlˈoʊ\nworld\twˈɝld\n");
        root_option = root.path().string();
    }
    // CallLog turns call logging on through an option, so it is switched off again here. Otherwise
    // later tests in the process would print call lines into the stderr they compare.
    void TearDown() override { set_call_logging(false); }

    // Captures the creation's stderr and hands it back through err when asked. It passes 30000 as
    // the version. A handle of 0 or more is recorded for freeing, and -1 is returned as is.
    int32_t create(const char* language, std::vector<option_t> options, std::string* err = nullptr) {
        int32_t handle = 0;
        const std::string text = stderr_of([&] {
            handle = wexhollow_create_grapheme_to_phonemizer_from_files(language, nullptr, 0, options.data(),
                                                                        options.size(), 30000);
        });
        if (err) *err = text;
        if (handle >= 0) created.push_back(handle);
        return handle;
    }
    std::string convert(int32_t handle, const char* text) {
        char* out = nullptr;
        // Starts at a nonzero value, so a call that returned a null buffer without writing 0 to
        // the count fails the check below.
        uint64_t count = 99;
        EXPECT_EQ(wexhollow_text_to_phonemes(handle, text, nullptr, 0, &out, &count), 0);
        // The string is built from count bytes rather than up to the first NUL. The checks then
        // require a terminator at out[count] and no NUL before it.
        std::string ipa = out ? std::string(out, count) : std::string();
        if (out) {
            EXPECT_EQ(out[count], '\0');
            EXPECT_EQ(std::strlen(out), count);
        } else {
            EXPECT_EQ(count, 0u);
        }
        // Reached with a null out as well as a real buffer.
        wexhollow_free_buffer(out);
        return ipa;
    }
    // Also frees handles a test already freed, such as second in HandlesAndConversion. A repeated
    // free is expected to do nothing.
    ~G2pExports() override {
        for (int32_t h : created) wexhollow_free_grapheme_to_phonemizer(h);
    }

    test::TempDir root;
    // Kept as a member so the c_str() pointers placed in option_t entries stay valid for the whole
    // test.
    std::string root_option;
    std::vector<int32_t> created;
};

TEST_F(G2pExports, HandlesAndConversion) {
    const int32_t first = create(nullptr, {{"g2p_root", root_option.c_str()}});
    ASSERT_GE(first, 0);
    // Null and empty languages are both accepted, and numbering simply continues: second is first
    // + 1.
    const int32_t second = create("", {{"g2p_root", root_option.c_str()}});
    EXPECT_EQ(second, first + 1);
    wexhollow_free_grapheme_to_phonemizer(second);
    wexhollow_free_grapheme_to_phonemizer(second);  // a second free does nothing
    wexhollow_free_grapheme_to_phonemizer(123456);
    wexhollow_free_grapheme_to_phonemizer(-5);
    EXPECT_EQ(create("en_us", {{"g2p_root", root_option.c_str()}}), second + 1);  // never given out twice

    EXPECT_EQ(convert(first, "Hello, world!"), "həlˈoʊ wˈɝld");
    // Punctuation alone yields no words, so the expected result is an empty string.
    EXPECT_EQ(convert(first, "..."), "");

    // Both outputs are preset to marker values. The checks at the end show that every failing call
    // below left them untouched.
    char* out = reinterpret_cast<char*>(0x1);
    uint64_t count = 7;
    // A handle never given out gives -2 together with a line on stderr. A handle that was given
    // out and freed (second) gives the same.
    std::string err = stderr_of([&] { EXPECT_EQ(wexhollow_text_to_phonemes(-1, "x", nullptr, 0, &out, &count), -2); });
    EXPECT_NE(err.find("Wexhollow grapheme phonemizer handle is invalid: handle -1"), std::string::npos);
    err = stderr_of([&] { EXPECT_EQ(wexhollow_text_to_phonemes(second, "x", nullptr, 0, &out, &count), -2); });
    EXPECT_NE(err.find("handle is invalid: handle " + std::to_string(second)), std::string::npos);
    // A null count pointer, null text or null out pointer each give -3. Unlike the -2 case they
    // print nothing, so err must stay empty.
    err = stderr_of([&] {
        EXPECT_EQ(wexhollow_text_to_phonemes(first, "x", nullptr, 0, &out, nullptr), -3);
        EXPECT_EQ(wexhollow_text_to_phonemes(first, nullptr, nullptr, 0, &out, &count), -3);
        EXPECT_EQ(wexhollow_text_to_phonemes(first, "x", nullptr, 0, nullptr, &count), -3);
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, reinterpret_cast<char*>(0x1));  // untouched
    EXPECT_EQ(count, 7u);
}

TEST_F(G2pExports, CreationOptions) {
    struct Case {
        const char* what;
        const char* language;
        std::vector<option_t> options;
        std::string failure;  // a part of the failure line; empty: created
    };
    const std::string r = root_option;
    // Option names match regardless of case ("Language", "English_Dict_Path"), and values are
    // trimmed: "  de " overrides the en_us argument and is then looked up as de/dict.tsv, which
    // this English root lacks. An unknown name is quoted exactly as given.
    const Case cases[] = {
        {"an option's language wins", "en_us", {{"g2p_root", r.c_str()}, {"Language", "  de "}},
         "German G2P: lexicon not found at " + r + "/de/dict.tsv"},
        {"an empty lang option", "en_us", {{"lang", ""}}, "from files: empty dialect id\n\n"},
        {"an unknown option", nullptr, {{"g2p_root", r.c_str()}, {"bogus", "1"}},
         "Failed to create grapheme phonemizer from files: Unknown G2P option: 'bogus'\n\n"},
        {"the unknown name as given", nullptr, {{"Bogus-Name", "1"}}, "Unknown G2P option: 'Bogus-Name'"},
        {"a bad log switch", nullptr, {{"log_api_calls", "yes"}}, "Invalid boolean string: 'yes'"},
        {"accepted without effect", nullptr, {{"g2p_root", r.c_str()}, {"use_bundled_cpp_g2p_data", "false"}}, ""},
        {"a blank tts_root keeps the root", nullptr, {{"g2p_root", r.c_str()}, {"tts_root", " "}}, ""},
        {"a null name and value read as empty", nullptr, {{"g2p_root", r.c_str()}, {nullptr, nullptr}},
         "Unknown G2P option: ''"},
        {"the G2P options' own keys", nullptr, {{"model_root", r.c_str()}, {"English_Dict_Path", " en_us/dict_filtered_heteronyms.tsv"}}, ""},
        {"a language nobody has", "klingon", {{"g2p_root", r.c_str()}}, "unsupported dialect \"klingon\""},
    };
    // SCOPED_TRACE tags any failure with the case's what. A failing case must return -1, with its
    // fragment somewhere in the captured stderr.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string err;
        const int32_t handle = create(c.language, c.options, &err);
        if (c.failure.empty()) {
            EXPECT_GE(handle, 0) << err;
        } else {
            EXPECT_EQ(handle, -1);
            EXPECT_NE(err.find(c.failure), std::string::npos) << err;
        }
    }
    // An empty g2p_root, however it is spelt, falls back to the current folder.
    InFolder here(root.path());
    EXPECT_GE(create(nullptr, {{"G2P-ROOT", ""}}), 0);
    // tts_root given before the empty g2p_root does not stop the fallback, so the current folder
    // is still read.
    EXPECT_GE(create(nullptr, {{"tts_root", "/nonexistent"}, {"g2p_root", ""}}), 0);
}

// Each call pairs a count with an array that cannot satisfy it. Names are null with count 1,
// options are null with count 2, names hold a null entry within count 2, and memory or sizes are
// null or hold null entries. Every one gives -3 and stays silent.
TEST_F(G2pExports, ArgumentChecks) {
    const char* names[] = {"en_us/x", nullptr};
    const option_t option{"g2p_root", root_option.c_str()};
    const std::string err = stderr_of([&] {
        EXPECT_EQ(wexhollow_create_grapheme_to_phonemizer_from_files(nullptr, nullptr, 1, nullptr, 0, 1), -3);
        EXPECT_EQ(wexhollow_create_grapheme_to_phonemizer_from_files(nullptr, names, 0, nullptr, 2, 1), -3);
        EXPECT_EQ(wexhollow_create_grapheme_to_phonemizer_from_files(nullptr, names, 2, &option, 1, 1), -3);
        const uint8_t* memory[] = {nullptr, nullptr};
        EXPECT_EQ(wexhollow_create_grapheme_to_phonemizer_from_memory(nullptr, names, 2, memory, nullptr, nullptr, 0, 1), -3);
        EXPECT_EQ(wexhollow_create_grapheme_to_phonemizer_from_memory(nullptr, names, 2, nullptr, nullptr, nullptr, 0, 1), -3);
        const uint64_t sizes[] = {0, 0};
        EXPECT_EQ(wexhollow_create_grapheme_to_phonemizer_from_memory(nullptr, names, 2, memory, sizes, &option, 1, 1), -3);
    });
    EXPECT_EQ(err, "");
    // Count 0 with every array null goes ahead (and reads the current folder).
    InFolder here(root.path());
    // With count 0, null arrays are not an error. The handle is pushed onto created so the fixture
    // frees it.
    const int32_t handle = wexhollow_create_grapheme_to_phonemizer_from_memory(nullptr, nullptr, 0, nullptr, nullptr,
                                                                                nullptr, 0, 1);
    EXPECT_GE(handle, 0);
    created.push_back(handle);
}

TEST_F(G2pExports, FilesAndBuffers) {
    // A file name that is a key replaces that key's entry, relative to the root.
    wexhollow_tts::testing_roots::put(root / "other.tsv", "hello\thˈaɪ\n");
    const std::string other = (root / "other.tsv").string();
    const char* files[] = {"en_us/dict_filtered_heteronyms.tsv"};
    const option_t options[] = {{"g2p_root", root_option.c_str()}, {"english_dict_path", other.c_str()}};
    // Options first, then the file list: the list wins.
    int32_t handle = wexhollow_create_grapheme_to_phonemizer_from_files(nullptr, files, 1, options, 2, 1);
    ASSERT_GE(handle, 0);
    created.push_back(handle);
    // The list's key resolves under the root to the small lexicon, so hello gives həlˈoʊ rather
    // than other.tsv's hˈaɪ.
    EXPECT_EQ(convert(handle, "hello"), "həlˈoʊ");

    // Everything from memory; a size of 0 makes a path entry named by its key.
    const std::string dictionary = "hello\thɛlˈoʊ\n";
    const std::vector<uint8_t> model = test::fixture_bytes("oov/copy/model.ort");
    const std::string config = test::read_file(fs::path(build_fixtures_dir()) / "oov/copy/onnx-config.json");
    const char* keys[] = {"en_us/dict_filtered_heteronyms.tsv", "en_us/oov/model.ort", "en_us/oov/onnx-config.json",
                          "en_us/g2p-config.json"};
    const uint8_t* memory[] = {reinterpret_cast<const uint8_t*>(dictionary.data()), model.data(),
                               reinterpret_cast<const uint8_t*>(config.data()), reinterpret_cast<const uint8_t*>("x")};
    const uint64_t sizes[] = {dictionary.size(), model.size(), config.size(), 0};
    // The root points nowhere, so the dictionary, model and configs must all come from the
    // buffers.
    const option_t nowhere[] = {{"g2p_root", "/nonexistent"}};
    handle = wexhollow_create_grapheme_to_phonemizer_from_memory("en", keys, 4, memory, sizes, nowhere, 1, 1);
    ASSERT_GE(handle, 0);
    created.push_back(handle);
    // hɛlˈoʊ exists only in the in-memory dictionary, so it proves the buffer was read. The
    // out-of-vocabulary xyz comes back as written through the fixture model.
    EXPECT_EQ(convert(handle, "Hello xyz"), "hɛlˈoʊ xyz");
    // Options after the buffers: a path option overrides the buffer of its key.
    const option_t override_dict[] = {{"g2p_root", root_option.c_str()}, {"english_dict_path", other.c_str()}};
    // Count 3 leaves out the g2p-config entry. english_dict_path replaces the in-memory dictionary
    // for its key, so hello gives other.tsv's hˈaɪ.
    handle = wexhollow_create_grapheme_to_phonemizer_from_memory("en", keys, 3, memory, sizes, override_dict, 2, 1);
    ASSERT_GE(handle, 0);
    created.push_back(handle);
    EXPECT_EQ(convert(handle, "hello"), "hˈaɪ");
}

TEST_F(G2pExports, CallLog) {
    // "1" is accepted as true, while CreationOptions shows "yes" rejected.
    const option_t options[] = {{"log_api_calls", "1"}, {"g2p_root", root_option.c_str()}};
    int32_t handle = -1;
    std::string err = stderr_of([&] {
        handle = wexhollow_create_grapheme_to_phonemizer_from_files("en", nullptr, 0, options, 2, 30000);
    });
    // The creation that turns the log on was not logged itself.
    EXPECT_EQ(err.find("wexhollow_create_grapheme_to_phonemizer_from_files("), std::string::npos) << err;
    ASSERT_GE(handle, 0);
    created.push_back(handle);
    err = stderr_of([&] { convert(handle, "hello"); });
    // gettid() ties the prefix to this thread. rfind(prefix, 0) == 0 checks that the capture
    // starts with it.
    const std::string prefix = "Thread " + std::to_string(gettid()) + ":wexhollow-c-api:";
    EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;
    // Pointer arguments are printed as (nil) when null and in hex otherwise, and the text
    // verbatim.
    EXPECT_NE(err.find(":wexhollow_text_to_phonemes(): wexhollow_text_to_phonemes(handle=" + std::to_string(handle) +
                       ", text=hello, options=(nil), options_count=0, out_phonemes=0x"),
              std::string::npos)
        << err;
    const option_t off[] = {{"log_api_calls", "false"}, {"g2p_root", root_option.c_str()}};
    // Logging is still on when this creation starts, so it is logged in full, with its version 7
    // and each option on its own line, before its option turns logging off.
    err = stderr_of([&] {
        created.push_back(wexhollow_create_grapheme_to_phonemizer_from_memory(nullptr, nullptr, 0, nullptr, nullptr,
                                                                               off, 2, 7));
    });
    EXPECT_NE(err.find("wexhollow_create_grapheme_to_phonemizer_from_memory(language=, filenames=(nil), "
                       "filenames_count=0, memory=(nil), memory_sizes=(nil), options=0x"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("options_count=2, wexhollow_version=7)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("  option[0] = log_api_calls=false\n"), std::string::npos) << err;
    // The switch is process wide, so the log stays off after this creation ends.
    EXPECT_FALSE(call_logging());
    err = stderr_of([&] { wexhollow_free_grapheme_to_phonemizer(handle); });
    // The free prints nothing, which confirms the log is off.
    EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace wexhollow
