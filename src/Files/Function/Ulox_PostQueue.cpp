/*
 * Holds waiting posts in a doubly linked list that owns its records, and mirrors the whole list to
 * the cache file after an add, a drop or a requeue. PostQueue_PostFromPlatform fills an empty
 * queue from the file before it adds. PostQueue_Pump sends the head and then waits until
 * PostQueue_SetState reports the outcome, which a later pump step acts on. All functions share the
 * file-level list, state and in-flight pointer.
 */
#include "Files/Function/Ulox_PostQueue.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Function/Win32/Ulox_FunctionsM.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Platform/Thread.h"
#include "Platform/MemoryManager.h"

namespace {

// A real cache holds at most 2049 posts of short names; anything near this
// size is not one of ours.
constexpr int64_t kCacheFileLimit = 4 << 20;

Mutex g_lock("PostQueueMutex");
PostRecord* g_head = nullptr;
PostRecord* g_tail = nullptr;
int32_t g_count = 0;
// Set by Append and Remove, cleared by Save and Init; Load uses it to tell whether reading the
// file queued anything.
bool g_dirty = false;
int32_t g_state = POSTSTATE_IDLE;
// Points at a record the list still owns, or is null when no post awaits an answer. It must be
// cleared whenever that record is freed.
PostRecord* g_inFlight = nullptr;
int32_t g_backoff = 0;
bool g_available = false;
// While the cache file is read back, adds do not write it each time: it is
// written once at the end, with the same bytes.
bool g_loading = false;

struct LockScope {
    LockScope() { g_lock.Lock(); }
    ~LockScope() { g_lock.Unlock(); }
};

// Assembles the value byte by byte, so the file reads the same whatever the byte order of the
// machine: 04 03 02 01 gives 0x01020304.
uint32_t ReadLE32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteLE32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Before a game names its save area there is no cache to read or write.
bool SaveAreaKnown() {
    const char* folder = LoadSave_GetSaveDirectory();
    return folder != nullptr && folder[0] != '\0';
}

// The value bits must be decoded by kind: a score travels as an integer, anything else as a float.
// Pump lets only the three known kinds get here.
void Send(PostRecord* post) {
    if (post->kind == POST_SCORE) PlatformServices_PostScore(post->kind, post->name.c_str(), PostQueue_BitsToInt(post->value));
    else PlatformServices_PostAchievement(post->kind, post->name.c_str(), PostQueue_BitsToFloat(post->value));
}

}  // namespace

uint32_t PostQueue_IntBits(int32_t value) { return uint32_t(value); }
uint32_t PostQueue_FloatBits(float value) {
    uint32_t bits;
    // Copying the bytes keeps the exact bit pattern, where a cast would convert the number: 1.0f
    // becomes 0x3F800000, not 1.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
int32_t PostQueue_BitsToInt(uint32_t bits) { return int32_t(bits); }
float PostQueue_BitsToFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void PostQueue_Clear() {
    for (PostRecord* r = g_head; r != nullptr;) {
        // The link is read before the delete, since the record is gone afterwards.
        PostRecord* next = r->next;
        delete r;
        r = next;
    }
    g_head = g_tail = nullptr;
    g_count = 0;
    // Without this, a late POSTSTATE_SENT would make Pump drop a record that has already been
    // freed.
    g_inFlight = nullptr;
}

void PostQueue_Init() {
    PostQueue_Clear();
    g_dirty = false;
    g_state = POSTSTATE_IDLE;
    g_backoff = 0;
}

void PostQueue_Add(int32_t kind, const char* name, uint32_t value) {
    // The test runs before the new post is counted, so with 2048 waiting one more still gets in,
    // and at 2049 further posts are dropped silently.
    if (g_count > POSTQUEUE_MAX_WAITING) return;
    auto* record = new PostRecord;
    record->kind = kind;
    record->name = name != nullptr ? name : "";
    record->value = value;
    PostQueue_Append(record);
    if (!g_loading) PostQueue_Save();
}

void PostQueue_PostFromPlatform(int32_t kind, const char* name, uint32_t value) {
    // Loading first puts the cached posts ahead of the new one. It also keeps the save inside
    // PostQueue_Add from replacing the file with the new post alone.
    if (g_count == 0) PostQueue_Load();
    PostQueue_Add(kind, name, value);
}

// Only unlinks: the record stays allocated, so the caller must append it again or delete it. It
// must be in the list, because a null neighbour is taken to mean the head or tail.
void PostQueue_Remove(PostRecord* record) {
    if (record->prev != nullptr) record->prev->next = record->next;
    else g_head = record->next;
    if (record->next != nullptr) record->next->prev = record->prev;
    else g_tail = record->prev;
    record->next = record->prev = nullptr;
    --g_count;
    g_dirty = true;
}

void PostQueue_Append(PostRecord* record) {
    record->next = nullptr;
    record->prev = g_tail;
    if (g_tail != nullptr) g_tail->next = record;
    else g_head = record;
    g_tail = record;
    ++g_count;
    g_dirty = true;
}

// Unlinks, frees and saves, so a finished post is not read back at the next start. The record must
// not be used after this call.
void PostQueue_Drop(PostRecord* record) {
    PostQueue_Remove(record);
    if (g_inFlight == record) g_inFlight = nullptr;
    delete record;
    PostQueue_Save();
}

void PostQueue_CacheName(char* text, int size) {
    if (size <= 0) return;
    const char* prefix = PlatformServices_PlayerPrefix();
    if (prefix == nullptr) {
        // An empty name is the signal on which both Save and Load give up.
        text[0] = '\0';
        return;
    }
    std::snprintf(text, size_t(size), "%s%s", prefix, POSTQUEUE_CACHE_NAME);
}

bool PostQueue_Save() {
    // Cleared ahead of the early returns, so the flag is false even after a save that failed.
    g_dirty = false;
    char name[LOADSAVE_PATH_MAX];
    PostQueue_CacheName(name, sizeof name);
    if (name[0] == '\0') return false;
    if (!SaveAreaKnown()) {
        if (g_count > 0) DebugConsole->Output("No save area: the achievement posts are not cached\n");
        return false;
    }
    size_t size = 0;
    // The 9 extra bytes are 4 for the kind, 1 for the zero that ends the name and 4 for the value;
    // a post named "abc" takes 12. The loop below must write exactly this layout, and Load reads
    // it back.
    for (const PostRecord* r = g_head; r != nullptr; r = r->next) size += r->name.size() + 9;
    std::vector<unsigned char> block(size);
    unsigned char* p = block.data();
    for (const PostRecord* r = g_head; r != nullptr; r = r->next) {
        WriteLE32(p, uint32_t(r->kind));
        std::memcpy(p + 4, r->name.c_str(), r->name.size() + 1);
        p += 4 + r->name.size() + 1;
        WriteLE32(p, r->value);
        p += 4;
    }
    if (LoadSave_WriteSaveFile(name, block.data(), int(size))) return true;
    // The posts stay queued in memory; the next change tries the file again.
    DebugConsole->Output("Could not write the achievement cache %s\n", name);
    return false;
}

void PostQueue_Load() {
    // Reading into a queue that already holds posts would add the cached ones a second time.
    if (g_count > 0) return;
    char name[LOADSAVE_PATH_MAX];
    PostQueue_CacheName(name, sizeof name);
    if (name[0] == '\0' || !SaveAreaKnown()) return;
    char path[LOADSAVE_PATH_MAX];
    LoadSave_GetSavePath(path, name);
    struct stat info{};
    if (path[0] == '\0' || !LoadSave_StatPath(path, &info)) return;
    if (!S_ISREG(info.st_mode) || info.st_size > kCacheFileLimit) {
        DebugConsole->Output("The achievement cache %s is not a cache file: ignored\n", name);
        return;
    }
    int size = 0;
    unsigned char* file = LoadSave_ReadSaveFile(name, &size);
    if (file == nullptr) return;
    if (info.st_size == 0) size = 0;  // an empty file reads as one zero byte
    g_loading = true;
    int at = 0;
    while (at < size) {
        const int left = size - at;
        const unsigned char* p = file + at;
        // The search starts after the 4 kind bytes and stops at the end of the file, so a name
        // without its closing zero yields -1 instead of reading past the buffer.
        const void* end = left > 4 ? std::memchr(p + 4, 0, size_t(left - 4)) : nullptr;
        const int nameLength = end ? int(static_cast<const unsigned char*>(end) - (p + 4)) : -1;
        // The whole record must fit in what is left: for a 3-letter name that is 4 + 3 + 1 + 4 =
        // 12 bytes, so 11 remaining bytes count as damage. Posts read before that point are kept.
        if (nameLength < 0 || 4 + nameLength + 1 + 4 > left) {
            DebugConsole->Output("The achievement cache %s is damaged after %d bytes: the rest is ignored\n", name,
                                 at);
            break;
        }
        const std::string postName(reinterpret_cast<const char*>(p + 4), size_t(nameLength));
        PostQueue_Add(int32_t(ReadLE32(p)), postName.c_str(), ReadLE32(p + 4 + nameLength + 1));
        at += 4 + nameLength + 1 + 4;
    }
    g_loading = false;
    MemoryManager::Free(file);
    // One save covers all the posts just added; if none were read, the file is left alone.
    if (g_dirty) PostQueue_Save();
}

void PostQueue_Pump() {
    if (!g_available || g_count == 0) return;
    LockScope lock;
    switch (g_state) {
        case POSTSTATE_IDLE: {
            PostRecord* post = g_head;
            // Add and Load accept any kind, so an unknown one can reach the head. It is dropped
            // here, as otherwise it would block every post behind it.
            if (post->kind == POST_SCORE || post->kind == POST_ACHIEVEMENT || post->kind == POST_ACHIEVEMENT_OTHER) {
                g_inFlight = post;
                // The state and in-flight pointer are set before sending, so an answer given
                // during the call is not overwritten by POSTSTATE_WAITING.
                g_state = POSTSTATE_WAITING;
                Send(post);
            } else {
                PostQueue_Drop(post);
                g_state = POSTSTATE_BACKOFF;
                g_backoff = POSTQUEUE_BACKOFF_STEPS;
            }
            break;
        }
        case POSTSTATE_WAITING: break;
        case POSTSTATE_SENT:
            // The pointer is null if the queue was cleared while the answer was pending; then
            // there is nothing to drop.
            if (g_inFlight != nullptr) PostQueue_Drop(g_inFlight);
            g_state = POSTSTATE_IDLE;
            break;
        case POSTSTATE_FAILED:
            g_backoff = POSTQUEUE_BACKOFF_STEPS;
            g_state = POSTSTATE_BACKOFF;
            if (g_inFlight != nullptr) {
                // The same record moves to the tail, so the next send tries a different post if
                // there is one. The count ends unchanged.
                PostQueue_Remove(g_inFlight);
                PostQueue_Append(g_inFlight);
                PostQueue_Save();
                g_inFlight = nullptr;
            }
            break;
        case POSTSTATE_BACKOFF:
            // From 600, the pause takes 600 counting steps, one more to return to idle, and the
            // step after that sends.
            if (g_backoff <= 0) g_state = POSTSTATE_IDLE;
            else --g_backoff;
            break;
        default: break;
    }
}

void PostQueue_SetAvailable(bool available) { g_available = available; }
bool PostQueue_Available() { return g_available; }
void PostQueue_SetState(int32_t state) { g_state = state; }

PostRecord* PostQueue_Head() { return g_head; }
int32_t PostQueue_Count() { return g_count; }
int32_t PostQueue_State() { return g_state; }
int32_t PostQueue_Backoff() { return g_backoff; }
bool PostQueue_Dirty() { return g_dirty; }
