// Model assets from a path (read once, on demand) or from a caller's buffer
// (never copied), and the map that holds them by key.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/process.hpp"
#include "wexhollow-utils/file_information.hpp"

namespace wexhollow {
namespace {

using test::TempDir;
using test::write_file;

// Copies size bytes into a string, so zero bytes and non-text bytes compare exactly.
std::string bytes(const uint8_t* data, uint64_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

// Returns the runtime_error message from load, or an empty string when load succeeds.
std::string load_error(FileInformation& info) {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    try {
        info.load(&data, &size);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(FileInformation, FromPathReadsOnceUntilCleared) {
    TempDir dir;
    // The name holds a two-byte UTF-8 character, so opening is checked with a non-ASCII path.
    const auto path = dir / "voix-\xC3\xA9t\xC3\xA9.bin";  // "é" in the name
    write_file(path, "first");
    FileInformation info(path);
    const uint8_t* a = nullptr;
    uint64_t a_size = 0;
    info.load(&a, &a_size);
    EXPECT_EQ(bytes(a, a_size), "first");

    // The file changes on disk, but load returns the cached bytes: the same pointer and the old
    // text.
    write_file(path, "second!");
    const uint8_t* b = nullptr;
    uint64_t b_size = 0;
    info.load(&b, &b_size);
    EXPECT_EQ(b, a);  // not read again
    EXPECT_EQ(bytes(b, b_size), "first");

    // clear drops the bytes read from the path and nulls memory_data, so the next load reads the
    // file again and sees the new text.
    info.clear();
    EXPECT_EQ(info.memory_data, nullptr);
    info.load(&b, &b_size);
    EXPECT_EQ(bytes(b, b_size), "second!");
}

TEST(FileInformation, EmptyFileIsReadAtEveryLoad) {
    TempDir dir;
    const auto path = dir / "empty.bin";
    write_file(path, "");
    FileInformation info(path);
    const uint8_t* data = nullptr;
    // Starts non-zero so that the 0 checked below must come from load.
    uint64_t size = 7;
    info.load(&data, &size);
    EXPECT_EQ(size, 0u);
    // An empty read leaves nothing cached, so this load goes back to the file.
    write_file(path, "now");
    info.load(&data, &size);
    EXPECT_EQ(bytes(data, size), "now");
}

TEST(FileInformation, BorrowedBufferIsNeverCopied) {
    const uint8_t buffer[] = {1, 2, 3};
    // The path does not exist, but a non-empty buffer is served instead, so load never opens the
    // file.
    FileInformation info("/no/such/file", buffer, sizeof buffer);
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    info.load(&data, &size);
    EXPECT_EQ(data, buffer);
    EXPECT_EQ(size, 3u);

    // A copy of a borrowing entry points at the same caller buffer.
    FileInformation copy = info;  // shares the caller's buffer
    copy.load(&data, &size);
    EXPECT_EQ(data, buffer);
    info.clear();  // nothing read: the buffer stays
    info.load(&data, &size);
    EXPECT_EQ(data, buffer);
}

TEST(FileInformation, CopyAfterLoadOwnsItsBytesAndMoveKeepsThePointer) {
    TempDir dir;
    write_file(dir / "m.ort", "model");
    FileInformation info(dir / "m.ort");
    const uint8_t* original = nullptr;
    uint64_t size = 0;
    info.load(&original, &size);

    // A copy made after a load gets its own file_bytes and points memory_data at them, not at the
    // source's bytes.
    FileInformation copy(info);
    EXPECT_NE(copy.memory_data, original);
    EXPECT_EQ(copy.memory_data, copy.file_bytes.data());
    EXPECT_EQ(bytes(copy.memory_data, copy.memory_size), "model");
    FileInformation assigned;
    assigned = info;
    // Copy assignment follows the same rule as the copy constructor.
    EXPECT_EQ(assigned.memory_data, assigned.file_bytes.data());
    assigned = assigned;  // self-assignment keeps everything
    EXPECT_EQ(bytes(assigned.memory_data, assigned.memory_size), "model");

    // Moving keeps the same heap buffer, so load still returns the pointer from the first load.
    FileInformation moved(std::move(info));
    const uint8_t* data = nullptr;
    moved.load(&data, &size);
    EXPECT_EQ(data, original);
}

TEST(FileInformation, Failures) {
    TempDir dir;
    const auto missing = dir / "l\xC3\xA9xique.tsv";
    struct Case {
        FileInformation info;
        std::string message;
    };
    // A zero-size buffer counts as no buffer, so with an empty path the first two cases give the
    // same message. A folder fails to open just as a missing file does.
    Case cases[] = {
        {FileInformation(), "FileInformation::load: empty path and no memory buffer"},
        {FileInformation("", reinterpret_cast<const uint8_t*>("x"), 0),
         "FileInformation::load: empty path and no memory buffer"},
        {FileInformation(missing), "FileInformation::load: cannot open " + missing.string()},
        {FileInformation(dir.path()), "FileInformation::load: cannot open " + dir.path().string()},
    };
    for (auto& c : cases) EXPECT_EQ(load_error(c.info), c.message);

    FileInformation info(missing);
    uint64_t size = 0;
    try {
        // The null pointer is refused before the missing path is tried, since the message names
        // the pointer, not the file.
        info.load(nullptr, &size);
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "FileInformation::load: null output pointer");
    }
}

TEST(FileInformation, ZeroSizedBufferFallsBackToTheFile) {
    TempDir dir;
    write_file(dir / "tokenizer.bin", "tok");
    FileInformationMap map;
    const uint8_t unused = 0;
    // A zero size makes the non-null buffer count as absent. With no path given, the key doubles
    // as the path, so load reads the file.
    add_memory_file(map, (dir / "tokenizer.bin").string(), &unused, 0);  // no path: the key is the path
    EXPECT_EQ(map.begin()->second.path, dir / "tokenizer.bin");
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    map.load((dir / "tokenizer.bin").string(), &data, &size);
    EXPECT_EQ(bytes(data, size), "tok");
}

TEST(FileInformationMap, AddAndLoad) {
    const uint8_t first[] = {1};
    const uint8_t second[] = {2, 2};
    FileInformationMap map;
    // The optional last argument gives the entry a path different from its key.
    add_memory_file(map, "kokoro/voice.bin", first, 1, "elsewhere.bin");
    EXPECT_EQ(map.at("kokoro/voice.bin").path, "elsewhere.bin");
    // Adding under an existing key replaces the entry: the count stays 2 and the buffer is the new
    // one.
    add_memory_file(map, "kokoro/voice.bin", second, 2);
    add_path_file(map, "de/dict.tsv", "/models/de/dict.tsv");
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at("kokoro/voice.bin").memory_data, second);
    EXPECT_EQ(map.at("de/dict.tsv").path, "/models/de/dict.tsv");
    // A path entry holds no buffer before it is loaded.
    EXPECT_EQ(map.at("de/dict.tsv").memory_data, nullptr);

    // The outputs start at known values, so a failed lookup is shown to leave them unchanged.
    const uint8_t* data = first;
    uint64_t size = 99;
    try {
        map.load("missing", &data, &size);
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "FileInformationMap::load: missing key 'missing'");
    }
    EXPECT_EQ(data, first);  // outputs untouched
    EXPECT_EQ(size, 99u);
}

TEST(FileInformationMap, ParseFileList) {
    const uint8_t a[] = {1};
    const FileInformationMap::KeyList keys = {{"enc", "encoder.ort"}, {"abs", "/opt/x.ort"}};
    const std::vector<const uint8_t*> buffers = {a, nullptr};
    const std::vector<uint64_t> sizes = {1, 0};
    const std::vector<uint64_t> short_sizes = {1};

    FileInformationMap map;
    // Returns the number of entries added. Relative names are joined to the base folder, and
    // absolute ones are kept as they are.
    EXPECT_EQ(map.parse_file_list(&keys, &buffers, &sizes, "models/en"), 2u);
    EXPECT_EQ(map.at("enc").path, "models/en/encoder.ort");
    EXPECT_EQ(map.at("enc").memory_data, a);
    EXPECT_EQ(map.at("abs").path, "/opt/x.ort");

    FileInformationMap plain;
    EXPECT_EQ(plain.parse_file_list(&keys, &buffers, nullptr, ""), 2u);  // one list alone is ignored
    // With an empty base folder the name stays bare.
    EXPECT_EQ(plain.at("enc").path, "encoder.ort");
    EXPECT_EQ(plain.at("enc").memory_data, nullptr);

    const FileInformationMap::KeyList none;
    // An empty key list adds nothing and needs no buffers.
    EXPECT_EQ(plain.parse_file_list(&none, nullptr, nullptr, "x"), 0u);

    struct Case {
        const FileInformationMap::KeyList* keys;
        const std::vector<uint64_t>* sizes;
        std::string message;
    };
    // A null key list is refused, and so is a sizes list shorter than the keys.
    const Case failures[] = {
        {nullptr, &sizes, "FileInformationMap::parse_file_list: key_list is null"},
        {&keys, &short_sizes, "FileInformationMap::parse_file_list: memory vector sizes must match key_list"},
    };
    for (const auto& c : failures) {
        FileInformationMap untouched;
        try {
            untouched.parse_file_list(c.keys, &buffers, c.sizes, "base");
            ADD_FAILURE() << "no throw";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        // A refused list adds no entry, so the map stays empty.
        EXPECT_TRUE(untouched.empty());
    }
}

}  // namespace
}  // namespace wexhollow
