// The process-wide mutex destroy: it waits for another thread still in its
// unlock, never for the caller itself, hands every mutex but a plain one
// straight to the C library, and it is the one the game's libraries find.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include <gtest/gtest.h>

#include "Shim/D3D9/DriverMutexGuard.h"
#include "support/ExtTestLib.h"
#include "support/GameExecutable.h"

#if defined(__SANITIZE_THREAD__)
#define GUARD_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GUARD_TEST_TSAN 1
#endif
#endif

namespace {

#ifdef GUARD_TEST_TSAN
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
// Destroying a mutex that is held, on purpose, is what ThreadSanitizer reports.
constexpr const char* kHeldOnPurpose = "the test destroys a held mutex on purpose, which ThreadSanitizer reports";

}  // namespace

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
    if (kThreadSanitizer) GTEST_SKIP() << kHeldOnPurpose;
    // Waiting for ourselves would never end: the library's own refusal
    // stands, at once, not after the second another holder is given. Every
    // wait is counted as it begins, so an unchanged count says none began
    // (a clock would say it only on a quiet machine).
    const auto refusedAtOnce = [](pthread_mutex_t* m, const char* kind) {
        const unsigned long waitedBefore = DriverMutexGuard_WaitedDestroys();
        EXPECT_EQ(pthread_mutex_destroy(m), EBUSY) << kind;
        EXPECT_EQ(DriverMutexGuard_WaitedDestroys(), waitedBefore) << kind;
    };
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&m);
    refusedAtOnce(&m, "plain");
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
    refusedAtOnce(&r, "recursive");
    pthread_mutex_unlock(&r);
    pthread_mutex_unlock(&r);
    EXPECT_EQ(pthread_mutex_destroy(&r), 0);
}

// A robust mutex whose owner ended holding it: a destroy that took it would
// leave it on the destroying thread's list of robust mutexes, and when that
// thread ends the system marks every mutex on the list, writing into memory
// that by then is another block's.
TEST(DriverMutexGuard, ARobustMutexWhoseOwnerDiedIsNotTakenByTheDestroy) {
    if (kThreadSanitizer) GTEST_SKIP() << kHeldOnPurpose;
    alignas(pthread_mutex_t) unsigned char block[sizeof(pthread_mutex_t)];
    pthread_mutex_t* m = new (block) pthread_mutex_t;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    ASSERT_EQ(pthread_mutex_init(m, &attr), 0);
    pthread_mutexattr_destroy(&attr);
    std::thread([m] { pthread_mutex_lock(m); }).join();
    unsigned char destroyed[sizeof block];
    std::thread([&] {
        EXPECT_EQ(pthread_mutex_destroy(m), 0);
        std::memcpy(destroyed, block, sizeof block);
    }).join();
    EXPECT_EQ(std::memcmp(destroyed, block, sizeof block), 0)
        << "the destroyed mutex's lock word was " << *reinterpret_cast<const int*>(destroyed) << ", then "
        << *reinterpret_cast<const int*>(block) << " once the destroying thread had ended";
}

TEST(DriverMutexGuard, LoadedLibrariesFindThisDestroy) {
    // A library opened at run time (the GL driver) binds through the global
    // lookup scope; the program must offer its own definition there.
    void* found = dlsym(RTLD_DEFAULT, "pthread_mutex_destroy");
    EXPECT_EQ(found, reinterpret_cast<void*>(&pthread_mutex_destroy));
}

// The game's own executable offers its destroy to the libraries it opens:
// one the game loads (as it loads the GL driver) destroys a mutex another
// thread holds, and its destroy waits for the holder to let go.
TEST(DriverMutexGuard, TheGamesLibrariesDestroyThroughTheGamesOwn) {
    const packwriter::Project project = testsupport::GameWithTestLibrary(
        "Destroy", "f = external_define(\"exttest.dll\", \"s_destroy_held\", 0, 1, 0);\n"
                   "show_debug_message(\"= \" + external_call(f));");
    testsupport::RunExpectingLines(project, 0, {"destroy 0 released 1"});
}
