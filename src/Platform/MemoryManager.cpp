#include "Platform/MemoryManager.h"
#include "Platform/LargestBlock.h"
#include "Platform/GiveBack.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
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
std::atomic<int64_t> g_largestBlock{0};

#if defined(__GLIBC__) && !defined(LARKSPIRE_ASAN)
// The free top the tuned heap keeps before trimming.
constexpr int kTrimThreshold = 128 << 20;
#endif

void AddTotals(int64_t bytes, int64_t blocks) {
    g_bytesInUse.fetch_add(bytes, std::memory_order_relaxed);
    if (blocks != 0) g_blocksInUse.fetch_add(blocks, std::memory_order_relaxed);
}

MemoryBlockHeader* HeaderOf(const void* p) {
    return reinterpret_cast<MemoryBlockHeader*>(static_cast<char*>(const_cast<void*>(p)) - sizeof(MemoryBlockHeader));
}

#if defined(__linux__) && defined(__GLIBC__) && !defined(LARKSPIRE_ASAN)
#define LARKSPIRE_HEAP_FILL 1
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Each page the process touches for the first time costs a trap, and on a
// virtual machine the first touch of every new small page costs another even
// after the kernel filled it. So the main heap, which grows by moving the
// program break, is asked to come in huge pages and blocks that reach past
// the filled mark have the heap filled in one call up to their end and a
// little beyond, for the blocks (ours and operator new's) that follow.
// Plain relaxed atomics: a race between threads costs at most a second call
// for the same pages, or one missed, which then faults in as usual.
constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kFillAhead = uintptr_t(1) << 20;
// Blocks this large are mapped afresh on every allocation (the tuned heap's
// threshold), so their pages are always new.
constexpr size_t kMappedBlock = size_t(32) << 20;
// A block this large is worth huge pages.
constexpr size_t kHugeBlock = size_t(2) << 20;
// The system heap trims its top only on freeing a chunk at least this large.
constexpr size_t kLargeBlock = size_t(64) << 10;
std::atomic<uintptr_t> g_filledTo{0};
std::atomic<uintptr_t> g_advisedTo{0};
std::atomic<uintptr_t> g_heapBase{0};
// A kernel without an advice says EINVAL once; memory then comes as usual.
std::atomic<bool> g_fillRefused{false};
std::atomic<bool> g_hugeRefused{false};

uintptr_t PageDown(uintptr_t a) { return a & ~(kPage - 1); }
uintptr_t PageUp(uintptr_t a) { return (a + kPage - 1) & ~(kPage - 1); }
uintptr_t Break() { return reinterpret_cast<uintptr_t>(sbrk(0)); }

void Advise(uintptr_t from, uintptr_t to, int advice, std::atomic<bool>& refused) {
    if (to <= from || refused.load(std::memory_order_relaxed)) return;
    if (madvise(reinterpret_cast<void*>(from), to - from, advice) != 0 && errno == EINVAL)
        refused.store(true, std::memory_order_relaxed);
}

// Lowers a mark that stands above the break: the heap's top went back since.
uintptr_t Below(std::atomic<uintptr_t>& mark, uintptr_t brk) {
    uintptr_t m = mark.load(std::memory_order_relaxed);
    if (m > brk) mark.store(m = brk, std::memory_order_relaxed);
    return m;
}

[[gnu::noinline]] void FillPast(uintptr_t start, uintptr_t end) {
    const uintptr_t brk = PageUp(Break());
    if (end > brk) {
        // Not the main heap: another thread's arena or a mapped block.
        if (end - start >= kMappedBlock) {
            Advise(PageDown(start), PageUp(end), MADV_HUGEPAGE, g_hugeRefused);
            Advise(PageDown(start), PageUp(end), MADV_POPULATE_WRITE, g_fillRefused);
        }
        return;
    }
    uintptr_t base = g_heapBase.load(std::memory_order_relaxed);
    if (base == 0 || PageDown(start) < base) g_heapBase.store(base = PageDown(start), std::memory_order_relaxed);
    // The break's growth is a new mapping without the advice of the old one.
    const uintptr_t advised = Below(g_advisedTo, brk);
    if (advised < brk) {
        Advise(advised < base ? base : advised, brk, MADV_HUGEPAGE, g_hugeRefused);
        g_advisedTo.store(brk, std::memory_order_relaxed);
    }
    uintptr_t from = Below(g_filledTo, brk);
    if (end <= from) return;
    if (from < base) from = PageDown(start);
    const uintptr_t to = std::min(PageUp(end) + kFillAhead, brk);
    Advise(from, to, MADV_POPULATE_WRITE, g_fillRefused);
    g_filledTo.store(to, std::memory_order_relaxed);
}

// The system heap's block [start, start + bytes) is about to be used. A
// large block also looks at the break: a large free, ours or not, may have
// handed the heap's top back.
inline void FillHeap(const void* start, size_t bytes) {
    const uintptr_t s = reinterpret_cast<uintptr_t>(start);
    if (s + bytes > g_filledTo.load(std::memory_order_relaxed) || bytes >= kLargeBlock) FillPast(s, s + bytes);
}

// A large free may hand the heap's top back; pages the break later grows
// into again are new.
void NoteHeapTop() {
    const uintptr_t brk = PageUp(Break());
    Below(g_filledTo, brk);
    Below(g_advisedTo, brk);
}

#else
constexpr size_t kLargeBlock = size_t(64) << 10;
inline void FillHeap(const void*, size_t) {}
inline void NoteHeapTop() {}
#endif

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
    FillHeap(header, size + sizeof(MemoryBlockHeader));
    header->size = static_cast<uint32_t>(size);
    header->marker1 = kMarker1;
    header->marker2 = kMarker2;
    header->reserved = 0;
    AddTotals(static_cast<int64_t>(size), 1);
    int64_t largest = g_largestBlock.load(std::memory_order_relaxed);
    while (int64_t(size) > largest && !g_largestBlock.compare_exchange_weak(largest, int64_t(size))) {
    }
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
    const uint32_t size = h->size & 0x7FFFFFFF;
    AddTotals(-static_cast<int64_t>(size), -1);
    // Clear the markers so a stale pointer is not taken for a live block.
    h->marker1 = 0;
    h->marker2 = 0;
    std::free(h);
    // Only a free this large can make the system heap trim its top.
    if (size >= kLargeBlock) NoteHeapTop();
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
    FillHeap(grown, size + sizeof(MemoryBlockHeader));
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
int64_t LargestBlock() { return g_largestBlock.load(std::memory_order_relaxed); }
void ResetLargestBlock() { g_largestBlock.store(0, std::memory_order_relaxed); }

void GiveBack(const void* start, size_t length) {
#if defined(__linux__)
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t s = reinterpret_cast<uintptr_t>(start);
    if (length == 0 || s > UINTPTR_MAX - length) return;
    const uintptr_t from = (s + page - 1) & ~(page - 1), to = (s + length) & ~(page - 1);
    // Private anonymous pages: dropped, they come back zeroed if touched.
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#else
    (void)start;
    (void)length;
#endif
}

#if defined(__linux__)
namespace {
size_t PageSize() {
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return page;
}
size_t Mapped(size_t length) { return (length + PageSize() - 1) / PageSize() * PageSize(); }
#ifdef LARKSPIRE_ASAN
// Under the address sanitizer the block ends (16-byte aligned) against a page
// that cannot be touched, so a write past its end faults as the sanitizer's
// own guards would make it report; its pages still go back when it is freed.
size_t Lead(size_t length) { return Mapped(length) - (length + 15) / 16 * 16; }
size_t Guard() { return PageSize(); }
#else
size_t Lead(size_t) { return 0; }
size_t Guard() { return 0; }
#endif
}  // namespace

void* MapBlock(size_t length) {
    if (length == 0) return nullptr;
    if (length > SIZE_MAX / 2) OutOfMemoryHandler();
    void* p = mmap(nullptr, Mapped(length) + Guard(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) OutOfMemoryHandler();
    if (Guard() != 0) mprotect(static_cast<char*>(p) + Mapped(length), Guard(), PROT_NONE);
#ifdef LARKSPIRE_HEAP_FILL
    // Filled in one call (and in huge pages when large), as the heap's own
    // mapped blocks are: every byte of it is about to be written.
    const uintptr_t s = reinterpret_cast<uintptr_t>(p);
    if (length >= kHugeBlock) Advise(s, s + Mapped(length), MADV_HUGEPAGE, g_hugeRefused);
    Advise(s, s + Mapped(length), MADV_POPULATE_WRITE, g_fillRefused);
#endif
    return static_cast<char*>(p) + Lead(length);
}

void UnmapBlock(void* start, size_t length) {
    if (start != nullptr) munmap(static_cast<char*>(start) - Lead(length), Mapped(length) + Guard());
}
#else
void* MapBlock(size_t length) { return length == 0 ? nullptr : CheckedMalloc(length); }
void UnmapBlock(void* start, size_t) { std::free(start); }
#endif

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
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    mallopt(M_TOP_PAD, 4 << 20);
#endif
}

void MemoryManager_TrimHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
#ifdef LARKSPIRE_HEAP_FILL
    // The free pages anywhere in the heap went back, not only its top: fill
    // again from the heap's start as blocks reach past it.
    g_filledTo.store(g_heapBase.load(std::memory_order_relaxed), std::memory_order_relaxed);
#endif
}
