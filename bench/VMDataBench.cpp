// The data work behind the interpreter's heavy programs, measured at the level
// of the value, map and string operations: array fill and sum, map inserts
// and look-ups, queue and stack fills, and one-character string appends.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "Files/Base/Common.h"
#include "Files/Code/Value.h"
#include "Files/Support/DS_Map.h"
#include "Files/Support/DS_Queue.h"
#include "Files/Support/DS_Stack.h"
#include "Platform/MemoryManager.h"

namespace {

// 33 rounds of a = []; a[i] = i * 2 for 30,000 cells, then the sum of a[i].
void BM_ValueArrayFillAndSum(benchmark::State& state) {
    MemoryManager_TuneHeap();
    constexpr int32_t kCells = 30000;
    for (auto _ : state) {
        double total = 0;
        for (int round = 0; round < 33; ++round) {
            VMValue a = {}, v = {};
            for (int32_t i = 0; i < kCells; ++i) {
                v.real = i * 2.0;
                Array_SetElement(&a, &v, i);
            }
            VMValue cell = {};
            for (int32_t i = 0; i < kCells; ++i) {
                Array_GetElement(&cell, &a, i);
                total += cell.real;
            }
            Value_Free(&a);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 33 * kCells * 2);
}
BENCHMARK(BM_ValueArrayFillAndSum)->Unit(benchmark::kMillisecond);

// 200,000 adds of "k" + string(i), then 200,000 look-ups, in a default map.
void BM_DSMapInsertThenFind(benchmark::State& state) {
    MemoryManager_TuneHeap();
    const int n = static_cast<int>(state.range(0));
    std::vector<VMValue> keys(static_cast<size_t>(n));
    char text[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(text, sizeof text, "k%d", i);
        keys[static_cast<size_t>(i)] = VMValue{};
        Value_SetString(&keys[static_cast<size_t>(i)], text);
    }
    VMValue value = {};
    for (auto _ : state) {
        CDS_Map map;
        for (int i = 0; i < n; ++i) {
            value.real = i;
            map.Add(&keys[static_cast<size_t>(i)], &value);
        }
        double total = 0;
        for (int i = 0; i < n; ++i) total += map.Find(&keys[static_cast<size_t>(i)])->value.real;
        benchmark::DoNotOptimize(total);
    }
    for (VMValue& k : keys) Value_Free(&k);
    state.SetItemsProcessed(state.iterations() * n * 2);
}
BENCHMARK(BM_DSMapInsertThenFind)->Arg(200000)->Unit(benchmark::kMillisecond);

// A breadth-first walk's queue and a stack filled with n reals, then
// emptied: both grow 16 slots at a time, which must not copy them each time.
void BM_DSQueueAndStackFillThenEmpty(benchmark::State& state) {
    MemoryManager_TuneHeap();
    const int n = static_cast<int>(state.range(0));
    VMValue value = {};
    for (auto _ : state) {
        CDS_Queue queue;
        CDS_Stack stack;
        for (int i = 0; i < n; ++i) {
            value.real = i;
            queue.Enqueue(&value);
            stack.Push(&value);
        }
        double total = 0;
        while (const VMValue* v = queue.Dequeue()) total += v->real;
        while (const VMValue* v = stack.Pop()) total += v->real;
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * n * 2);
}
BENCHMARK(BM_DSQueueAndStackFillThenEmpty)->Arg(300000)->Unit(benchmark::kMillisecond);

// s = s + "x" 100,000 times as the interpreter runs it: the variable's text
// is copied to the stack, the operator joins the two texts into a new one,
// and the result is assigned back to the variable.
void BM_StringJoinAppendOneChar(benchmark::State& state) {
    MemoryManager_TuneHeap();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        VMValue s = {}, x = {};
        Value_SetString(&s, "");
        Value_SetString(&x, "x");
        for (int i = 0; i < n; ++i) {
            VMValue left = {};
            Value_Copy(&left, &s);
            VMValue joined = {};
            joined.kind = VALUE_STRING;
            joined.str = String_Join(left.str, x.str);  // consumes the left text
            left.str = nullptr;
            Array_SetElement(&s, &joined, ARRAY_WHOLE_VALUE);
            Value_Free(&joined);
        }
        benchmark::DoNotOptimize(s.str);
        Value_Free(&s);
        Value_Free(&x);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StringJoinAppendOneChar)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
