// Time-line moments added and cleared one at a time, as
// timeline_moment_add_script and timeline_moment_clear do, in time order,
// latest first and scattered; and the lookups a running time line makes
// each step. Each shape at two sizes ten times apart.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "Files/timeline/Timeline_Main.h"

namespace {

enum Shape { kInOrder, kLatestFirst, kScattered };

// The time of the i-th moment of n in the shape; scattered visits every
// time once, in a stride prime to both sizes.
int TimeOf(Shape shape, int i, int n) {
    switch (shape) {
        case kInOrder: return i;
        case kLatestFirst: return n - 1 - i;
        default: return int((int64_t(i) * 7919) % n);
    }
}

void BM_TimelineMomentsAdded(benchmark::State& state) {
    const Shape shape = Shape(state.range(0));
    const int n = int(state.range(1));
    for (auto _ : state) {
        CTimeLine line;
        for (int i = 0; i < n; ++i) line.AddMomentScript(TimeOf(shape, i, n), i);
        benchmark::DoNotOptimize(line.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TimelineMomentsAdded)
    ->ArgsProduct({{kInOrder, kLatestFirst, kScattered}, {10000, 100000}})
    ->Unit(benchmark::kMillisecond);

void BM_TimelineMomentsCleared(benchmark::State& state) {
    const Shape shape = Shape(state.range(0));
    const int n = int(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        CTimeLine line;
        for (int i = 0; i < n; ++i) line.AddMomentScript(i, i);
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) line.DeleteMoment(TimeOf(shape, i, n));
        benchmark::DoNotOptimize(line.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TimelineMomentsCleared)
    ->ArgsProduct({{kInOrder, kLatestFirst, kScattered}, {10000, 100000}})
    ->Unit(benchmark::kMillisecond);

// What one running instance asks of its time line in a step: the moments
// between its old and new position, and the last moment's time, at
// positions spread over the whole time line.
void BM_TimelineStepLookups(benchmark::State& state) {
    const int n = int(state.range(0));
    CTimeLine line;
    for (int i = 0; i < n; ++i) line.AddMomentScript(i * 2, i);
    int64_t k = 0;
    for (auto _ : state) {
        const double position = double((k++ * 7919) % (int64_t(n) * 2));
        const int from = line.FirstAtOrAfter(position), to = line.FirstAtOrAfter(position + 1);
        for (int m = from; m < to; ++m) benchmark::DoNotOptimize(line.GetEvent(m));
        benchmark::DoNotOptimize(line.GetTime(line.GetCount() - 1));
    }
}
BENCHMARK(BM_TimelineStepLookups)->Arg(10000)->Arg(100000);

}  // namespace
