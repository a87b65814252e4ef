#include "Shim/Win32/Win32Signals.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>

namespace {
// Lock-free atomics: safe in the handler, and ordered against the dialog's
// entry so a signal is never lost between the two.
std::atomic<int> g_signal{0};
std::atomic<int> g_modalDepth{0};
bool g_installed = false;
// The process that opened the modal dialog, for the box's own child.
pid_t g_dialogOwner = 0;
struct sigaction g_previous[2];
constexpr int kSignals[2] = {SIGINT, SIGTERM};

void OnStopSignal(int sig) {
    // A dialog cannot be closed from here and the game cannot run its end
    // while the dialog holds it: the process ends, taking the dialog along.
    if (g_signal.exchange(sig) != 0 || g_modalDepth.load() > 0) _exit(128 + sig);
}
// A message box may run in a child process of its own (SDL's X11 box forks).
// Such a child must end with us: left behind, it keeps a box on screen that
// answers nobody. The parent may already be gone before the request is made.
void EndWithDialogOwner() {
    if (g_modalDepth.load() == 0) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != g_dialogOwner) _exit(1);
}
}  // namespace

void Shim_InstallStopSignals() {
    if (g_installed) return;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
    g_installed = true;
    g_signal = 0;
}

void Shim_RestoreStopSignals() {
    if (!g_installed) return;
    for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed = false;
    g_signal = 0;
}

int Shim_StopSignal() { return g_signal.load(); }

ShimModalScope::ShimModalScope() {
    static const bool watched = pthread_atfork(nullptr, nullptr, EndWithDialogOwner) == 0;
    (void)watched;
    g_dialogOwner = getpid();
    g_modalDepth.fetch_add(1);
    // A stop asked just before the dialog opened would otherwise wait behind
    // a dialog nobody may be there to close.
    if (int sig = g_signal.load()) _exit(128 + sig);
}
ShimModalScope::~ShimModalScope() { g_modalDepth.fetch_sub(1); }
