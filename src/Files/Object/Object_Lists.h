// For every (event kind, number), the object types that have code for it
// (their own or inherited), and the pairs of object types with a collision
// event between them: what the run loop walks instead of asking every type.
#pragma once

#include <cstdint>

class CObject;

constexpr int OBJECT_EVENT_NUMBERS = 256;

struct ObjectEventList {
    int32_t capacity;
    int32_t* items;
};

struct CollisionPair {
    int32_t a, b;
    CObject* objectA;
    CObject* objectB;  // null when b names no object
};

extern int32_t g_ObjectEventCount[12][OBJECT_EVENT_NUMBERS];
extern ObjectEventList g_ObjectEventList[12][OBJECT_EVENT_NUMBERS];
extern CollisionPair* g_CollisionPairs;
extern int32_t g_CollisionPairCount;

// Whether any object type holds an event slot for (kind, number) of its own:
// when none does, no instance can find code for it and a pass may be skipped.
// Follows every change of the event tables at once, unlike the lists.
bool Object_AnyHasEvent(int kind, int number);

void Object_BuildEventLists();
void Object_BuildEventList(int kind, int highest);
void Object_BuildCollisionPairs();
void Object_FreeEventLists();
