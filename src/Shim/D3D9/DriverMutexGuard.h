// The process-wide mutex destroy that waits for a holder still unlocking
// (the software GL driver's fences); see DriverMutexGuard.cpp.
#pragma once

// How many destroys found the mutex still held by another thread and waited.
// Unmangled: the build names it to the linker to take the destroy into every
// program (CMakeLists.txt).
extern "C" unsigned long DriverMutexGuard_WaitedDestroys();
