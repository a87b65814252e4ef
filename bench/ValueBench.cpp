// The value operations the interpreter runs on every instruction: copies,
// element reads and writes, and variable lookups.
#include <benchmark/benchmark.h>

#include "Files/Code/Value.h"
#include "Files/Variable/Variable_Class.h"

namespace {

// Times single value operations called straight from C++, without the interpreter around them. The
// copy, element read and variable benchmarks prepare their values first and time only the repeated
// operation, while BM_ArrayFillInOrder builds and frees a whole array in each iteration.
void BM_ValueCopyReal(benchmark::State& state) {
    VMValue src = {}, dst = {};
    src.real = 1.5;
    for (auto _ : state) {
        Value_Copy(&dst, &src);
        benchmark::DoNotOptimize(dst);
    }
}
BENCHMARK(BM_ValueCopyReal);

// Repeated assignment of texts that fit reuses the destination's block.
void BM_ValueCopyStringReused(benchmark::State& state) {
    VMValue src = {}, dst = {};
    Value_SetString(&src, "a text of moderate length");
    for (auto _ : state) {
        Value_Copy(&dst, &src);
        benchmark::DoNotOptimize(dst.str);
    }
    Value_Free(&src);
    Value_Free(&dst);
}
BENCHMARK(BM_ValueCopyStringReused);

// a[i] = i for a growing array: amortised constant per write.
void BM_ArrayFillInOrder(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        VMValue a = {}, v = {};
        // The array starts empty in each iteration, so its growth is part of the time, as is the
        // free below.
        for (int32_t i = 0; i < n; ++i) {
            v.real = i;
            Array_SetElement(&a, &v, i);
        }
        Value_Free(&a);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayFillInOrder)->Arg(1000)->Arg(30000);

void BM_ArrayGetElement(benchmark::State& state) {
    VMValue a = {}, v = {};
    for (int32_t i = 0; i < 1000; ++i) {
        v.real = i;
        Array_SetElement(&a, &v, i);
    }
    int32_t i = 0;
    for (auto _ : state) {
        VMValue out = {};
        Array_GetElement(&out, &a, i);
        benchmark::DoNotOptimize(out);
        // 7 shares no factor with 1,000, so all the cells are visited before one repeats: 0, 7,
        // ... 994, then 1.
        i = (i + 7) % 1000;
    }
    Value_Free(&a);
}
BENCHMARK(BM_ArrayGetElement);

void BM_VariableListGetSet(benchmark::State& state) {
    CVariableList list;
    VMValue v = {};
    // All 200 ids exist before timing starts, so the loop overwrites variables and adds none.
    for (int32_t id = 100000; id < 100200; ++id) list.Set(id, -1, &v);
    int32_t id = 100000;
    for (auto _ : state) {
        VMValue out = {};
        list.Get(id, -1, &out);
        out.real += 1;
        list.Set(id, -1, &out);
        // Wraps after the last id filled above, 100199.
        id = id == 100199 ? 100000 : id + 1;
    }
}
BENCHMARK(BM_VariableListGetSet);

}  // namespace
