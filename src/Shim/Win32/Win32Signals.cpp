#include "Shim/Win32/Win32Signals.h"

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {
// Lock-free atomics: safe in the handler, and ordered against the dialog's
// entry so a signal is never lost between the two.
std::atomic<int> g_signal{0};
std::atomic<int> g_modalDepth{0};
bool g_installed = false;
struct sigaction g_previous[2];
constexpr int kSignals[2] = {SIGINT, SIGTERM};

void OnStopSignal(int sig) {
    // A dialog cannot be closed from here and the game cannot run its end
    // while the dialog holds it: the process ends, taking the dialog along.
    if (g_signal.exchange(sig) != 0 || g_modalDepth.load() > 0) _exit(128 + sig);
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
    g_modalDepth.fetch_add(1);
    // A stop asked just before the dialog opened would otherwise wait behind
    // a dialog nobody may be there to close.
    if (int sig = g_signal.load()) _exit(128 + sig);
}
ShimModalScope::~ShimModalScope() { g_modalDepth.fetch_sub(1); }
