/*
 * Drives the sleep on a fake microsecond clock, so sleeps and pumps can be counted exactly without
 * real waiting. SetUp installs the fakes before Timing_Init, which takes the start value from the
 * counter; TearDown passes null for each and initialises again.
 */
#include "Files/Platform/Timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A fake clock: the counter only moves when the sleep or the pump moves it.
int64_t g_now = 0;
std::vector<uint32_t> g_sleeps;
int g_pumps = 0;
int64_t g_pumpStep = 100;

int64_t FakeCounter() { return g_now; }
void FakeSleep(uint32_t ms) {
    g_sleeps.push_back(ms);
    // The counter is in microseconds and the sleep in milliseconds.
    g_now += static_cast<int64_t>(ms) * 1000;
}
void FakePump() {
    ++g_pumps;
    g_now += g_pumpStep;
}

class TimingSleep : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 5000000;
        g_sleeps.clear();
        g_pumps = 0;
        g_pumpStep = 100;
        Timing_SetCounter(FakeCounter);
        Timing_SetSystemSleep(FakeSleep);
        Timing_SetPump(FakePump);
        Timing_Init();
    }
    void TearDown() override {
        Timing_SetCounter(nullptr);
        Timing_SetSystemSleep(nullptr);
        Timing_SetPump(nullptr);
        Timing_Init();
    }
};

TEST_F(TimingSleep, SleepsWholeMillisecondsAndPumpsTheRest) {
    // The system sleep is one millisecond short of the whole milliseconds asked for, and pumps
    // cover the rest: 16667 sleeps 15 ms, then 17 pumps of 100 us cover the remaining 1667, ending
    // at 16700. Below 2000 there are only pumps, and 10000000 ends like 3000000.
    struct Case {
        int64_t value;
        std::vector<uint32_t> sleeps;
        int pumps;
        int64_t elapsed;
    };
    // The pump moves the clock 100 us per call.
    const Case cases[] = {
        {0, {}, 0, 0},
        {-7, {}, 0, 0},
        {1, {}, 1, 100},
        {1500, {}, 15, 1500},
        {1999, {}, 20, 2000},
        {2000, {1}, 10, 2000},
        {16667, {15}, 17, 16700},
        {3000000, {2999}, 10, 3000000},
        {10000000, {2999}, 10, 3000000},
    };
    for (const Case& c : cases) {
        // Each row needs a fresh clock, sleep list and pump count.
        SetUp();
        const int64_t before = Timing_Time();
        Timing_Sleep(c.value);
        EXPECT_EQ(g_sleeps, c.sleeps) << c.value;
        EXPECT_EQ(g_pumps, c.pumps) << c.value;
        EXPECT_EQ(Timing_Time() - before, c.elapsed) << c.value;
    }
}

TEST_F(TimingSleep, StopsWhenTheClockGoesBackwards) {
    // One pump takes the clock from 5000000 to 4999950, before the start, so waiting on for the
    // target would never end.
    g_pumpStep = -50;
    Timing_Sleep(1000);
    EXPECT_EQ(g_pumps, 1);
}

TEST_F(TimingSleep, SupportSleepIsTheSameSleep) {
    Support_Sleep(2500);
    EXPECT_EQ(g_sleeps, std::vector<uint32_t>{1});
    EXPECT_EQ(g_pumps, 15);
}

TEST(Timing, TimeCountsFromInitInMicroseconds) {
    g_now = 123456789;
    Timing_SetCounter(FakeCounter);
    Timing_Init();
    EXPECT_EQ(Timing_Time(), 0);
    EXPECT_EQ(Timing_GetStartValue(), 123456789);
    g_now += 2500;
    EXPECT_EQ(Timing_Time(), 2500);
    Timing_SetCounter(nullptr);
    Timing_Init();
}

TEST(Timing, RealClockIsMonotonic) {
    Timing_Init();
    int64_t last = Timing_Time();
    EXPECT_GE(last, 0);
    for (int i = 0; i < 1000; ++i) {
        int64_t now = Timing_Time();
        // Equal values are allowed, as two reads can fall within the same microsecond.
        ASSERT_GE(now, last);
        last = now;
    }
}

}  // namespace
