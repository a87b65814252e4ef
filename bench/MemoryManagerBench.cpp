/*
 * Times one allocation and its matching free through the memory manager, for 16-byte and
 * 4,096-byte blocks.
 */
#include <benchmark/benchmark.h>

#include "Platform/MemoryManager.h"

static void BM_AllocFree(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = MEM_ALLOC(size);
        benchmark::DoNotOptimize(p);
        MemoryManager::Free(p);
    }
}
BENCHMARK(BM_AllocFree)->Arg(16)->Arg(4096);
