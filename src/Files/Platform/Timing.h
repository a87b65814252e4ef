// The microsecond clock and the sleep that keeps the window responsive while
// the frame loop waits. The clock, the system sleep and the message pump sit
// behind seams so pacing can be checked without a wall clock.
#pragma once

#include <cstdint>

void Timing_Init();
// Microseconds since Timing_Init; monotonic, callable from any thread.
int64_t Timing_Time();
// Waits that long (cut to three seconds) while serving the message queue.
void Timing_Sleep(int64_t microseconds);
// The frame loop's entry point to the sleep.
void Support_Sleep(int64_t microseconds);

// The clock value taken by Timing_Init, which the game's randomize mixes in.
int64_t Timing_GetStartValue();
// Counter ticks per second (the counter here counts microseconds).
int64_t Timing_GetFrequency();

// Hooks the run loop calls when the main loop starts and once per frame.
void Platform_EnterMainLoop();
void Platform_CountFrame();

// Seams: a raw counter in microseconds, the system sleep in milliseconds and
// the message pump. Null restores the real one.
using TimingCounterFn = int64_t (*)();
using TimingSleepFn = void (*)(uint32_t milliseconds);
using TimingPumpFn = void (*)();
void Timing_SetCounter(TimingCounterFn counter);
void Timing_SetSystemSleep(TimingSleepFn sleep);
void Timing_SetPump(TimingPumpFn pump);
