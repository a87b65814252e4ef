// Asynchronous buffer save and load: ranges of buffers saved to files and
// files loaded into buffers as one request per call or per group, done at the
// next asynchronous phase and answered with event 72.
#pragma once

// Registers the routines in their place in the buffer family.
void InitBufferAsyncFunctions();
// Drops an open group and its pending entries (game end, tests).
void BufferAsync_Reset();
