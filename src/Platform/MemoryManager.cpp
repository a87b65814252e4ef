#include "Platform/MemoryManager.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

// The running totals are kept per thread: a locked add on every allocation
// and free costs more than the allocation itself, while a thread's own
// counters take plain stores. Readers, which are rare, sum every thread's
// counters under the lock; a thread's figures move to the retired totals
// when it ends, and a thread past that point adds to those directly.
//
// Each thread also keeps small freed blocks, one list per 16-byte size
// class, for its next allocations of that class: taking and giving such a
// block costs a few instructions where the system heap costs a hundred. A
// block of at most kSmallLargest bytes always has room for its whole class,
// so any block of a class serves any request of it.
constexpr size_t kSmallLargest = 240;
constexpr size_t kSmallClasses = kSmallLargest / 16 + 1;
constexpr uint32_t kCachedPerClass = 64;

inline size_t SmallClass(size_t size) { return (size + 15) >> 4; }
inline size_t SmallCapacity(size_t size) { return SmallClass(size) << 4; }

struct ThreadTotals {
    std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> blocks{0};
    ThreadTotals* next = nullptr;
    ThreadTotals* prev = nullptr;
    // A kept block's header holds the link in place of its size and first
    // marker; its second marker is 0, so it never passes for a live block.
    MemoryBlockHeader* kept[kSmallClasses] = {};
    uint32_t keptCount[kSmallClasses] = {};
};

MemoryBlockHeader*& KeptLink(MemoryBlockHeader* h) { return *reinterpret_cast<MemoryBlockHeader**>(h); }

// While kept, a block's bytes are off limits: the sanitizer reports a use
// through a stale pointer as it would after a real free.
void HideKept(MemoryBlockHeader* h, size_t capacity) {
#ifdef LARKSPIRE_ASAN
    ASAN_POISON_MEMORY_REGION(h + 1, capacity);
#else
    (void)h, (void)capacity;
#endif
}
void ShowKept(MemoryBlockHeader* h, size_t capacity) {
#ifdef LARKSPIRE_ASAN
    ASAN_UNPOISON_MEMORY_REGION(h + 1, capacity);
#else
    (void)h, (void)capacity;
#endif
}

void FreeKept(ThreadTotals* t) {
    for (size_t c = 0; c < kSmallClasses; ++c) {
        for (MemoryBlockHeader* h = t->kept[c]; h != nullptr;) {
            MemoryBlockHeader* next = KeptLink(h);
            ShowKept(h, c << 4);
            std::free(h);
            h = next;
        }
        t->kept[c] = nullptr;
        t->keptCount[c] = 0;
    }
}

std::mutex g_totalsLock;
ThreadTotals* g_threadTotals = nullptr;  // every live thread's, under the lock
std::atomic<int64_t> g_retiredBytes{0};
std::atomic<int64_t> g_retiredBlocks{0};

thread_local ThreadTotals* t_totals = nullptr;
thread_local bool t_totalsRetired = false;

void RetireTotals(ThreadTotals* t) {
    FreeKept(t);
    std::lock_guard<std::mutex> lock(g_totalsLock);
    g_retiredBytes.fetch_add(t->bytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
    g_retiredBlocks.fetch_add(t->blocks.load(std::memory_order_relaxed), std::memory_order_relaxed);
    if (t->prev != nullptr) t->prev->next = t->next; else g_threadTotals = t->next;
    if (t->next != nullptr) t->next->prev = t->prev;
    delete t;
}

// Retires the thread's counters when the thread ends.
struct TotalsRetirer {
    ~TotalsRetirer() {
        ThreadTotals* t = t_totals;
        t_totals = nullptr;
        t_totalsRetired = true;
        if (t != nullptr) RetireTotals(t);
    }
};

[[gnu::noinline]] ThreadTotals* RegisterThreadTotals() {
    if (t_totalsRetired) return nullptr;
    static thread_local TotalsRetirer retirer;
    auto* t = new ThreadTotals;
    std::lock_guard<std::mutex> lock(g_totalsLock);
    t->next = g_threadTotals;
    if (g_threadTotals != nullptr) g_threadTotals->prev = t;
    g_threadTotals = t;
    t_totals = t;
    return t;
}

// The thread's own record; null once the thread is ending.
inline ThreadTotals* MyTotals() {
    ThreadTotals* t = t_totals;
    return t != nullptr ? t : RegisterThreadTotals();
}

void AddTotals(ThreadTotals* t, int64_t bytes, int64_t blocks) {
    if (t == nullptr) {
        g_retiredBytes.fetch_add(bytes, std::memory_order_relaxed);
        g_retiredBlocks.fetch_add(blocks, std::memory_order_relaxed);
        return;
    }
    // Only this thread writes these: a load and a store, no locked add.
    t->bytes.store(t->bytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
    t->blocks.store(t->blocks.load(std::memory_order_relaxed) + blocks, std::memory_order_relaxed);
}

int64_t SumTotals(bool bytes) {
    std::lock_guard<std::mutex> lock(g_totalsLock);
    int64_t sum = (bytes ? g_retiredBytes : g_retiredBlocks).load(std::memory_order_relaxed);
    for (ThreadTotals* t = g_threadTotals; t != nullptr; t = t->next) {
        sum += (bytes ? t->bytes : t->blocks).load(std::memory_order_relaxed);
    }
    return sum;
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
    ThreadTotals* t = MyTotals();
    MemoryBlockHeader* header;
    if (size <= kSmallLargest) {
        size_t c = SmallClass(size);
        header = t != nullptr ? t->kept[c] : nullptr;
        if (header != nullptr) {
            t->kept[c] = KeptLink(header);
            --t->keptCount[c];
            ShowKept(header, c << 4);
        } else {
            header = static_cast<MemoryBlockHeader*>(CheckedMalloc((c << 4) + sizeof(MemoryBlockHeader)));
        }
    } else {
        header = static_cast<MemoryBlockHeader*>(CheckedMalloc(size + sizeof(MemoryBlockHeader)));
    }
    header->size = static_cast<uint32_t>(size);
    header->marker1 = kMarker1;
    header->marker2 = kMarker2;
    header->reserved = 0;
    AddTotals(t, static_cast<int64_t>(size), 1);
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
    size_t size = h->size & 0x7FFFFFFF;
    ThreadTotals* t = MyTotals();
    AddTotals(t, -static_cast<int64_t>(size), -1);
    // Clear the markers so a stale pointer is not taken for a live block.
    h->marker1 = 0;
    h->marker2 = 0;
    if (t != nullptr && size <= kSmallLargest) {
        size_t c = SmallClass(size);
        if (t->keptCount[c] < kCachedPerClass) {
            KeptLink(h) = t->kept[c];
            t->kept[c] = h;
            ++t->keptCount[c];
            HideKept(h, c << 4);
            return;
        }
    }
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
    if (old <= kSmallLargest && size <= SmallCapacity(old)) {
        // Still within the room of its size class.
        h->size = static_cast<uint32_t>(size);
        AddTotals(MyTotals(), static_cast<int64_t>(size - old), 0);
        return p;
    }
    // The markers go while the heap may move the block, so a stale copy of
    // the old pointer is never taken for a live block.
    h->marker1 = 0;
    h->marker2 = 0;
    size_t capacity = size <= kSmallLargest ? SmallCapacity(size) : size;
    auto* grown = static_cast<MemoryBlockHeader*>(std::realloc(h, capacity + sizeof(MemoryBlockHeader)));
    if (grown == nullptr) OutOfMemoryHandler();
    grown->size = static_cast<uint32_t>(size);
    grown->marker1 = kMarker1;
    grown->marker2 = kMarker2;
    AddTotals(MyTotals(), static_cast<int64_t>(size - old), 0);
    return grown + 1;
}

void DumpTotals() {
    int64_t bytes = SumTotals(true);
    Console_DebugOutput("Total memory used = %d(0x%08lx) bytes\n", static_cast<int>(bytes),
                        static_cast<unsigned long>(static_cast<uint32_t>(bytes)));
}

// The debugger's and the overlay's figures are the same total.
int64_t BytesInUse() { return SumTotals(true); }
int64_t BlocksInUse() { return SumTotals(false); }
int64_t BytesInUseDebugger() { return SumTotals(true); }
int64_t BytesInUseOverlay() { return SumTotals(true); }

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
