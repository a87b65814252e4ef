// The asynchronous request list: every operation a game starts now and hears
// about later (HTTP, dialogs, URL images, buffer save and load groups) is one
// context here, walked once a step on the main thread to raise its event.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Request states.
enum {
    HTTP_STATE_CREATED = 1,
    HTTP_STATE_RECEIVING = 3,
    HTTP_STATE_SENT = 5,
    HTTP_STATE_SENT_POST = 6,
    HTTP_STATE_COMPLETE = 7,
    HTTP_STATE_QUEUED_POST = 8,
    HTTP_STATE_QUEUED = 9,
};

struct HTTP_REQ_CONTEXT;
// Builds the result map (its handle through the pointer, or -1 left) and
// names the "other" event to raise; below 60 raises nothing.
using HttpCompletion = int (*)(HTTP_REQ_CONTEXT* context, void* userData, int32_t* map);
using HttpCleanup = int (*)(HTTP_REQ_CONTEXT* context);
using HttpWork = void (*)(HTTP_REQ_CONTEXT* context);

struct HTTP_REQ_CONTEXT {
    // Takes the next async id and links itself at the head of the list.
    HTTP_REQ_CONTEXT(const char* url, int bufferSize, HttpCompletion completion, HttpCleanup cleanup, void* userData);
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    // Builds the header map from raw header text (main thread only).
    void ParseResponseHeaders(const char* text);
    // Grows the data buffer keeping its contents (worker or main thread, while
    // the context is the caller's alone).
    bool GrowBuffer(int capacity);

    HTTP_REQ_CONTEXT* m_pNext = nullptr;
    uint8_t m_active = 1;
    // Shared with a worker thread: whole words read by progress events.
    std::atomic<int> m_state{HTTP_STATE_CREATED};
    HttpCompletion m_pCompletion = nullptr;
    HttpCleanup m_pCleanup = nullptr;
    HttpWork m_pWork = nullptr;
    void* m_pUserData = nullptr;
    char* m_pURL = nullptr;
    int m_id = 0;
    std::atomic<int> m_status{200};
    int32_t m_headerMap = -1;
    int m_spare = 0;
    unsigned char* m_pData = nullptr;
    int m_capacity = 0;
    std::atomic<int> m_received{0};
    std::atomic<int> m_contentLength{-1};
    // The result map holds a secret: its texts are wiped before it is freed.
    bool m_wipeResult = false;
};

// The id the next context will take; producers read it just before creating.
int Http_NextAsyncId();
// Unlinks the context (if listed) and deletes it.
void Http_RemoveRequest(HTTP_REQ_CONTEXT* context);
// The listed context with that id, else null.
HTTP_REQ_CONTEXT* Http_FindRequest(int id);
// Completion by id: status, optional data (taken over, memory-manager block)
// with its length, state complete. Unknown ids change nothing.
void Http_CompleteById(int id, int status, char* data, int length);
// A context complete from the start whose completion hands back the map and
// event number given here.
void Http_PostResult(int32_t map, int event);
void Http_PostCompletion(HttpCompletion completion, void* userData);

// The per-step walk of the asynchronous phase.
void Http_ProcessRequests();
// The progress map of a receiving request; returns 62.
int Run_HttpProgressMap(HTTP_REQ_CONTEXT* context, void* userData, int32_t* map);
// Deletes every context (game end and tests); workers are stopped first.
void Http_FreeAllRequests();
// Head of the list (tests).
HTTP_REQ_CONTEXT* Http_ListHead();
// A map handle that names a live map is destroyed and its slot emptied.
void Http_DestroyMap(int32_t map);
