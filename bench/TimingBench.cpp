// The frame loop reads the clock several times a frame and waits with the
// pumping sleep: the clock must be cheap, and a frame's wait must end close
// to its target without spinning for long.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "Files/Platform/Timing.h"

namespace {

void BM_TimingTime(benchmark::State& state) {
    Timing_Init();
    for (auto _ : state) benchmark::DoNotOptimize(Timing_Time());
}
BENCHMARK(BM_TimingTime);

int g_pumps = 0;
void CountPump() { ++g_pumps; }

// One 60 Hz frame wait: reports how far past the target it woke and how
// often it pumped messages on the way.
void BM_TimingSleepFrame(benchmark::State& state) {
    Timing_Init();
    Timing_SetPump(CountPump);
    const int64_t wait = state.range(0);
    int64_t overshoot = 0;
    g_pumps = 0;
    for (auto _ : state) {
        const int64_t start = Timing_Time();
        Timing_Sleep(wait);
        overshoot += Timing_Time() - start - wait;
    }
    Timing_SetPump(nullptr);
    state.counters["overshoot_us"] = benchmark::Counter(static_cast<double>(overshoot), benchmark::Counter::kAvgIterations);
    state.counters["pumps"] = benchmark::Counter(static_cast<double>(g_pumps), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TimingSleepFrame)->Arg(16667)->Arg(1500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
