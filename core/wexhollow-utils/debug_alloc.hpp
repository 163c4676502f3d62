#pragma once
// Heap blocks behind a 32-byte header (total size, magic), so that a release
// can tell its own blocks from anything else, and a count of the bytes they
// hold. A foreign or damaged pointer is logged and never handed to the heap.
//
// Live blocks are also kept in a process-wide registry, and a pointer is
// looked up there before its header is read: a pointer that did not come from
// debug_alloc is never dereferenced (its "got" value reads 0x00000000).
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace wexhollow {

inline constexpr uint32_t DEBUG_ALLOC_MAGIC = 0x71a3beef;

struct DebugAllocHeader {
    uint64_t total_size;  // requested size + 32
    uint32_t magic;
    uint8_t unused[20];
};
static_assert(sizeof(DebugAllocHeader) == 32);

// Bytes held in debug blocks, headers included.
extern std::atomic<uint64_t> debug_allocated_bytes;

// Zero-filled; null when the heap refuses the block (nothing is counted then).
void* debug_alloc(size_t size);
// Null also when count * size does not fit.
void* debug_calloc(size_t count, size_t size);
// The block's total size (requested + 32); 0 for null and, after a log line,
// for a pointer that is not a live debug block.
size_t debug_alloc_get_size(const void* pointer);
// file, line and function name the caller, for the log line of a bad pointer.
void debug_free(void* pointer, const char* file, int line, const char* function);

}  // namespace wexhollow

#define DEBUG_FREE(pointer) ::wexhollow::debug_free((pointer), __FILE__, __LINE__, __func__)
