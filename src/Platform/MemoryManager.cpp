#include "Platform/MemoryManager.h"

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

// The free top the tuned heap keeps before trimming, which a warmer turns
// off while it runs and sets back.
constexpr int kTrimThreshold = 128 << 20;
// What the game's start warms of the heap's top: the window's buffers and
// the package's tables fit in it.
constexpr size_t kWarmBytes = size_t(16) << 20;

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
// The system heap trims its top only on freeing a chunk at least this large.
constexpr size_t kLargeBlock = size_t(64) << 10;
std::atomic<uintptr_t> g_filledTo{0};
std::atomic<uintptr_t> g_advisedTo{0};
std::atomic<uintptr_t> g_heapBase{0};
// A kernel without an advice says EINVAL once; memory then comes as usual.
std::atomic<bool> g_fillRefused{false};
std::atomic<bool> g_hugeRefused{false};

// The range a warmer touches, and how far it got (see StartWarmer).
std::atomic<uintptr_t> g_warmFrom{0};
std::atomic<uintptr_t> g_warmedTo{0};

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
    // Pages a warmer has touched need no fill.
    const uintptr_t warmed = g_warmedTo.load(std::memory_order_relaxed);
    if (from >= g_warmFrom.load(std::memory_order_relaxed) && from < warmed) {
        from = warmed;
        if (end <= from) {
            g_filledTo.store(from, std::memory_order_relaxed);
            return;
        }
    }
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
    Below(g_warmedTo, brk);
}

#if defined(__x86_64__) || defined(__aarch64__)
#define LARKSPIRE_HEAP_WARM 1
// Pages touched by the warmer at a time: the fill holds the memory-map lock
// only this long, and a break moved meanwhile on the main thread waits for it.
constexpr uintptr_t kWarmStep = uintptr_t(64) << 10;
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
constexpr uintptr_t kWarmLead = uintptr_t(2) << 20;
std::atomic<bool> g_tuned{false};
// 1 while a warmer runs; waited on by whoever must stop it.
std::atomic<int> g_warming{0};
std::atomic<bool> g_stopWarming{false};
uintptr_t g_warmTo = 0;  // written before the warmer starts
// A block of the heap to touch before the heap's top: written before the
// warmer starts; empty when none.
uintptr_t g_firstFrom = 0, g_firstTo = 0;

// A read of one byte of a page that may hold a block another thread writes:
// the compiler neither sees nor drops it, and nothing is written.
inline void TouchPage(uintptr_t at) {
    unsigned v;
#if defined(__x86_64__)
    asm volatile("movzbl (%1), %0" : "=r"(v) : "r"(at));
#else
    asm volatile("ldrb %w0, [%1]" : "=r"(v) : "r"(at));
#endif
    (void)v;
}

// Raises a mark that stands below to.
void Raise(std::atomic<uintptr_t>& mark, uintptr_t to) {
    uintptr_t m = mark.load(std::memory_order_relaxed);
    while (m < to && !mark.compare_exchange_weak(m, to, std::memory_order_relaxed)) {
    }
}

// The cost of a page's first touch is paid once, by whichever thread comes
// first. The warmer fills the range and touches every page of it, low to
// high as the heap's top is handed out, so the main thread finds its new
// memory ready. Trimming is off while it runs: the range stays mapped.
void* Warm(void*) {
    // A block already written by the kernel is new to the game's own reads
    // all the same: its pages are touched first, without a fill.
    for (uintptr_t at = g_firstFrom; at < g_firstTo; at += kWarmStep) {
        if (g_stopWarming.load(std::memory_order_relaxed)) break;
        for (uintptr_t page = at, end = std::min(at + kWarmStep, g_firstTo); page < end; page += kPage)
            TouchPage(page);
    }
    for (uintptr_t at = g_warmFrom.load(std::memory_order_relaxed); at < g_warmTo; at += kWarmStep) {
        if (g_stopWarming.load(std::memory_order_relaxed) || g_fillRefused.load(std::memory_order_relaxed)) break;
        const uintptr_t end = std::min(at + kWarmStep, g_warmTo);
        Advise(at, end, MADV_POPULATE_WRITE, g_fillRefused);
        for (uintptr_t page = at; page < end; page += kPage) TouchPage(page);
        g_warmedTo.store(end, std::memory_order_relaxed);
    }
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    g_warming.store(0, std::memory_order_release);
    g_warming.notify_all();
    return nullptr;
}

// A child forked while a warmer ran has no warmer: trims come back.
void ForgetWarmer() {
    if (g_warming.exchange(0) == 0) return;
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

// Maps the heap's top bytes ahead (a block taken and freed at once stays in
// the heap: trimming is off) and starts a warmer over it, after the first
// block when that lies in the heap.
MemoryManager_WarmRange StartWarmer(size_t bytes, const void* first = nullptr, size_t firstBytes = 0) {
    if (!g_tuned.load(std::memory_order_relaxed) || g_fillRefused.load(std::memory_order_relaxed)) return {};
    static const bool forks = pthread_atfork(nullptr, nullptr, ForgetWarmer) == 0;
    int idle = 0;
    if (!forks || !g_warming.compare_exchange_strong(idle, 1)) return {};
    g_stopWarming.store(false, std::memory_order_relaxed);
    mallopt(M_TRIM_THRESHOLD, -1);
    const uintptr_t before = Break();
    // Below the break, from the heap's lowest block on, nothing is handed
    // back while trimming is off: the block stays mapped even if freed.
    const uintptr_t firstAt = reinterpret_cast<uintptr_t>(first), heapBase = g_heapBase.load(std::memory_order_relaxed);
    const bool inHeap = first != nullptr && heapBase != 0 && firstAt >= heapBase &&
                        firstAt < before && firstBytes <= before - firstAt;
    g_firstFrom = inHeap ? PageDown(firstAt) : 0;
    g_firstTo = inHeap ? std::min(PageUp(firstAt + firstBytes), PageDown(before)) : 0;
    void* block = std::malloc(bytes);
    const uintptr_t after = Break(), start = reinterpret_cast<uintptr_t>(block);
    // Only the main heap's top moves the break: a block that ends in the part
    // the break just grew by is in the heap, which stays mapped up to it.
    bool started = start != 0 && after > before && start + bytes > before && start + bytes <= after;
    // The first blocks come at once, before a warmer could reach them: those
    // are left to the fill, in huge pages up to a huge page's bound.
    const uintptr_t lead = (start + kWarmLead + kHugePage - 1) & ~(kHugePage - 1);
    g_warmTo = PageDown(start + bytes);
    std::free(block);
    started = started && lead < g_warmTo;
    g_warmedTo.store(0, std::memory_order_relaxed);
    g_warmFrom.store(started ? lead : 0, std::memory_order_relaxed);
    if (started) {
        Advise(PageUp(start), lead, MADV_HUGEPAGE, g_hugeRefused);
        // Small pages in the warmer's range: filling a huge page holds the
        // memory-map lock for milliseconds, and the main thread's calls wait.
        Raise(g_advisedTo, g_warmTo);
        // The warmer takes no signal meant for the game.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        pthread_attr_t attr;
        pthread_t thread;
        started = pthread_attr_init(&attr) == 0;
        if (started) {
            pthread_attr_setstacksize(&attr, size_t(64) << 10);
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
            started = pthread_create(&thread, &attr, Warm, nullptr) == 0;
            pthread_attr_destroy(&attr);
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    if (!started) {
        g_warmFrom.store(0, std::memory_order_relaxed);
        mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
        g_warming.store(0, std::memory_order_release);
        return {};
    }
    return {lead, g_warmTo, g_firstFrom, g_firstTo};
}

// Stops a running warmer early (or lets it finish) and waits for its end.
void AwaitWarmer(bool stop) {
    if (stop) g_stopWarming.store(true, std::memory_order_relaxed);
    for (int w = g_warming.load(std::memory_order_acquire); w != 0; w = g_warming.load(std::memory_order_acquire))
        g_warming.wait(w, std::memory_order_acquire);
}
#endif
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
#ifdef LARKSPIRE_HEAP_WARM
    g_tuned.store(true, std::memory_order_relaxed);
#endif
}

void MemoryManager_WarmHeapAhead(const void* first, size_t firstBytes) {
    MemoryManager_WarmHeap(kWarmBytes, first, firstBytes);
}

MemoryManager_WarmRange MemoryManager_WarmHeap(size_t bytes, const void* first, size_t firstBytes) {
#ifdef LARKSPIRE_HEAP_WARM
    return StartWarmer(bytes, first, firstBytes);
#else
    (void)bytes;
    (void)first;
    (void)firstBytes;
    return {};
#endif
}

void MemoryManager_AwaitWarmer() {
#ifdef LARKSPIRE_HEAP_WARM
    AwaitWarmer(false);
#endif
}

void MemoryManager_TrimHeap() {
#ifdef LARKSPIRE_HEAP_WARM
    // The warmer reads the heap's top, which the trim may hand back.
    AwaitWarmer(true);
#endif
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
#ifdef LARKSPIRE_HEAP_FILL
    // The free pages anywhere in the heap went back, not only its top: fill
    // again from the heap's start as blocks reach past it.
    g_filledTo.store(g_heapBase.load(std::memory_order_relaxed), std::memory_order_relaxed);
    g_warmedTo.store(0, std::memory_order_relaxed);
#endif
}
