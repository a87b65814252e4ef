// The tracking heap: tables, strings and arrays live in blocks with a 16-byte
// header so the runtime can tell its own blocks from foreign ones, ask a
// block's size and keep running totals.
#pragma once

#include <cstddef>
#include <cstdint>

struct MemoryBlockHeader {
    uint32_t size;      // low 31 bits are the caller's size
    uint32_t marker1;   // 0xDEADC0DE
    uint32_t marker2;   // 0xBAADB00B
    uint32_t reserved;  // 0
};
static_assert(sizeof(MemoryBlockHeader) == 16);

namespace MemoryManager {

constexpr uint32_t kMarker1 = 0xDEADC0DE;
constexpr uint32_t kMarker2 = 0xBAADB00B;

void* Alloc(size_t size, const char* file, int line, bool clear = true);
void Free(void* p);
void* ReAlloc(void* p, size_t size, const char* file, int line);
// Grows a tracked block (or makes one from null) to at least size bytes,
// extending it in place where the system heap can. Unlike ReAlloc the bytes
// past the old size are not cleared: for callers that write them at once.
void* Grow(void* p, size_t size, const char* file, int line);
int GetSize(const void* p);
bool IsTracked(const void* p);
void DumpTotals();

// Replaces *field with ReAlloc(*field, size) and returns it.
template <typename T>
T* SetLength(T** field, size_t size, const char* file, int line) {
    *field = static_cast<T*>(ReAlloc(*field, size, file, line));
    return *field;
}

// Running totals: the three byte counters always hold the same value (the
// debugger status packet and the overlay each read their own).
int64_t BytesInUse();
int64_t BlocksInUse();
int64_t BytesInUseDebugger();
int64_t BytesInUseOverlay();

}  // namespace MemoryManager

// Shows "Out of Memory!" and ends the process with exit code -1.
[[noreturn]] void OutOfMemoryHandler();

// Installs OutOfMemoryHandler as operator new's handler; called first thing in main.
void MemoryManager_InstallHandlers();

// Keeps the system heap from handing large blocks back to the kernel on every free.
void MemoryManager_TuneHeap();

// Hands the system heap's free pages back to the kernel; blocks taken after
// it land on new pages again.
void MemoryManager_TrimHeap();

#define MEM_ALLOC(size) MemoryManager::Alloc((size), __FILE__, __LINE__, true)
#define MEM_REALLOC(p, size) MemoryManager::ReAlloc((p), (size), __FILE__, __LINE__)
