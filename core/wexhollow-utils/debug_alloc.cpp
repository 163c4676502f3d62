/*
 * Hands out zero-filled heap blocks, each preceded by a DebugAllocHeader, and records every
 * returned pointer in a process-wide registry guarded by one mutex. Size queries and releases
 * consult the registry before reading a header, so only pointers issued here and not yet freed are
 * read or freed; anything else is logged. debug_allocated_bytes adds and subtracts each block's
 * total, header included.
 */
#include "wexhollow-utils/debug_alloc.hpp"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "wexhollow-utils/log_line.hpp"

namespace wexhollow {

std::atomic<uint64_t> debug_allocated_bytes{0};

namespace {

constexpr size_t kHeader = sizeof(DebugAllocHeader);

// Never destroyed: blocks may be released during static destruction.
struct Registry {
    std::mutex mutex;
    std::unordered_set<const void*> live;
};

Registry& registry() {
    // Created on first use; function-local static initialization makes that first call
    // thread-safe.
    static Registry* r = new Registry;
    return *r;
}

DebugAllocHeader* header_of(const void* pointer) {
    return reinterpret_cast<DebugAllocHeader*>(static_cast<uint8_t*>(const_cast<void*>(pointer)) - kHeader);
}

// The magic of a live block, read under the registry's lock; 0 for anything else.
bool live_magic(const void* pointer, uint32_t* magic, uint64_t* total) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.live.count(pointer)) {
        *magic = 0;
        return false;
    }
    const DebugAllocHeader* header = header_of(pointer);
    *magic = header->magic;
    *total = header->total_size;
    return *magic == DEBUG_ALLOC_MAGIC;
}

}  // namespace

void* debug_alloc(size_t size) {
    // Rejects sizes whose header-inclusive total would wrap around size_t.
    if (size > SIZE_MAX - kHeader) return nullptr;
    const size_t total = size + kHeader;
    auto* block = static_cast<uint8_t*>(std::calloc(1, total));
    if (!block) return nullptr;
    auto* header = reinterpret_cast<DebugAllocHeader*>(block);
    header->total_size = total;
    header->magic = DEBUG_ALLOC_MAGIC;
    void* pointer = block + kHeader;
    try {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        // Insertion can throw bad_alloc; the block is then freed and null returned, so the counter
        // never includes an unregistered block.
        r.live.insert(pointer);
    } catch (const std::bad_alloc&) {
        std::free(block);
        return nullptr;
    }
    // Counted only after registration; for example, a 100-byte request adds 132.
    debug_allocated_bytes += total;
    return pointer;
}

void* debug_calloc(size_t count, size_t size) {
    // The division test avoids overflow. A zero size skips it and requests a 0-byte block, which
    // still gets a header.
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return debug_alloc(count * size);
}

size_t debug_alloc_get_size(const void* pointer) {
    if (!pointer) return 0;
    uint32_t magic = 0;
    uint64_t total = 0;
    if (live_magic(pointer, &magic, &total)) return total;
    WEXHOLLOW_LOG("Error: debug_alloc_get_size: Invalid magic number: got 0x%08x, expected 0x%08x", magic,
                  DEBUG_ALLOC_MAGIC);
    return 0;
}

void debug_free(void* pointer, const char* file, int line, const char* function) {
    if (!pointer) return;
    uint32_t magic = 0;
    uint64_t total = 0;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        if (r.live.count(pointer)) {
            const DebugAllocHeader* header = header_of(pointer);
            magic = header->magic;
            total = header->total_size;
            // Erased only when the magic matches, so a registered block with a damaged header
            // stays registered and is never freed.
            if (magic == DEBUG_ALLOC_MAGIC) r.live.erase(pointer);
        }
    }
    if (magic != DEBUG_ALLOC_MAGIC) {
        WEXHOLLOW_LOG("Error: DEBUG_FREE: Invalid magic number: got 0x%08x, expected 0x%08x at %s:%d %s", magic,
                      DEBUG_ALLOC_MAGIC, file ? file : "", line, function ? function : "");
        return;
    }
    debug_allocated_bytes -= total;
    // The heap is called outside the lock, with the block's start 32 bytes before the user
    // pointer.
    std::free(header_of(pointer));
}

}  // namespace wexhollow
