#include "Platform/MemoryManager.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "Files/Base/Console.h"

#if defined(__SANITIZE_ADDRESS__)
#define LARKSPIRE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LARKSPIRE_ASAN 1
#endif
#endif
#ifdef LARKSPIRE_ASAN
#include <sanitizer/asan_interface.h>
#endif
#include "Shim/Win32/Win32Shim.h"

namespace {

// Plain totals are allowed to drift while worker threads allocate, but
// relaxed atomics cost nothing and keep the sanitizers quiet.
// The debugger's and the overlay's byte totals always equal the main one,
// so one counter serves all three: every block costs two atomic adds, not four.
std::atomic<int64_t> g_bytesInUse{0};
std::atomic<int64_t> g_blocksInUse{0};

void AddTotals(int64_t bytes, int64_t blocks) {
    g_bytesInUse.fetch_add(bytes, std::memory_order_relaxed);
    if (blocks != 0) g_blocksInUse.fetch_add(blocks, std::memory_order_relaxed);
}

MemoryBlockHeader* HeaderOf(const void* p) {
    return reinterpret_cast<MemoryBlockHeader*>(static_cast<char*>(const_cast<void*>(p)) - sizeof(MemoryBlockHeader));
}

// Linux has no "malloc calls the new-handler" mode, so the result is checked here.
void* CheckedMalloc(size_t n) {
    void* p = std::malloc(n);
    if (p == nullptr) OutOfMemoryHandler();
    return p;
}

}  // namespace

namespace MemoryManager {

void* Alloc(size_t size, const char*, int, bool clear) {
    if (size == 0) return nullptr;
    if (size > 0x7FFFFFFFu - sizeof(MemoryBlockHeader)) OutOfMemoryHandler();
    auto* header = static_cast<MemoryBlockHeader*>(CheckedMalloc(size + sizeof(MemoryBlockHeader)));
    header->size = static_cast<uint32_t>(size);
    header->marker1 = kMarker1;
    header->marker2 = kMarker2;
    header->reserved = 0;
    AddTotals(static_cast<int64_t>(size), 1);
    void* user = header + 1;
    if (clear) std::memset(user, 0, size);
    return user;
}

bool IsTracked(const void* p) {
    if (p == nullptr) return false;
    const MemoryBlockHeader* h = HeaderOf(p);
#ifdef LARKSPIRE_ASAN
    // A foreign block has the system heap's own bookkeeping in front of it,
    // which the sanitizer guards; such a block cannot be ours.
    if (__asan_region_is_poisoned(const_cast<MemoryBlockHeader*>(h), sizeof *h) != nullptr) return false;
#endif
    return h->marker1 == kMarker1 && h->marker2 == kMarker2;
}

void Free(void* p) {
    if (p == nullptr) return;
    if (!IsTracked(p)) {
        std::free(p);
        return;
    }
    MemoryBlockHeader* h = HeaderOf(p);
    AddTotals(-static_cast<int64_t>(h->size & 0x7FFFFFFF), -1);
    // Clear the markers so a stale pointer is not taken for a live block.
    h->marker1 = 0;
    h->marker2 = 0;
    std::free(h);
}

int GetSize(const void* p) {
    if (p == nullptr) return 0;
    return static_cast<int>(HeaderOf(p)->size & 0x7FFFFFFF);
}

void* ReAlloc(void* p, size_t size, const char* file, int line) {
    if (p == nullptr) return Alloc(size, file, line, true);
    if (!IsTracked(p)) {
        std::fprintf(stderr, "MemoryManager::ReAlloc of a foreign block (%s:%d)\n", file ? file : "?", line);
        std::abort();
    }
    size_t old = static_cast<size_t>(GetSize(p));
    if (old >= size) return p;  // blocks never shrink
    void* grown = Alloc(size, file, line, false);
    std::memcpy(grown, p, old);
    std::memset(static_cast<char*>(grown) + old, 0, size - old);
    Free(p);
    return grown;
}

void* Grow(void* p, size_t size, const char* file, int line) {
    if (p == nullptr) return Alloc(size, file, line, false);
    if (!IsTracked(p)) {
        std::fprintf(stderr, "MemoryManager::Grow of a foreign block (%s:%d)\n", file ? file : "?", line);
        std::abort();
    }
    MemoryBlockHeader* h = HeaderOf(p);
    size_t old = h->size & 0x7FFFFFFF;
    if (old >= size) return p;
    if (size > 0x7FFFFFFFu - sizeof(MemoryBlockHeader)) OutOfMemoryHandler();
    // The markers go while the heap may move the block, so a stale copy of
    // the old pointer is never taken for a live block.
    h->marker1 = 0;
    h->marker2 = 0;
    auto* grown = static_cast<MemoryBlockHeader*>(std::realloc(h, size + sizeof(MemoryBlockHeader)));
    if (grown == nullptr) OutOfMemoryHandler();
    grown->size = static_cast<uint32_t>(size);
    grown->marker1 = kMarker1;
    grown->marker2 = kMarker2;
    AddTotals(static_cast<int64_t>(size - old), 0);
    return grown + 1;
}

void DumpTotals() {
    int64_t bytes = g_bytesInUse.load(std::memory_order_relaxed);
    Console_DebugOutput("Total memory used = %d(0x%08lx) bytes\n", static_cast<int>(bytes),
                        static_cast<unsigned long>(static_cast<uint32_t>(bytes)));
}

int64_t BytesInUse() { return g_bytesInUse.load(std::memory_order_relaxed); }
int64_t BlocksInUse() { return g_blocksInUse.load(std::memory_order_relaxed); }
int64_t BytesInUseDebugger() { return g_bytesInUse.load(std::memory_order_relaxed); }
int64_t BytesInUseOverlay() { return g_bytesInUse.load(std::memory_order_relaxed); }

}  // namespace MemoryManager

void OutOfMemoryHandler() {
    Shim_MessageBox("Out of Memory!", "Fatal Memory Error", SHIM_MB_TOPMOST);
    Shim_ExitProcess(-1);
}

void MemoryManager_InstallHandlers() {
    std::set_new_handler([] { OutOfMemoryHandler(); });
    MemoryManager_TuneHeap();
}

void MemoryManager_TuneHeap() {
#if defined(__GLIBC__) && !defined(LARKSPIRE_ASAN)
    // Growing texts, arrays and streams free and take large blocks all the
    // time. Left to its defaults glibc maps each large block afresh and trims
    // the heap top on every free, so every growth page-faults its memory in
    // again; keep blocks up to 32 MiB in the heap and up to 128 MiB of free
    // top.
    static bool tuned = false;
    if (tuned) return;
    tuned = true;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    mallopt(M_TOP_PAD, 4 << 20);
#endif
}
