// Local push notifications and their event queue, newest first under its
// own lock, made on first use.
#include "Files/Function/Function_Push.h"

#include <string>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Services.h"
#include "Files/Platform/Thread.h"

namespace {

struct PushEvent {
    PushEvent* next = nullptr;
    bool flag = false;
    int32_t type = 0;
    std::string text;
    // Tells a null text from an empty one, since text is empty in both cases.
    bool hasText = false;
};

Mutex& PushLock() {
    static Mutex lock("PushQMutex");
    return lock;
}
PushEvent* g_pushQueue = nullptr;

void F_PushLocalNotification(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) {
    Console_Notice("Push notification functionality not supported on this platform\n");
}

}  // namespace

void Push_QueueEvent(int32_t type, const char* text) {
    DebugConsole->Output("Queue PushEvent: type=%d\n", type);
    auto* event = new PushEvent;
    event->type = type;
    event->hasText = text != nullptr;
    // The check is required because a std::string must not be assigned a null pointer.
    if (text != nullptr) event->text = text;
    // The event is filled in before this point, so the lock covers only the linking.
    PushLock().Lock();
    event->next = g_pushQueue;
    g_pushQueue = event;
    PushLock().Unlock();
}

void Push_ProcessEvents() {
    PushLock().Lock();
    // Detaching the whole list lets the loop run unlocked. Events queued meanwhile wait for the
    // next call.
    PushEvent* events = g_pushQueue;
    g_pushQueue = nullptr;
    PushLock().Unlock();
    while (events != nullptr) {
        // Read before the delete below, which frees the node holding the link.
        PushEvent* next = events->next;
        DebugConsole->Output("Push event of type %d dropped: no push notifications on this platform\n", events->type);
        delete events;
        events = next;
    }
}

int32_t Push_QueuedCount() {
    PushLock().Lock();
    int32_t count = 0;
    // Holding the lock throughout stops Push_ProcessEvents from detaching and freeing nodes during
    // the count.
    for (const PushEvent* e = g_pushQueue; e != nullptr; e = e->next) ++count;
    PushLock().Unlock();
    return count;
}

void InitPushFunctions() {
    DebugConsole->Output("InitPushFunctions...");
    Code_Function_Register("push_local_notification", F_PushLocalNotification, 4);
}
