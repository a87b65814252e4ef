// A mutex destroy that waits for another thread still inside its unlock.
// The software GL driver frees a fence while one of its rasterizer threads
// can still be unlocking that fence's mutex (the waiter reads the fence's
// count without the lock, sees it done and frees it); the late unlock then
// writes zeros into freed heap memory. The driver calls the C library's
// pthread_mutex_destroy just before such a free, and this executable's
// definition comes first in the lookup order of every library, so waiting
// here for the lock word to clear closes the window. With no other holder
// the cost is one try-lock and one unlock. Only plain mutexes (the driver's
// kind) wait: a try-lock on a robust one whose owner died would take it for
// good, so every other kind goes straight to the C library.
#include "Shim/D3D9/DriverMutexGuard.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

using DestroyFn = int (*)(pthread_mutex_t*);

std::atomic<DestroyFn> g_realDestroy{nullptr};
std::atomic<unsigned long> g_waitedDestroys{0};

DestroyFn RealDestroy() {
    DestroyFn fn = g_realDestroy.load(std::memory_order_acquire);
    if (!fn) {
        fn = reinterpret_cast<DestroyFn>(dlsym(RTLD_NEXT, "pthread_mutex_destroy"));
        g_realDestroy.store(fn, std::memory_order_release);
    }
    return fn;
}

#ifdef __GLIBC__
// The C library keeps the type in the kind word's low two bits and marks a
// robust, priority-inheriting, priority-protecting or process-shared mutex
// with a bit each (16, 32, 64, 128); the lock-elision bits (256, 512) only
// choose how the lock word is taken.
constexpr int kElisionBits = 256 | 512;

bool IsPlain(pthread_mutex_t* m) {
    return (__atomic_load_n(&m->__data.__kind, __ATOMIC_RELAXED) & ~kElisionBits) == PTHREAD_MUTEX_NORMAL;
}

bool HeldByThisThread(pthread_mutex_t* m) {
    return __atomic_load_n(&m->__data.__owner, __ATOMIC_RELAXED) == static_cast<int>(gettid());
}
#else
// Another C library's mutex layout is unknown: nothing waits.
bool IsPlain(pthread_mutex_t*) { return false; }
bool HeldByThisThread(pthread_mutex_t*) { return false; }
#endif

long long NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The driver's late unlock comes within microseconds; a holder that keeps the
// lock for a second is a real misuse, left to the plain destroy to refuse.
constexpr long long kHolderWaitNs = 1000000000LL;

// True once the mutex could be taken and given back: whoever held it has
// finished its unlock, lock word included.
bool WaitForHolder(pthread_mutex_t* m) {
    if (pthread_mutex_trylock(m) == 0) {
        pthread_mutex_unlock(m);
        return true;
    }
    if (HeldByThisThread(m)) return false;
    g_waitedDestroys.fetch_add(1, std::memory_order_relaxed);
    const long long start = NowNs();
    for (unsigned spins = 0;; ++spins) {
        int r = pthread_mutex_trylock(m);
        if (r == 0) {
            pthread_mutex_unlock(m);
            return true;
        }
        if (r != EBUSY || NowNs() - start > kHolderWaitNs) return false;
        if (spins < 64) {
            sched_yield();
        } else {
            timespec pause{0, 20000};
            nanosleep(&pause, nullptr);
        }
    }
}

}  // namespace

unsigned long DriverMutexGuard_WaitedDestroys() { return g_waitedDestroys.load(std::memory_order_relaxed); }

extern "C" int pthread_mutex_destroy(pthread_mutex_t* m) {
    DestroyFn real = RealDestroy();
    if (!real) return EINVAL;
    if (IsPlain(m)) WaitForHolder(m);
    return real(m);
}
