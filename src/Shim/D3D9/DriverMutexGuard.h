// The process-wide mutex destroy that waits for a holder still unlocking
// (the software GL driver's fences); see DriverMutexGuard.cpp.
#pragma once

// How many destroys found the mutex still held by another thread and waited.
unsigned long DriverMutexGuard_WaitedDestroys();
