// Local push notifications: the built-in and the queue of push events that a
// platform's notification service would fill. No service fills it here.
#pragma once

#include <cstdint>

// Queues an event of the platform's notification service (type and an
// optional text); safe from any thread.
void Push_QueueEvent(int32_t type, const char* text);
// Per step, in the asynchronous phase: no push events are raised on this
// platform, so whatever was queued is dropped with a console line.
void Push_ProcessEvents();
int32_t Push_QueuedCount();
