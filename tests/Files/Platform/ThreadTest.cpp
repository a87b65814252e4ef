/*
 * Runs real threads through start, stop request and wait, checking the running flag, exit code and
 * last error kept on the record. A thread function receives its Thread and reaches shared data
 * through the argument pointer, so that data must outlive the wait. The mutex test has two such
 * threads add to one plain counter.
 */
#include "Files/Platform/Thread.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

int CountUntilStopped(Thread* thread) {
    auto* counter = static_cast<std::atomic<int>*>(thread->argument);
    while (!thread->StopRequested()) {
        counter->fetch_add(1);
        Thread::Sleep(1);
    }
    return 42;
}

int ReturnSeven(Thread*) { return 7; }

TEST(Thread, RunsUntilStopRequestedAndKeepsItsExitCode) {
    std::atomic<int> counter{0};
    auto* thread = new Thread;
    EXPECT_EQ(thread->stopMutex->Name(), std::string("TermMutex"));
    ASSERT_TRUE(thread->Start(CountUntilStopped, &counter));
    EXPECT_EQ(thread->argument, &counter);
    while (counter.load() == 0) Thread::Sleep(1);
    // The counter has moved, so the thread is inside its loop and cannot leave before RequestStop:
    // the flag has to read 1.
    EXPECT_EQ(thread->running.load(), 1);
    thread->RequestStop();
    thread->WaitForExit();
    EXPECT_EQ(thread->running.load(), 0);
    // 42 is what CountUntilStopped returned.
    EXPECT_EQ(thread->exitCode.load(), 42);
    delete thread;
}

TEST(Thread, DestroyingARecordWaitsForItsThread) {
    auto* thread = new Thread;
    ASSERT_TRUE(thread->Start(ReturnSeven, nullptr));
    delete thread;  // must not leave the thread writing into freed memory
}

TEST(Thread, RefusedCreationClearsRunningAndKeepsTheError) {
    Thread thread;
    Thread_SetCreateFailureForTest(EAGAIN);
    EXPECT_FALSE(thread.Start(ReturnSeven, nullptr));
    Thread_SetCreateFailureForTest(0);
    EXPECT_EQ(thread.running.load(), 0);
    EXPECT_EQ(thread.lastError, EAGAIN);
    thread.WaitForExit();  // nothing to wait for
}

TEST(Mutex, LockExcludesOtherThreads) {
    struct Shared {
        Mutex mutex{"OggMutex"};
        int64_t total = 0;  // a plain counter: only the lock protects it
    } shared;
    auto add = [](Thread* t) {
        auto* s = static_cast<Shared*>(t->argument);
        for (int i = 0; i < 20000; ++i) {
            EXPECT_TRUE(s->mutex.Lock());
            ++s->total;
            s->mutex.Unlock();
        }
        return 0;
    };
    Thread a, b;
    ASSERT_TRUE(a.Start(add, &shared));
    ASSERT_TRUE(b.Start(add, &shared));
    a.WaitForExit();
    b.WaitForExit();
    // Each thread adds 20000. Without the lock two increments could read the same old value, and
    // the sum would fall short of 40000.
    EXPECT_EQ(shared.total, 40000);
}

}  // namespace
