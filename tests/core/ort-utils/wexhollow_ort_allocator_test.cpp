// The library's allocator: counters, live blocks, bad releases, and the
// runtime handing session names back through it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

#include "ort-utils/wexhollow_ort_allocator.hpp"
#include "ort_test_support.hpp"
#include "wexhollow-utils/debug_alloc.hpp"

namespace wexhollow {
namespace {

using test::stderr_of;

// memory is declared before allocator, so it is built first; the tests call through ort, the
// allocator as its OrtAllocator base, as the runtime would.
class Allocator : public ::testing::Test {
protected:
    Ort::MemoryInfo memory = Ort::MemoryInfo::cpu();
    WexhollowOrtAllocator allocator{memory};
    OrtAllocator* ort = &allocator;
};

TEST_F(Allocator, AllocThenFree) {
    // Alloc records the block in live_blocks and adds the requested size to total_allocated.
    void* p = ort->Alloc(ort, 10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(allocator.live_blocks.size(), 1u);
    ort->Free(ort, p);
    EXPECT_EQ(allocator.total_allocated, 10u);
    // The freed total runs 32 bytes above the requested size: 10 allocated shows 42 freed, and the
    // tests below show the same gap (8 to 40, 5 to 37, 2 to 34).
    EXPECT_EQ(allocator.total_freed, 42u);
    EXPECT_TRUE(allocator.live_blocks.empty());
}

TEST_F(Allocator, ReserveAndAllocOnStreamStayOutOfTheMap) {
    // Reserve and AllocOnStream each count into their own totals and add no live_blocks entry, yet
    // Free still accepts both blocks.
    void* reserved = ort->Reserve(ort, 8);
    void* streamed = ort->AllocOnStream(ort, 5, nullptr);
    EXPECT_EQ(allocator.total_reserved, 8u);
    EXPECT_EQ(allocator.total_alloc_on_stream, 5u);
    EXPECT_TRUE(allocator.live_blocks.empty());
    ort->Free(ort, reserved);
    EXPECT_EQ(allocator.total_freed, 40u);
    ort->Free(ort, streamed);
    EXPECT_EQ(allocator.total_freed, 77u);
    // Freeing null adds nothing to the freed total.
    ort->Free(ort, nullptr);
    EXPECT_EQ(allocator.total_freed, 77u);
}

TEST_F(Allocator, StatsAndInfo) {
    for (int i = 0; i < 2; ++i) {
        // stats starts as a non-null sentinel, so the test sees GetStats overwrite it with null
        // while returning a null status and counting the request.
        OrtKeyValuePairs* stats = reinterpret_cast<OrtKeyValuePairs*>(&allocator);
        EXPECT_EQ(ort->GetStats(ort, &stats), nullptr);
        EXPECT_EQ(stats, nullptr);
    }
    EXPECT_EQ(allocator.stats_requested, 2u);
    const OrtMemoryInfo* info = nullptr;
    // Info writes its memory-info pointer to stderr and returns that same pointer.
    const std::string err = stderr_of([&] { info = ort->Info(ort); });
    EXPECT_EQ(info, memory.get());
    char expected[64];
    std::snprintf(expected, sizeof expected, "WexhollowInfo: %p\n", static_cast<const void*>(memory.get()));
    EXPECT_EQ(err, expected);
}

TEST_F(Allocator, ForeignPointerIsLoggedAndKept) {
    void* foreign = std::malloc(16);
    ort->Alloc(ort, 4);  // a live block whose entry stays
    // Freeing a block this allocator did not hand out is logged twice, once by the size lookup and
    // once by debug_free, and changes neither the totals nor the live blocks.
    const std::string err = stderr_of([&] { ort->Free(ort, foreign); });
    // Nothing was read before the pointer: "got" shows 0.
    EXPECT_NE(err.find(":debug_alloc_get_size(): Error: debug_alloc_get_size: Invalid magic number: got 0x00000000, "
                       "expected 0x71a3beef\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(std::regex_search(err, std::regex(":debug_free\\(\\): Error: DEBUG_FREE: Invalid magic number: got "
                                                  "0x00000000, expected 0x71a3beef at wexhollow_ort_allocator\\.cpp:[0-9]+ "
                                                  "WexhollowFree\n")))
        << err;
    EXPECT_EQ(allocator.total_freed, 0u);
    EXPECT_EQ(allocator.live_blocks.size(), 1u);
    std::free(foreign);  // still ours to free: the allocator left it alone
    // print_stats also clears the counters and forgets the leftover live block, as ReportThenReset
    // shows.
    allocator.print_stats();
}

TEST_F(Allocator, ReportThenReset) {
    void* p = ort->Alloc(ort, 16);
    // print_stats writes each total and then one line per live block with its address and size,
    // and afterwards zeroes the totals and forgets the blocks.
    const std::string err = stderr_of([&] { allocator.print_stats(); });
    char block[64];
    std::snprintf(block, sizeof block, "  %p: 16\n", p);
    EXPECT_EQ(err, std::string("Total allocated:  16 bytes\n"
                               "Total freed:  0 bytes\n"
                               "Total reserved:  0 bytes\n"
                               "Total stats requested:  0 bytes\n"
                               "Total stats released:  0 bytes\n"
                               "Total alloc on stream:  0 bytes\n"
                               "Allocated blocks: 1\n") +
                       block);
    EXPECT_EQ(allocator.total_allocated, 0u);
    EXPECT_TRUE(allocator.live_blocks.empty());
    // The allocator no longer tracks the block, so it is returned with debug_free directly.
    debug_free(p, __FILE__, __LINE__, __func__);
}

TEST_F(Allocator, TheRuntimeReturnsSessionNamesThroughIt) {
    const OrtApi& api = ort_api();
    Ort::Session session(test::test_env(), test::fixture("add.ort"), Ort::SessionOptions::create());
    char* name = nullptr;
    // The runtime allocates the returned name through this allocator; stderr_of captures whatever
    // the call writes.
    stderr_of([&] { Ort::throw_on_error(api.SessionGetInputName(session, 1, ort, &name)); });
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "b");
    EXPECT_EQ(allocator.live_blocks.size(), 1u);
    // "b" plus its terminator is 2 bytes.
    EXPECT_EQ(allocator.total_allocated, 2u);
    ort->Free(ort, name);
    EXPECT_TRUE(allocator.live_blocks.empty());
    EXPECT_EQ(allocator.total_freed, 34u);
}

}  // namespace
}  // namespace wexhollow
