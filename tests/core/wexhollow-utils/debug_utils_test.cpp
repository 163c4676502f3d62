// Debug blocks, size texts, whole files and the float summary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "support/file_size_limit.hpp"
#include "support/process.hpp"
#include "support/stderr_capture.hpp"
#include "wexhollow-utils/debug_alloc.hpp"
#include "wexhollow-utils/debug_utils.hpp"

namespace wexhollow {
namespace {

using test::FileSizeLimit;
using test::stderr_of;

// The reported size adds 32 bytes to each request: 0 bytes gives 32, and calloc of 3 items of 4
// bytes gives 12 + 32 = 44. The global counter therefore grows by 32 + 44 = 76.
TEST(DebugAlloc, BlocksCarryTheirSize) {
    const uint64_t before = debug_allocated_bytes;
    void* empty = debug_alloc(0);
    auto* counted = static_cast<uint8_t*>(debug_calloc(3, 4));
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(debug_alloc_get_size(empty), 32u);
    EXPECT_EQ(debug_alloc_get_size(counted), 44u);
    // calloc zeroes all 3 * 4 = 12 of the requested bytes.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(counted[i], 0);
    EXPECT_EQ(debug_allocated_bytes - before, 76u);
    // A null pointer has size 0, and DEBUG_FREE(nullptr) below must leave the counter alone.
    EXPECT_EQ(debug_alloc_get_size(nullptr), 0u);
    DEBUG_FREE(empty);
    DEBUG_FREE(counted);
    DEBUG_FREE(nullptr);
    EXPECT_EQ(debug_allocated_bytes, before);
    // A count times size that cannot fit in size_t yields null, not a wrapped small block.
    EXPECT_EQ(debug_calloc(SIZE_MAX / 2, 4), nullptr);
}

// A header that looks right in memory that is not a live debug block.
void forge_header(uint8_t* at, uint64_t total) {
    // The layout matches a live header: the 8-byte total first, then the 4-byte magic right after
    // it. A live block's magic sits 24 bytes before the user pointer, so its header starts 32
    // bytes before.
    std::memcpy(at, &total, 8);
    std::memcpy(at + 8, &DEBUG_ALLOC_MAGIC, 4);
}

TEST(DebugAlloc, ForeignPointersAreNeverRead) {
    // Someone else's heap block and the middle of a debug block, each behind
    // a forged header: neither may reach the heap's free.
    auto* foreign = static_cast<uint8_t*>(std::malloc(96));
    forge_header(foreign, 96);
    auto* block = static_cast<uint8_t*>(debug_alloc(64));
    forge_header(block + 8, 56);
    const uint64_t before = debug_allocated_bytes;
    // foreign + 32 lies just past the forged header at foreign. block + 40 lies 32 bytes past the
    // forged header at block + 8, inside the 64 user bytes.
    for (void* bad : {static_cast<void*>(foreign + 32), static_cast<void*>(block + 40)}) {
        // Starts at 1 so that a refused call is seen to set it to 0.
        size_t size = 1;
        const std::string err = stderr_of([&] {
            size = debug_alloc_get_size(bad);
            debug_free(bad, "caller.cpp", 12, "caller");
        });
        EXPECT_EQ(size, 0u);
        // The found magic is reported as 0, not the forged value, so the bytes before the pointer
        // were not taken as a header.
        EXPECT_NE(err.find(":debug_alloc_get_size(): Error: debug_alloc_get_size: Invalid magic number: got "
                           "0x00000000, expected 0x71a3beef\n"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find(":debug_free(): Error: DEBUG_FREE: Invalid magic number: got 0x00000000, expected "
                           "0x71a3beef at caller.cpp:12 caller\n"),
                  std::string::npos)
            << err;
    }
    // Refused frees take nothing off the counter.
    EXPECT_EQ(debug_allocated_bytes, before);
    std::free(foreign);
    // The forged bytes in the user area leave the block itself intact: 64 + 32 = 96.
    EXPECT_EQ(debug_alloc_get_size(block), 96u);
    DEBUG_FREE(block);
}

TEST(DebugAlloc, DamagedBlockShowsWhatWasFoundAndIsKept) {
    auto* block = static_cast<uint8_t*>(debug_alloc(8));
    uint32_t damaged = 0xdeadbeef;
    // Overwrites the magic of a live block, 24 bytes before the pointer, with a known wrong value.
    std::memcpy(block - 24, &damaged, 4);
    const std::string err = stderr_of([&] { debug_free(block, "x.cpp", 3, "f"); });
    // The message quotes the bytes actually found and the caller's file, line and function.
    EXPECT_NE(err.find("Invalid magic number: got 0xdeadbeef, expected 0x71a3beef at x.cpp:3 f"), std::string::npos)
        << err;
    // Mended again, it is still a live block and goes back to the heap.
    std::memcpy(block - 24, &DEBUG_ALLOC_MAGIC, 4);
    // Still 8 + 32 = 40, because the refused free kept the block live.
    EXPECT_EQ(debug_alloc_get_size(block), 40u);
    DEBUG_FREE(block);
}

TEST(SizeText, Units) {
    struct Case {
        size_t size;
        const char* text;
    };
    // Below 1024 only bytes are shown. From 1024 on, the text gives two decimals of the largest
    // unit that fits, then the exact count in brackets.
    const Case cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.00 KB (1024 bytes)"},
        {1536, "1.50 KB (1536 bytes)"},
        {1048576, "1.00 MB (1048576 bytes)"},
        {1073741824, "1.00 GB (1073741824 bytes)"},
        {5368709120, "5.00 GB (5368709120 bytes)"},
    };
    for (const auto& c : cases) {
        char text[100];
        // format_size returns the length of the text it wrote, without the terminator.
        EXPECT_EQ(format_size(c.size, text, sizeof text), static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(text, c.text);
    }
    // print_size writes to stderr and puts a space between the prefix and the size text, hence the
    // two spaces here. It also ends the line.
    EXPECT_EQ(stderr_of([] { print_size("Total freed: ", 1536); }), "Total freed:  1.50 KB (1536 bytes)\n");
}

TEST(FloatStats, Summary) {
    // std divides by n: for {0, 1} the mean is 0.5 and each deviation is 0.5, so std = 0.5.
    // Dividing by n - 1 would give about 0.707.
    EXPECT_EQ(float_vector_stats({0.0f, 1.0f}),
              "float_vector_stats(size=2, min=0.000000, max=1.000000, mean=0.500000, std=0.500000)");
    EXPECT_EQ(float_vector_stats({-2.0f}), "float_vector_stats(size=1, min=-2.000000, max=-2.000000, mean=-2.000000, "
                                           "std=0.000000)");
    // An empty vector reports only its size.
    EXPECT_EQ(float_vector_stats({}), "float_vector_stats(size=0)");
}

TEST(WholeFiles, RoundTripAndEmpty) {
    test::TempDir dir;
    const std::string path = (dir / "bytes.bin").string();
    const std::vector<uint8_t> bytes{0, 1, 2, 255, 0};
    save_memory_to_file(path, bytes);
    EXPECT_EQ(load_file_into_memory(path), bytes);
    // A good save must leave no side file with ".part" added to the name.
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    // An empty vector writes an empty file, which loads back empty rather than failing.
    save_memory_to_file(path, {});
    EXPECT_TRUE(load_file_into_memory(path).empty());
}

void expect_failure(const std::function<void()>& call, const std::string& function, const std::string& message) {
    std::string what;
    const std::string err = stderr_of([&] {
        try {
            call();
        } catch (const std::runtime_error& e) {
            what = e.what();
        }
    });
    // The thrown text starts with the source file name and a colon, names the function and ends
    // with the message. The same message also reaches stderr, with the function name and "()"
    // before it.
    EXPECT_TRUE(what.rfind("debug_utils.cpp:", 0) == 0) << what;
    EXPECT_NE(what.find(":" + function + " - " + message), std::string::npos) << what;
    EXPECT_EQ(what.substr(what.size() - message.size()), message);
    EXPECT_NE(err.find(":" + function + "(): " + message + "\n"), std::string::npos) << err;
}

TEST(WholeFiles, Failures) {
    test::TempDir dir;
    const std::string missing = (dir / "missing.bin").string();
    expect_failure([&] { load_file_into_memory(missing); }, "load_file_into_memory",
                   "Failed to open file: '" + missing + "'");
    // A folder cannot be opened as a file either.
    expect_failure([&] { load_file_into_memory(dir.path().string()); }, "load_file_into_memory",
                   "Failed to open file: '" + dir.path().string() + "'");
    // A missing parent folder is not created.
    expect_failure([&] { save_memory_to_file((dir / "no" / "such.bin").string(), {1}); }, "save_memory_to_file",
                   "Failed to open file: '" + (dir / "no" / "such.bin").string() + "'");

    // 2 GiB (a sparse file) is past what the reader takes; it is refused, not read.
    const std::string big = (dir / "big.bin").string();
    test::write_file(big, "");
    // Resizing makes a sparse file, so 2 GiB of length takes no real disk space. 2147483648 is one
    // more than the 2147483647 the reader accepts.
    std::filesystem::resize_file(big, 2147483648ull);
    expect_failure([&] { load_file_into_memory(big); }, "load_file_into_memory",
                   "File too large: '" + big + "' has 2147483648 bytes; at most 2147483647 are read.");
}

TEST(WholeFiles, FailedWriteKeepsTheOldFile) {
    test::TempDir dir;
    const std::string path = (dir / "kept.bin").string();
    test::write_file(path, "old");
    const std::vector<uint8_t> bytes(4096, 7);
    {
        // Within this scope the write stops after 1000 of the 4096 bytes, as the expected message
        // shows.
        FileSizeLimit limit(1000);
        expect_failure([&] { save_memory_to_file(path, bytes); }, "save_memory_to_file",
                       "Failed to write file: '" + path + "' completely. Expected 4096 bytes, but wrote 1000 bytes.");
    }
    // After the cut write the old contents remain, and no ".part" file is left.
    EXPECT_EQ(test::read_file(path), "old");
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

}  // namespace
}  // namespace wexhollow
