// One game run: early initialisation, the start-up sequence that loads the
// package and opens the window, and the shutdown that releases everything in
// a fixed order.
#pragma once

#include <cstddef>

void InitRunner();
void StartRunner();
// True when the game was loaded, prepared and started.
bool DoTheWork();
void StopInputAndSound();
void ShutdownRunner();
// The remote debugger starts only for a package built for debugging (debug
// byte 0); in debug mode the local windows take its place unless
// "options.ini" asks for the remote one as well. Outside debug mode the
// remote-debugger flag is set.
bool Runner_WantsDebugServer(int debugByte, bool debugMode, bool* remoteWanted);
struct BuiltinFamily {
    const char* label;  // logged before its registrations; null: the previous label's
    const char* title;  // null: registers no routines
    void (*init)();
};
// The built-in families in their registration order.
const BuiltinFamily* BuiltinFamilies(size_t* count);
// Registers the built-in function families in their fixed order; called by
// the package's header pass.
void RegisterBuiltinFamilies();
// Back end of zqk_release_mode: unchecked (true) or checked (false) routines.
void Runner_SetReleaseMode(bool release);
