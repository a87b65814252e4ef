// Lookups in the instance-id and data-structure-map sized tables.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Files/Support/Support_CRC32.h"
#include "Platform/Hash.h"

namespace {

void BM_CHashFindInstanceIds(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    CHash<int> table(512);
    // Sized in full before the inserts, because the table is given pointers into it and a
    // reallocation would move the elements.
    std::vector<int> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) table.Insert(100000 + i, &values[static_cast<size_t>(i)]);
    int key = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.Find(100000 + key));
        // 7919 is prime and shares no factor with the counts used, so every id is visited before
        // one repeats: with 100 ids the keys run 0, 19, 38.
        key = (key + 7919) % count;
    }
}
BENCHMARK(BM_CHashFindInstanceIds)->Arg(100)->Arg(2000)->Arg(20000);

void BM_CHashFindStringKeys(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    CHash<int> table(4096);
    std::vector<std::string> keys;
    std::vector<int> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        keys.push_back("key_" + std::to_string(i));
        table.Insert(static_cast<int32_t>(CRC32(keys.back().c_str())), &values[static_cast<size_t>(i)]);
    }
    size_t i = 0;
    for (auto _ : state) {
        // The checksum is computed inside the loop, so the time covers hashing the name as well as
        // finding it. The cast must match the one used at insertion.
        benchmark::DoNotOptimize(table.Find(static_cast<int32_t>(CRC32(keys[i].c_str()))));
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_CHashFindStringKeys)->Arg(1000)->Arg(50000);

}  // namespace
