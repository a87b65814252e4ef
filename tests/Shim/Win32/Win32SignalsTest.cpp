// The stop signals in a child process: a first one is kept for the game's
// normal end, a second one or one meeting a modal dialog ends the process.
#include "Shim/Win32/Win32Signals.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Runs body in a child and answers its exit code (or -signal).
template <typename Body>
int InChild(Body body) {
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(StopSignals, WhenTheProcessEnds) {
    struct Case {
        const char* name;
        void (*body)();
        int exitCode;
    } cases[] = {
        {"one signal is kept for the normal end",
         [] {
             Shim_InstallStopSignals();
             raise(SIGTERM);
             _exit(Shim_StopSignal() == SIGTERM ? 7 : 1);
         },
         7},
        {"a second signal ends at once",
         [] {
             Shim_InstallStopSignals();
             raise(SIGINT);
             raise(SIGTERM);
             _exit(1);
         },
         128 + SIGTERM},
        {"a signal while a dialog is open ends at once",
         [] {
             Shim_InstallStopSignals();
             ShimModalScope dialog;
             raise(SIGTERM);
             _exit(1);
         },
         128 + SIGTERM},
        // The dialog would hold the main thread with the stop already asked.
        {"a dialog opening after a signal ends at once",
         [] {
             Shim_InstallStopSignals();
             raise(SIGINT);
             ShimModalScope dialog;
             _exit(1);
         },
         128 + SIGINT},
        {"restoring forgets the signal",
         [] {
             Shim_InstallStopSignals();
             raise(SIGTERM);
             Shim_RestoreStopSignals();
             ShimModalScope dialog;
             _exit(Shim_StopSignal() == 0 ? 7 : 1);
         },
         7},
    };
    for (const Case& c : cases) EXPECT_EQ(InChild(c.body), c.exitCode) << c.name;
}

}  // namespace
