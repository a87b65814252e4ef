/*
 * Runs an entry routine on a pthread and lets its owner stop and join it. Start passes the record
 * to ThreadMain, which stores the routine's result before it clears running. RequestStop and
 * StopRequested share one flag under stopMutex, which the destructor frees only after joining.
 */
#include "Files/Platform/Thread.h"

#include <time.h>

namespace {

std::atomic<int> g_createFailure{0};

void* ThreadMain(void* p) {
    auto* thread = static_cast<Thread*>(p);
    thread->exitCode.store(thread->entry(thread));
    thread->running.store(0);
    return nullptr;
}

}  // namespace

Mutex::Mutex(const char* name) : m_name(name ? name : "") {}
Mutex::~Mutex() = default;

bool Mutex::Lock() {
    m_lock.lock();
    return true;
}

void Mutex::Unlock() { m_lock.unlock(); }

Thread::Thread() : stopMutex(new Mutex("TermMutex")) {}

Thread::~Thread() {
    WaitForExit();
    delete stopMutex;
}

bool Thread::Start(ThreadEntry entryRoutine, void* arg, void*) {
    if (started || entryRoutine == nullptr) return false;
    entry = entryRoutine;
    argument = arg;
    // Set before the thread exists, because a short routine may clear it before pthread_create
    // returns.
    running.store(1);
    int error = g_createFailure.load();
    if (error == 0) error = pthread_create(&handle, nullptr, ThreadMain, this);
    if (error != 0) {
        lastError = error;
        running.store(0);
        return false;
    }
    started = true;
    return true;
}

void Thread::WaitForExit() {
    if (!started) return;
    pthread_join(handle, nullptr);
    started = false;
}

void Thread::Sleep(uint32_t milliseconds) {
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep writes the remaining time back into ts, so the next turn sleeps
    // only for the rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void Thread::RequestStop() {
    stopMutex->Lock();
    stopRequested.store(1);
    stopMutex->Unlock();
}

bool Thread::StopRequested() {
    stopMutex->Lock();
    bool stop = stopRequested.load() != 0;
    stopMutex->Unlock();
    return stop;
}

void Thread_SetCreateFailureForTest(int error) { g_createFailure.store(error); }
