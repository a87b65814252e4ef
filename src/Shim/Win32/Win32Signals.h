// SIGINT and SIGTERM as a Linux user expects them: the first asks the game to
// end through its normal end, a second one (or one arriving while a modal
// dialog holds the main thread) ends the process at once.
#pragma once

// Installs the handlers (and keeps SDL from installing its own).
void Shim_InstallStopSignals();
// Puts the previous handlers back and forgets a received signal.
void Shim_RestoreStopSignals();
// The signal that asked the game to stop, or 0.
int Shim_StopSignal();

// Marks a modal dialog as open on the main thread for as long as it lives; a
// process the dialog forks meanwhile ends when this process ends.
class ShimModalScope {
public:
    ShimModalScope();
    ~ShimModalScope();
    ShimModalScope(const ShimModalScope&) = delete;
    ShimModalScope& operator=(const ShimModalScope&) = delete;
};
