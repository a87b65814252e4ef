// The process-wide mutex destroy: it waits for another thread still in its
// unlock, never for the caller itself, and it is the one loaded libraries find.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Shim/D3D9/DriverMutexGuard.h"

TEST(DriverMutexGuard, ADestroyWaitsUntilAnotherHolderHasUnlocked) {
    // As the GL driver does it: the freeing thread destroys a mutex whose
    // last holder is still between its last write and its unlock.
    for (int round = 0; round < 20; ++round) {
        pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
        std::atomic<bool> held{false}, destroying{false}, released{false};
        std::thread holder([&] {
            pthread_mutex_lock(&m);
            held = true;
            while (!destroying) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            released = true;
            pthread_mutex_unlock(&m);
        });
        while (!held) std::this_thread::yield();
        const unsigned long waitedBefore = DriverMutexGuard_WaitedDestroys();
        destroying = true;
        EXPECT_EQ(pthread_mutex_destroy(&m), 0) << "round " << round;
        EXPECT_TRUE(released) << "the destroy returned while another thread held the mutex, round " << round;
        EXPECT_GT(DriverMutexGuard_WaitedDestroys(), waitedBefore);
        holder.join();
    }
}

TEST(DriverMutexGuard, ADestroyByTheHolderItselfIsRefusedAtOnce) {
    // Waiting for ourselves would never end: the library's own refusal stands.
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&m);
    EXPECT_EQ(pthread_mutex_destroy(&m), EBUSY);
    pthread_mutex_unlock(&m);
    EXPECT_EQ(pthread_mutex_destroy(&m), 0);

    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_t r;
    pthread_mutex_init(&r, &attr);
    pthread_mutexattr_destroy(&attr);
    pthread_mutex_lock(&r);
    pthread_mutex_lock(&r);
    EXPECT_EQ(pthread_mutex_destroy(&r), EBUSY);
    pthread_mutex_unlock(&r);
    pthread_mutex_unlock(&r);
    EXPECT_EQ(pthread_mutex_destroy(&r), 0);
}

TEST(DriverMutexGuard, LoadedLibrariesFindThisDestroy) {
    // A library opened at run time (the GL driver) binds through the global
    // lookup scope; the program must offer its own definition there.
    void* found = dlsym(RTLD_DEFAULT, "pthread_mutex_destroy");
    EXPECT_EQ(found, reinterpret_cast<void*>(&pthread_mutex_destroy));
}
