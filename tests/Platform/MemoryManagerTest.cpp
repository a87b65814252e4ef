#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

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
    EXPECT_EQ(MEM_REALLOC(p, 0), p);
    EXPECT_EQ(MemoryManager::GetSize(p), 64);
    MemoryManager::Free(p);
}

TEST(MemoryManager, GrowthCopiesOldBytesAndZeroesTail) {
    auto* p = static_cast<unsigned char*>(MEM_ALLOC(8));
    std::memset(p, 0xAB, 8);
    auto* q = static_cast<unsigned char*>(MEM_REALLOC(p, 32));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(MemoryManager::GetSize(q), 32);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(q[i], 0xAB);
    for (int i = 8; i < 32; ++i) EXPECT_EQ(q[i], 0);
    MemoryManager::Free(q);
}

TEST(MemoryManager, GrowKeepsOldBytesSizeAndTotals) {
    // From short and longer blocks, to a size the heap may have to move
    // and to a nearby one it may extend in place.
    struct Case {
        size_t from, to;
    };
    for (Case c : {Case{8, 1 << 20}, Case{8, 40}, Case{255, 256}, Case{300, 1 << 20}, Case{300, 400}}) {
        int64_t bytes = MemoryManager::BytesInUse(), blocks = MemoryManager::BlocksInUse();
        auto* p = static_cast<unsigned char*>(MemoryManager::Grow(nullptr, c.from, __FILE__, __LINE__));
        ASSERT_TRUE(MemoryManager::IsTracked(p));
        for (size_t i = 0; i < c.from; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
        EXPECT_EQ(MemoryManager::Grow(p, 4, __FILE__, __LINE__), p) << "a large enough block is kept";
        auto* q = static_cast<unsigned char*>(MemoryManager::Grow(p, c.to, __FILE__, __LINE__));
        ASSERT_TRUE(MemoryManager::IsTracked(q));
        EXPECT_EQ(MemoryManager::GetSize(q), static_cast<int>(c.to));
        for (size_t i = 0; i < c.from; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 1)) << c.from << " at " << i;
        EXPECT_EQ(MemoryManager::BytesInUse(), bytes + static_cast<int64_t>(c.to));
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocks + 1);
        MemoryManager::Free(q);
        EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
    }
}

TEST(MemoryManager, NullAndForeignBlocksAreHarmless) {
    MemoryManager::Free(nullptr);
    EXPECT_EQ(MemoryManager::GetSize(nullptr), 0);
    EXPECT_FALSE(MemoryManager::IsTracked(nullptr));
    void* grown = MEM_REALLOC(nullptr, 5);
    EXPECT_EQ(MemoryManager::GetSize(grown), 5);
    MemoryManager::Free(grown);

    int64_t bytes = MemoryManager::BytesInUse(), blocks = MemoryManager::BlocksInUse();
    void* foreign = std::malloc(100);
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
        int64_t sum = 0;
        for (void* p : live) sum += MemoryManager::GetSize(p);
        ASSERT_EQ(MemoryManager::BytesInUse() - baseBytes, sum);
        ASSERT_EQ(MemoryManager::BlocksInUse() - baseBlocks, static_cast<int64_t>(live.size()));
        ASSERT_EQ(MemoryManager::BytesInUseDebugger(), MemoryManager::BytesInUse());
        ASSERT_EQ(MemoryManager::BytesInUseOverlay(), MemoryManager::BytesInUse());
    }
    for (void* p : live) MemoryManager::Free(p);
}

// Each thread keeps its own counters; the totals must still come out exact
// once the threads are done, whichever thread frees a block and whether or
// not the thread that took it has ended.
TEST(MemoryManager, TotalsStayExactAcrossThreads) {
    int64_t baseBytes = MemoryManager::BytesInUse(), baseBlocks = MemoryManager::BlocksInUse();
    constexpr int kThreads = 4, kKept = 50;
    std::vector<std::vector<void*>> kept(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &kept] {
            std::mt19937 rng(static_cast<unsigned>(t));
            for (int i = 0; i < 5000; ++i) MemoryManager::Free(MEM_ALLOC(1 + rng() % 300));
            for (int i = 0; i < kKept; ++i) kept[static_cast<size_t>(t)].push_back(MEM_ALLOC(static_cast<size_t>(10 + t)));
        });
    }
    for (std::thread& th : threads) th.join();
    int64_t keptBytes = 0;
    for (int t = 0; t < kThreads; ++t) keptBytes += int64_t{kKept} * (10 + t);
    EXPECT_EQ(MemoryManager::BytesInUse() - baseBytes, keptBytes);
    EXPECT_EQ(MemoryManager::BlocksInUse() - baseBlocks, int64_t{kThreads} * kKept);

    // Freed here, on a thread that never took them; and by a thread that ends.
    for (void* p : kept[0]) MemoryManager::Free(p);
    std::thread([&kept] {
        for (void* p : kept[1]) MemoryManager::Free(p);
    }).join();
    EXPECT_EQ(MemoryManager::BlocksInUse() - baseBlocks, int64_t{kThreads - 2} * kKept);
    for (int t = 2; t < kThreads; ++t)
        for (void* p : kept[static_cast<size_t>(t)]) MemoryManager::Free(p);
    EXPECT_EQ(MemoryManager::BytesInUse(), baseBytes);
    EXPECT_EQ(MemoryManager::BlocksInUse(), baseBlocks);
    EXPECT_EQ(MemoryManager::BytesInUseDebugger(), baseBytes);
    EXPECT_EQ(MemoryManager::BytesInUseOverlay(), baseBytes);
}

// Small freed blocks are handed out again for requests of their size class;
// every request must still get all the bytes it asked for (the sanitizer
// sees any write past the system heap's block) and report its own size,
// through reuse, growth within the class and growth past it.
TEST(MemoryManager, ReusedSmallBlocksHoldWhatEachRequestAsks) {
    int64_t bytes = MemoryManager::BytesInUse(), blocks = MemoryManager::BlocksInUse();
    std::mt19937 rng(11);
    std::vector<std::pair<unsigned char*, size_t>> live;
    for (int step = 0; step < 20000; ++step) {
        if (live.size() < 300 && (live.empty() || rng() % 2 == 0)) {
            size_t size = 1 + rng() % 270;
            auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(size, __FILE__, __LINE__, rng() % 2 == 0));
            ASSERT_EQ(MemoryManager::GetSize(p), static_cast<int>(size));
            std::memset(p, static_cast<int>(size & 0xFF), size);
            live.emplace_back(p, size);
            continue;
        }
        size_t i = rng() % live.size();
        auto& [p, size] = live[i];
        for (size_t b = 0; b < size; ++b) ASSERT_EQ(p[b], static_cast<unsigned char>(size & 0xFF)) << size;
        if (rng() % 3 == 0) {
            size_t grown = size + 1 + rng() % 40;
            p = static_cast<unsigned char*>(MemoryManager::Grow(p, grown, __FILE__, __LINE__));
            ASSERT_EQ(MemoryManager::GetSize(p), static_cast<int>(grown));
            std::memset(p, static_cast<int>(grown & 0xFF), grown);
            size = grown;
        } else {
            MemoryManager::Free(p);
            live.erase(live.begin() + static_cast<long>(i));
        }
    }
    int64_t sum = 0;
    for (auto& [p, size] : live) sum += static_cast<int64_t>(size);
    EXPECT_EQ(MemoryManager::BytesInUse() - bytes, sum);
    EXPECT_EQ(MemoryManager::BlocksInUse() - blocks, static_cast<int64_t>(live.size()));
    for (auto& [p, size] : live) MemoryManager::Free(p);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

}  // namespace
