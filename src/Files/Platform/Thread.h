// Thread records and named mutexes. Owners start a thread, raise its stop
// request and wait for it; the thread polls the request from its own loop.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class Mutex {
public:
    explicit Mutex(const char* name);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    // A real lock: threads share more than single words through these.
    bool Lock();
    void Unlock();
    const char* Name() const { return m_name.c_str(); }

private:
    std::string m_name;
    std::mutex m_lock;
};

struct Thread;
using ThreadEntry = int (*)(Thread* thread);

struct Thread {
    Thread();
    // Waits for a thread still running, so it never outlives its record.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool Start(ThreadEntry entry, void* argument, void* unused = nullptr);
    void WaitForExit();
    static void Sleep(uint32_t milliseconds);

    // The owner sets the request; the thread's loop polls it.
    void RequestStop();
    bool StopRequested();

    bool started = false;  // an operating-system thread exists and is not yet joined
    pthread_t handle{};
    int lastError = 0;
    std::atomic<uint8_t> stopRequested{0};
    std::atomic<uint8_t> running{0};
    std::atomic<int> exitCode{0};
    void* argument = nullptr;
    ThreadEntry entry = nullptr;
    Mutex* stopMutex = nullptr;
};

// Test seam: when set, thread creation fails with this error code.
void Thread_SetCreateFailureForTest(int error);
