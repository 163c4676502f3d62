#pragma once
// The speech library's allocator for what the runtime hands back to the
// caller (session input and output names). Every block is a debug block, so a
// wrong release is logged instead of corrupting the heap, and the bytes and
// calls that pass through are counted for print_stats.
//
// No lock: each model owns one and uses it from one thread at a time.
#include <cstdint>
#include <map>

#include <onnxruntime_c_api.h>

namespace wexhollow {

// The runtime's interface comes first, so the OrtAllocator* it passes back is
// this object.
class WexhollowOrtAllocator : public OrtAllocator {
public:
    // memory_info is borrowed; its owner releases it after this allocator.
    explicit WexhollowOrtAllocator(const OrtMemoryInfo* memory_info);
    // Blocks still handed out are not freed.
    ~WexhollowOrtAllocator() = default;
    WexhollowOrtAllocator(const WexhollowOrtAllocator&) = delete;
    WexhollowOrtAllocator& operator=(const WexhollowOrtAllocator&) = delete;

    // The counters, the live blocks, then everything zeroed and emptied.
    void print_stats();

    const OrtMemoryInfo* memory_info = nullptr;
    uint64_t total_allocated = 0;        // requested sizes through Alloc
    uint64_t total_freed = 0;            // stored total sizes (headers included) through Free
    uint64_t total_reserved = 0;         // requested sizes through Reserve
    uint64_t stats_requested = 0;        // GetStats calls
    uint64_t stats_released = 0;         // reported, never raised
    uint64_t total_alloc_on_stream = 0;  // requested sizes through AllocOnStream
    std::map<void*, size_t> live_blocks;  // Alloc'ed and not yet freed: address -> requested size
};

}  // namespace wexhollow
