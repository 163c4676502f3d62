/*
 * Tests the Kavrel voice readers. read_kavrel_voice_file takes safetensors bytes holding a
 * speaker_wavs tensor of shape [1, D, F]. It returns the floats frame-major and writes F to its
 * out parameter, or throws a message naming the fault. read_kavrel_voices_json reads the voice
 * catalogue from a memory buffer, a registered path under the root, or the default
 * kavrel/voices.json. read_kavrel_asset_file names the missing asset and its path. The fixture
 * uses a temporary directory as the G2P root and as the place it writes files.
 */
#include "wexhollow-tts/src/kavrel-tts/kavrel_voices.hpp"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/process.hpp"

namespace wexhollow_tts {
namespace {

using wexhollow::test::TempDir;

namespace fs = std::filesystem;

// A safetensors file: the header length, the header, then `data_bytes` bytes
// counting up as floats 0, 1, 2, ...
std::vector<uint8_t> voice_file(const std::string& header, size_t data_bytes) {
    // The first 8 bytes hold the header length as a little-endian 64-bit integer, as safetensors
    // requires.
    std::vector<uint8_t> bytes(8);
    uint64_t n = header.size();
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(n >> (8 * i));
    bytes.insert(bytes.end(), header.begin(), header.end());
    for (size_t i = 0; i < data_bytes / 4; ++i) {
        float v = static_cast<float>(i);
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    // A data size that is not a multiple of 4 is padded with zero bytes. For 81919, 20479 floats
    // fill 81916 bytes and 3 zero bytes follow.
    bytes.resize(8 + header.size() + data_bytes);
    return bytes;
}

std::string speaker_wavs(const std::string& inner) { return R"({"speaker_wavs": {)" + inner + "}}"; }

// Builds a speaker_wavs header with dtype F32, shape [1, d, f] and the given data offsets.
std::string tensor(int64_t d, int64_t f, uint64_t begin, uint64_t end) {
    return speaker_wavs(R"("dtype": "F32", "shape": [1, )" + std::to_string(d) + ", " + std::to_string(f) +
                        R"(], "data_offsets": [)" + std::to_string(begin) + ", " + std::to_string(end) + "]");
}

// The frame count is discarded, and only the error text, or "no failure", is returned.
std::string voice_failure(const std::vector<uint8_t>& bytes, int32_t dim) {
    int32_t frames = 0;
    try {
        read_kavrel_voice_file(bytes.data(), bytes.size(), dim, frames);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// Reading transposes D × F into F × D. For example, voice[5] is frame 1, dim 2, which holds the
// stored float 2 * 4 + 1 = 9.
TEST(KavrelVoiceFile, ReadsTheTensorFrameMajor) {
    // D = 3, F = 4: stored row d, column f is the float d * 4 + f.
    const auto bytes = voice_file(tensor(3, 4, 0, 48), 48);
    int32_t frames = 0;
    const std::vector<float> voice = read_kavrel_voice_file(bytes.data(), bytes.size(), 3, frames);
    ASSERT_EQ(frames, 4);
    ASSERT_EQ(voice.size(), 12u);
    for (int f = 0; f < 4; ++f)
        for (int d = 0; d < 3; ++d) EXPECT_EQ(voice[f * 3 + d], static_cast<float>(d * 4 + f));
}

// With F = 1 the transpose changes nothing, so the output equals the stored order.
TEST(KavrelVoiceFile, OneFrameIsTheStoredColumn) {
    const auto bytes = voice_file(tensor(5, 1, 0, 20), 20);
    int32_t frames = 0;
    EXPECT_EQ(read_kavrel_voice_file(bytes.data(), bytes.size(), 5, frames), (std::vector<float>{0, 1, 2, 3, 4}));
    EXPECT_EQ(frames, 1);
}

TEST(KavrelVoiceFile, RefusesEveryFault) {
    const std::string shape = "KavrelTTS: speaker_wavs must have shape [1, 512, frames]";
    const std::string truncated = "KavrelTTS: speaker_wavs data is truncated";
    const std::string dtype = "KavrelTTS: speaker_wavs must be float32";
    std::vector<uint8_t> header_past_end = voice_file("{}", 0);
    // The declared header length becomes 3, but only the 2 bytes of "{}" follow.
    header_past_end[0] = 3;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"seven bytes", std::vector<uint8_t>(7), "KavrelTTS: voice file is too short"},
        {"header past the end", header_past_end, "KavrelTTS: voice file header is truncated"},
        {"no tensor", voice_file(R"({"other": {}})", 0), "KavrelTTS: voice file has no speaker_wavs tensor"},
        {"array header", voice_file("[1]", 0), "KavrelTTS: voice file has no speaker_wavs tensor"},
        {"lower-case dtype", voice_file(speaker_wavs(R"("dtype": "f32")"), 0), dtype},
        {"no dtype", voice_file(speaker_wavs(R"("shape": [1, 512, 1])"), 0), dtype},
        {"no frames", voice_file(tensor(512, 0, 0, 0), 0), shape},
        {"other width", voice_file(tensor(256, 40, 0, 40960), 40960), shape},
        {"two dimensions", voice_file(speaker_wavs(R"("dtype": "F32", "shape": [512, 40])"), 0), shape},
        {"no shape", voice_file(speaker_wavs(R"("dtype": "F32", "data_offsets": [0, 4])"), 4), shape},
        {"no offsets", voice_file(speaker_wavs(R"("dtype": "F32", "shape": [1, 512, 1])"), 2048), truncated},
        {"one byte missing", voice_file(tensor(512, 40, 0, 81920), 81919), truncated},
        {"begin after end", voice_file(tensor(512, 1, 4096, 2048), 8192), truncated},
        {"wrapping offsets", voice_file(tensor(512, 1, 18446744073709549567ULL, 18446744073709551615ULL), 2048),
         truncated},
        {"header only", voice_file(tensor(512, 1, 0, 2048), 0), truncated},
        {"shape not an array", voice_file(speaker_wavs(R"("dtype": "F32", "shape": "1x512")"), 0),
         "[json.exception.type_error.302] type must be array, but is string"},
    };
    for (const auto& c : cases) EXPECT_EQ(voice_failure(c.bytes, 512), c.message) << c.name;
    // The same tensor with exactly 81920 data bytes reads without error.
    EXPECT_EQ(voice_failure(voice_file(tensor(512, 40, 0, 81920), 81920), 512), "no failure");
}

// Malformed header JSON raises nlohmann's parse_error, not a runtime_error with a KavrelTTS
// message.
TEST(KavrelVoiceFile, AHeaderThatIsNotJsonIsAParseError) {
    const auto bytes = voice_file("{nope", 0);
    int32_t frames = 0;
    EXPECT_THROW(read_kavrel_voice_file(bytes.data(), bytes.size(), 512, frames), nlohmann::json::parse_error);
}

class KavrelVoicesJson : public ::testing::Test {
protected:
    // Parent folders are created so nested paths such as kavrel/voices.json can be written.
    void write(const std::string& relative, const std::string& text) {
        fs::path path = dir / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // Each call reads the catalogue afresh with the temporary directory as root, applying any
    // memory or path entries in files.
    std::vector<KavrelVoiceEntry> read() {
        WexhollowG2POptions g2p;
        g2p.g2p_root = dir.path().string();
        return read_kavrel_voices_json(g2p, files);
    }
    // Each entry becomes "id:file", so a test can compare the ids, the files and their order at
    // once.
    static std::vector<std::string> ids(const std::vector<KavrelVoiceEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.id + ":" + e.file);
        return out;
    }

    TempDir dir;
    wexhollow::FileInformationMap files;
};

// A missing catalogue is not an error and gives no voices.
TEST_F(KavrelVoicesJson, NoCatalogueIsAnEmptyList) { EXPECT_TRUE(read().empty()); }

// Entries without a file, with a non-string id, or that are not objects are skipped. Duplicate ids
// are both kept in order. An object of objects is read in nlohmann's sorted key order. A single
// object, a "voices" object, or null gives nothing.
TEST_F(KavrelVoicesJson, ReadsEveryFormOfTheCatalogue) {
    const struct {
        const char* text;
        std::vector<std::string> ids;
    } cases[] = {
        {R"({"voices": [{"id": "kessa", "name": "Kessa", "file": "kessa.safetensors"}, {"id": "x"},
                        {"id": 3, "file": "three"}, "text", {"id": "kessa", "file": "again"}]})",
         {"kessa:kessa.safetensors", "kessa:again"}},
        {R"([{"id": "a", "file": "a.st"}])", {"a:a.st"}},
        {R"({"b": {"id": "b", "file": "b.st"}, "a": {"id": "a", "file": "a.st"}})", {"a:a.st", "b:b.st"}},
        {R"({"id": "solo", "file": "s.st"})", {}},
        {R"({"voices": {"id": "solo", "file": "s.st"}})", {}},
        {"null", {}},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same catalogue file before reading it.
        write("kavrel/voices.json", c.text);
        EXPECT_EQ(ids(read()), c.ids) << c.text;
    }
}

TEST_F(KavrelVoicesJson, AMemoryCatalogueWinsAndARegisteredPathIsJoinedToTheRoot) {
    write("elsewhere/list.json", R"([{"id": "p", "file": "p.st", "locale": "en_US", "gender": "f",
                                     "description": "d"}])");
    // The registered relative path is joined to the root, and the extra fields locale and
    // description are carried into the entry.
    wexhollow::add_path_file(files, "kavrel/voices.json", "elsewhere/list.json");
    auto entries = read();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].locale, "en_US");
    EXPECT_EQ(entries[0].description, "d");

    static const std::string memory = R"([{"id": "m", "file": "m.st"}])";
    // A memory catalogue registered under the same key replaces the path entry and wins.
    wexhollow::add_memory_file(files, "kavrel/voices.json", reinterpret_cast<const uint8_t*>(memory.data()),
                               memory.size());
    EXPECT_EQ(ids(read()), std::vector<std::string>{"m:m.st"});
}

TEST_F(KavrelVoicesJson, MalformedJsonIsAParseError) {
    write("kavrel/voices.json", "[{]");
    EXPECT_THROW(read(), nlohmann::json::parse_error);
}

TEST(KavrelAssetFile, NamesWhatIsMissing) {
    TempDir dir;
    try {
        // The message carries the given label and the full missing path.
        read_kavrel_asset_file(dir / "absent.json", "model.json");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "KavrelTTS: missing model.json " + (dir / "absent.json").string());
    }
    // A path that is a directory also raises a runtime_error.
    EXPECT_THROW(read_kavrel_asset_file(dir.path(), "voice file"), std::runtime_error);
}

}  // namespace
}  // namespace wexhollow_tts
