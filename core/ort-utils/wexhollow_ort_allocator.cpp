/*
 * Wires a counting allocator into the runtime's C allocator table. The constructor points each
 * slot at a free function that casts the OrtAllocator* back to the object and updates its
 * counters. Alloc and Free also maintain live_blocks, the map of addresses still held, which
 * print_stats reports and then clears. Alloc, Reserve and AllocOnStream all draw from debug_alloc,
 * but only Alloc records its block in live_blocks.
 */
#include "ort-utils/wexhollow_ort_allocator.hpp"

#include <cinttypes>
#include <cstdio>
#include <iostream>

#include "ort-utils/ort_runtime.hpp"
#include "wexhollow-utils/debug_alloc.hpp"
#include "wexhollow-utils/debug_utils.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {

// The cast holds because every allocator these callbacks receive is the base part of a
// WexhollowOrtAllocator.
WexhollowOrtAllocator* self(OrtAllocator* allocator) { return static_cast<WexhollowOrtAllocator*>(allocator); }

const WexhollowOrtAllocator* self(const OrtAllocator* allocator) {
    return static_cast<const WexhollowOrtAllocator*>(allocator);
}

void* ORT_API_CALL WexhollowAlloc(OrtAllocator* allocator, size_t size) {
    WexhollowOrtAllocator* a = self(allocator);
    // The size is counted before the allocation, so a failed request still adds to
    // total_allocated.
    a->total_allocated += size;
    void* block = debug_alloc(size);
    if (!block) return nullptr;
    // Inserting into the map may throw std::bad_alloc. The block is then released and null
    // returned, so no exception goes back into the runtime.
    try {
        a->live_blocks[block] = size;
    } catch (...) {
        // The runtime takes null for a refused allocation.
        DEBUG_FREE(block);
        return nullptr;
    }
    return block;
}

void ORT_API_CALL WexhollowFree(OrtAllocator* allocator, void* p) {
    if (!p) return;
    WexhollowOrtAllocator* a = self(allocator);
    // The size comes from the debug block and is read before debug_free releases it.
    a->total_freed += debug_alloc_get_size(p);
    debug_free(p, source_file_name(__FILE__), __LINE__, __func__);
    // Only the address is used as a key, so erasing after the free is harmless. An address that
    // was never recorded, such as one from Reserve, is simply not found.
    a->live_blocks.erase(p);
}

// Writes the memory information's address to stderr on every call before returning it.
const OrtMemoryInfo* ORT_API_CALL WexhollowInfo(const OrtAllocator* allocator) {
    const OrtMemoryInfo* info = self(allocator)->memory_info;
    char text[64];
    std::snprintf(text, sizeof text, "WexhollowInfo: %p", static_cast<const void*>(info));
    std::cerr << text << "\n";
    std::cerr.flush();
    return info;
}

void* ORT_API_CALL WexhollowReserve(OrtAllocator* allocator, size_t size) {
    self(allocator)->total_reserved += size;
    return debug_alloc(size);
}

// Only counts the call. Out gets null and the null status returned means success to the C API, so
// no statistics are reported.
OrtStatus* ORT_API_CALL WexhollowGetStats(const OrtAllocator* allocator, OrtKeyValuePairs** out) noexcept {
    ++const_cast<WexhollowOrtAllocator*>(self(allocator))->stats_requested;
    if (out) *out = nullptr;
    return nullptr;
}

void* ORT_API_CALL WexhollowAllocOnStream(OrtAllocator* allocator, size_t size, OrtSyncStream* /*stream*/) {
    self(allocator)->total_alloc_on_stream += size;
    return debug_alloc(size);
}

}  // namespace

// OrtAllocator{} zeroes the whole table first, so any slot not set below stays null.
WexhollowOrtAllocator::WexhollowOrtAllocator(const OrtMemoryInfo* info) : OrtAllocator{}, memory_info(info) {
    // The version tells the runtime which slots of the table it may read.
    version = kOrtApiVersion;
    Alloc = WexhollowAlloc;
    Free = WexhollowFree;
    Info = WexhollowInfo;
    Reserve = WexhollowReserve;
    GetStats = WexhollowGetStats;
    AllocOnStream = WexhollowAllocOnStream;
}

void WexhollowOrtAllocator::print_stats() {
    print_size("Total allocated: ", total_allocated);
    print_size("Total freed: ", total_freed);
    print_size("Total reserved: ", total_reserved);
    print_size("Total stats requested: ", stats_requested);
    print_size("Total stats released: ", stats_released);
    print_size("Total alloc on stream: ", total_alloc_on_stream);
    char text[96];
    std::snprintf(text, sizeof text, "Allocated blocks: %zu", live_blocks.size());
    std::cerr << text << "\n";
    for (const auto& [address, size] : live_blocks) {
        std::snprintf(text, sizeof text, "  %p: %zu", address, size);
        std::cerr << text << "\n";
    }
    std::cerr.flush();
    // Clearing after printing makes each report cover only the time since the previous one.
    // Cleared blocks are forgotten, not freed.
    total_allocated = total_freed = total_reserved = 0;
    stats_requested = stats_released = total_alloc_on_stream = 0;
    live_blocks.clear();
}

}  // namespace wexhollow
