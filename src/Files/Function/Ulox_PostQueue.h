// The achievement and score post queue: posts wait here, oldest first, until
// the game service takes them one at a time; a failed post goes to the back
// after a pause, and the queue survives restarts in a cache file in the save
// area.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t POST_SCORE = 1;              // value: a signed 32-bit score
constexpr int32_t POST_ACHIEVEMENT = 2;        // value: a 32-bit float
constexpr int32_t POST_ACHIEVEMENT_OTHER = 3;  // value: a 32-bit float

// More than this many waiting posts and new ones are dropped.
constexpr int32_t POSTQUEUE_MAX_WAITING = 2048;
// Steps without sending after a failure.
constexpr int32_t POSTQUEUE_BACKOFF_STEPS = 600;
constexpr char POSTQUEUE_CACHE_NAME[] = "achievementcache.dat";

enum PostQueueState : int32_t {
    POSTSTATE_IDLE = 0,
    POSTSTATE_WAITING = 1,
    POSTSTATE_SENT = 2,
    POSTSTATE_FAILED = 3,
    POSTSTATE_BACKOFF = 4,
};

struct PostRecord {
    PostRecord* next = nullptr;
    PostRecord* prev = nullptr;
    int32_t kind = 0;
    std::string name;
    uint32_t value = 0;    // integer or float bits, as the kind says
};

// Empties the queue and resets the pump (start-up).
void PostQueue_Init();
// Frees every post without saving.
void PostQueue_Clear();

void PostQueue_Add(int32_t kind, const char* name, uint32_t value);
// The platform layer's way in: an empty queue first takes the cache file.
void PostQueue_PostFromPlatform(int32_t kind, const char* name, uint32_t value);
void PostQueue_Remove(PostRecord* record);
void PostQueue_Append(PostRecord* record);
void PostQueue_Drop(PostRecord* record);

// Writes the cache file; true when it was written.
bool PostQueue_Save();
// Fills an empty queue from the cache file.
void PostQueue_Load();
// One step of the sending state machine.
void PostQueue_Pump();

void PostQueue_SetAvailable(bool available);
bool PostQueue_Available();
// The service's answer to the post in flight: POSTSTATE_SENT or POSTSTATE_FAILED.
void PostQueue_SetState(int32_t state);

// What the queue holds, for the built-ins and tests.
PostRecord* PostQueue_Head();
int32_t PostQueue_Count();
int32_t PostQueue_State();
int32_t PostQueue_Backoff();
bool PostQueue_Dirty();
// The cache file's name in the save area; empty when no prefix is given.
void PostQueue_CacheName(char* text, int size);

// Value bits of the two kinds of post.
uint32_t PostQueue_IntBits(int32_t value);
uint32_t PostQueue_FloatBits(float value);
int32_t PostQueue_BitsToInt(uint32_t bits);
float PostQueue_BitsToFloat(uint32_t bits);
