#include "Files/Platform/Timing.h"

#include <time.h>

#include <atomic>

#include "Win32/LarkspireM.h"

namespace {

constexpr int64_t kMaxSleep = 3000000;

int64_t MonotonicMicroseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SystemSleep(uint32_t milliseconds) {
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

// Atomics because worker threads read the clock while tests swap the seams.
std::atomic<TimingCounterFn> g_counter{MonotonicMicroseconds};
std::atomic<TimingSleepFn> g_sleep{SystemSleep};
std::atomic<TimingPumpFn> g_pump{nullptr};
std::atomic<int64_t> g_start{0};
std::atomic<int64_t> g_startCopy{0};

}  // namespace

void Timing_Init() {
    // The counter already counts microseconds, so no conversion can overflow
    // however long the game runs.
    int64_t now = g_counter.load()();
    g_start.store(now);
    g_startCopy.store(now);
}

int64_t Timing_Time() { return g_counter.load()() - g_start.load(); }

void Timing_Sleep(int64_t microseconds) {
    if (microseconds <= 0) return;
    if (microseconds >= kMaxSleep) microseconds = kMaxSleep;
    const int64_t entry = Timing_Time();
    const int64_t target = entry + microseconds;
    // Whole milliseconds go to the system; the last one is spent pumping
    // messages so the wake-up is accurate and the window stays responsive.
    if (microseconds >= 2000) g_sleep.load()(static_cast<uint32_t>((microseconds - 1000) / 1000));
    for (;;) {
        TimingPumpFn pump = g_pump.load();
        if (pump) pump();
        else ProcessMessages();
        const int64_t now = Timing_Time();
        if (now >= target || now < entry) return;
    }
}

void Support_Sleep(int64_t microseconds) { Timing_Sleep(microseconds); }

int64_t Timing_GetStartValue() { return g_startCopy.load(); }
int64_t Timing_GetFrequency() { return 1000000; }

void Platform_EnterMainLoop() {}
void Platform_CountFrame() {}

void Timing_SetCounter(TimingCounterFn counter) { g_counter.store(counter ? counter : MonotonicMicroseconds); }
void Timing_SetSystemSleep(TimingSleepFn sleep) { g_sleep.store(sleep ? sleep : SystemSleep); }
void Timing_SetPump(TimingPumpFn pump) { g_pump.store(pump); }
