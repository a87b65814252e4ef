#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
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
    int64_t bytes = MemoryManager::BytesInUse(), blocks = MemoryManager::BlocksInUse();
    auto* p = static_cast<unsigned char*>(MemoryManager::Grow(nullptr, 8, __FILE__, __LINE__));
    ASSERT_TRUE(MemoryManager::IsTracked(p));
    std::memset(p, 0xAB, 8);
    EXPECT_EQ(MemoryManager::Grow(p, 4, __FILE__, __LINE__), p) << "a large enough block is kept";
    // Large enough that the heap may have to move it.
    auto* q = static_cast<unsigned char*>(MemoryManager::Grow(p, 1 << 20, __FILE__, __LINE__));
    ASSERT_TRUE(MemoryManager::IsTracked(q));
    EXPECT_EQ(MemoryManager::GetSize(q), 1 << 20);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(q[i], 0xAB);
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

}  // namespace
