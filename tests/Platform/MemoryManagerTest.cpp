/*
 * Checks an allocator that puts a header before each block and keeps running totals of bytes and
 * blocks. Tests note the totals at the start and compare differences, because other code in the
 * process may hold blocks of its own. The first group covers sizes, header contents, resizing and
 * pointers the manager does not own; a random run then checks the totals after each operation. On
 * Linux with glibc, a last test asks the kernel whether new heap memory is already resident when a
 * block is handed out.
 */
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers through these macros, while Clang answers through __has_feature.
// That query sits in a nested #if because a preprocessor without it could not parse the call.
#define MM_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MM_TEST_SANITIZED 1
#endif
#endif

namespace {

TEST(MemoryManager, ZeroSizeAllocReturnsNullAndKeepsTotals) {
    int64_t bytes = MemoryManager::BytesInUse(), blocks = MemoryManager::BlocksInUse();
    EXPECT_EQ(MemoryManager::Alloc(0, __FILE__, __LINE__, true), nullptr);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

TEST(MemoryManager, HeaderCarriesSizeAndMarkers) {
    auto* p = static_cast<unsigned char*>(MEM_ALLOC(10));
    ASSERT_NE(p, nullptr);
    uint32_t words[4];
    // The header is the 16 bytes just before the pointer given to the caller: the requested size,
    // two fixed markers and a zero word. They are copied out, so the block is not read through
    // another type.
    std::memcpy(words, p - 16, 16);
    EXPECT_EQ(words[0], 10u);
    EXPECT_EQ(words[1], 0xDEADC0DEu);
    EXPECT_EQ(words[2], 0xBAADB00Bu);
    EXPECT_EQ(words[3], 0u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0);
    EXPECT_TRUE(MemoryManager::IsTracked(p));
    EXPECT_EQ(MemoryManager::GetSize(p), 10);
    MemoryManager::Free(p);
}

TEST(MemoryManager, ReAllocNeverShrinks) {
    void* p = MEM_ALLOC(64);
    EXPECT_EQ(MEM_REALLOC(p, 16), p);
    EXPECT_EQ(MemoryManager::GetSize(p), 64);
    // Even a size of 0 keeps the block and its recorded 64 bytes. It does not act as a free, so
    // the caller still owns p.
    EXPECT_EQ(MEM_REALLOC(p, 0), p);
    EXPECT_EQ(MemoryManager::GetSize(p), 64);
    MemoryManager::Free(p);
}

TEST(MemoryManager, GrowthCopiesOldBytesAndZeroesTail) {
    auto* p = static_cast<unsigned char*>(MEM_ALLOC(8));
    std::memset(p, 0xAB, 8);
    // The old pointer must not be used once the block has grown; from here on only q is valid.
    // Bytes 8 to 31 are new and must read as zero.
    auto* q = static_cast<unsigned char*>(MEM_REALLOC(p, 32));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(MemoryManager::GetSize(q), 32);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(q[i], 0xAB);
    for (int i = 8; i < 32; ++i) EXPECT_EQ(q[i], 0);
    MemoryManager::Free(q);
}

TEST(MemoryManager, GrowKeepsOldBytesSizeAndTotals) {
    int64_t bytes = MemoryManager::BytesInUse(), blocks = MemoryManager::BlocksInUse();
    auto* p = static_cast<unsigned char*>(MemoryManager::Grow(nullptr, 8, __FILE__, __LINE__));
    ASSERT_TRUE(MemoryManager::IsTracked(p));
    std::memset(p, 0xAB, 8);
    // A request below the current size returns the same pointer, so the 8 marked bytes are still
    // there for the larger Grow that follows.
    EXPECT_EQ(MemoryManager::Grow(p, 4, __FILE__, __LINE__), p) << "a large enough block is kept";
    // Large enough that the heap may have to move it.
    auto* q = static_cast<unsigned char*>(MemoryManager::Grow(p, 1 << 20, __FILE__, __LINE__));
    ASSERT_TRUE(MemoryManager::IsTracked(q));
    EXPECT_EQ(MemoryManager::GetSize(q), 1 << 20);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(q[i], 0xAB);
    // The total rises by exactly 1048576, not by 8 more: the old size leaves the total when the
    // new one enters, and the block still counts once even if it moved.
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes + (1 << 20));
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks + 1);
    MemoryManager::Free(q);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

TEST(MemoryManager, NullAndForeignBlocksAreHarmless) {
    MemoryManager::Free(nullptr);
    EXPECT_EQ(MemoryManager::GetSize(nullptr), 0);
    EXPECT_FALSE(MemoryManager::IsTracked(nullptr));
    // Resizing null works as a fresh allocation, so the result must be freed like any other block.
    void* grown = MEM_REALLOC(nullptr, 5);
    EXPECT_EQ(MemoryManager::GetSize(grown), 5);
    MemoryManager::Free(grown);

    int64_t bytes = MemoryManager::BytesInUse(), blocks = MemoryManager::BlocksInUse();
    void* foreign = std::malloc(100);
    // This pointer came from malloc and has no header of the manager's, so freeing it must leave
    // both totals as they were.
    MemoryManager::Free(foreign);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

TEST(MemoryManager, TotalsFollowRandomAllocations) {
    int64_t baseBytes = MemoryManager::BytesInUse(), baseBlocks = MemoryManager::BlocksInUse();
    std::mt19937 rng(7);
    std::vector<void*> live;
    for (int step = 0; step < 2000; ++step) {
        int op = static_cast<int>(rng() % 3);
        // An empty list forces an allocation, which also keeps the remainders below from dividing
        // by zero. Sizes run from 1 to 200, never 0, because a null result would be listed as live
        // without being counted as a block.
        if (op == 0 || live.empty()) {
            live.push_back(MEM_ALLOC(1 + rng() % 200));
        } else if (op == 1) {
            size_t i = rng() % live.size();
            live[i] = MEM_REALLOC(live[i], rng() % 400);
        } else {
            size_t i = rng() % live.size();
            MemoryManager::Free(live[i]);
            live.erase(live.begin() + static_cast<long>(i));
        }
        // Sizes are read back from the manager, not remembered from the requests, since a smaller
        // resize keeps the old size: 150 resized to 40 still counts as 150.
        int64_t sum = 0;
        for (void* p : live) sum += MemoryManager::GetSize(p);
        ASSERT_EQ(MemoryManager::BytesInUse() - baseBytes, sum);
        ASSERT_EQ(MemoryManager::BlocksInUse() - baseBlocks, static_cast<int64_t>(live.size()));
        ASSERT_EQ(MemoryManager::BytesInUseDebugger(), MemoryManager::BytesInUse());
        ASSERT_EQ(MemoryManager::BytesInUseOverlay(), MemoryManager::BytesInUse());
    }
    for (void* p : live) MemoryManager::Free(p);
}

#if defined(__linux__) && defined(__GLIBC__)
constexpr uintptr_t kPage = 4096;

// Pages of [from, to) that are not resident.
size_t MissingPages(uintptr_t from, uintptr_t to) {
    // Only pages wholly inside the range count, so the start is rounded up and the end down. From
    // 0x1100 to 0x4200 this leaves 0x2000 to 0x4000, two pages. The check that follows also stops
    // the unsigned difference from wrapping when no whole page is left.
    from = (from + kPage - 1) & ~(kPage - 1);
    to &= ~(kPage - 1);
    if (to <= from) return 0;
    std::vector<unsigned char> resident((to - from) / kPage);
    // If the kernel cannot answer, all pages are reported missing, so the failure shows up in the
    // test and does not pass as success. Otherwise the low bit of each byte tells whether that
    // page is resident.
    if (mincore(reinterpret_cast<void*>(from), to - from, resident.data()) != 0) return resident.size();
    size_t missing = 0;
    for (unsigned char r : resident) missing += (r & 1) ? 0 : 1;
    return missing;
}

bool KernelFillsInBulk() {
    void* probe = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    // Tries the bulk fill on one page of its own. A kernel that does not know this advice returns
    // an error, and the caller then skips the test.
    const bool filled = madvise(probe, kPage, MADV_POPULATE_WRITE) == 0;
    munmap(probe, kPage);
    return filled;
}

// Why the heap's fill is off in this build or kernel; null when on.
const char* WhyHeapNotFilled() {
#ifdef MM_TEST_SANITIZED
    return "the sanitizer's heap is not the system heap";
#endif
    return KernelFillsInBulk() ? nullptr : "the kernel does not fill memory in bulk";
}

// Memory new to the process comes resident with the block that reaches it,
// not a fault at a time as the caller first writes each page. The blocks are
// not cleared, so nothing but the fill makes their pages resident.
TEST(MemoryManager, NewHeapMemoryComesResident) {
    if (const char* why = WhyHeapNotFilled()) GTEST_SKIP() << why;
    const int64_t bytes = MemoryManager::BytesInUse(), blocks = MemoryManager::BlocksInUse();
    struct Case {
        const char* what;
        size_t size;
    };
    // Small blocks until one reaches past the break where the test began,
    // then one block so large that the system heap maps it on its own.
    for (const Case& c : {Case{"growth of the heap", size_t(64) << 10}, Case{"a mapped block", size_t(48) << 20}}) {
        SCOPED_TRACE(c.what);
        // The current end of the heap. Memory below it may already be resident from earlier use,
        // so it would prove nothing about the fill.
        const uintptr_t before = reinterpret_cast<uintptr_t>(sbrk(0));
        std::vector<void*> taken;
        uintptr_t from = 0, to = 0;
        for (int i = 0; i < 4096 && to == 0; ++i) {
            void* p = MemoryManager::Alloc(c.size, __FILE__, __LINE__, false);
            // Blocks are held until the measurement is done. If they were freed at once, the heap
            // could hand out the same memory again and never reach past its old end.
            taken.push_back(p);
            const uintptr_t start = reinterpret_cast<uintptr_t>(p), end = start + c.size;
            // A block counts once it ends above the heap, as a separate mapping can, or more than
            // four pages past the old end. With the old end at 0x100000, a block from 0xFC000 to
            // 0x10C000 qualifies and is measured from 0x100000. The comma keeps both assignments
            // under the if, and setting the end stops the loop.
            if (end > reinterpret_cast<uintptr_t>(sbrk(0)) || end > before + 4 * kPage)
                from = start > before ? start : before, to = end;
        }
        ASSERT_NE(to, 0u);
        // More than two pages are needed so that at least one whole page remains after rounding;
        // with none, the count of missing pages would be 0 without looking at anything.
        EXPECT_GT(to - from, 2 * kPage);
        EXPECT_EQ(MissingPages(from, to), 0u);
        for (void* p : taken) MemoryManager::Free(p);
    }
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

#endif

}  // namespace
