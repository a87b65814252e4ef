// The asynchronous request list and its per-step walk.
#include "Files/Networking/Http_Request.h"

#include <cstring>

#include "Files/Function/Function_Data_Structures.h"
#include "Files/Run/Run_Main.h"
#include "Files/Support/DS_Map.h"
#include "Platform/MemoryManager.h"

namespace {
// Newest first: the constructor links each context in front of the others.
HTTP_REQ_CONTEXT* g_head = nullptr;
int g_nextId = 0;

struct PostedResult {
    int32_t map;
    int event;
};
int PostedComplete(HTTP_REQ_CONTEXT*, void* user, int32_t* map) {
    const auto* posted = static_cast<PostedResult*>(user);
    *map = posted->map;
    return posted->event;
}
// Frees the block Http_PostResult allocated. It runs after PostedComplete has read it, and also
// when the list is emptied without completing.
int PostedCleanup(HTTP_REQ_CONTEXT* context) {
    delete static_cast<PostedResult*>(context->m_pUserData);
    context->m_pUserData = nullptr;
    return 0;
}

// Walks the pointers that lead to contexts rather than the contexts, so removing the head needs no
// case of its own. A context that is not listed leaves the list as it was.
void Unlink(HTTP_REQ_CONTEXT* context) {
    for (HTTP_REQ_CONTEXT** link = &g_head; *link != nullptr; link = &(*link)->m_pNext) {
        if (*link == context) {
            *link = context->m_pNext;
            context->m_pNext = nullptr;
            return;
        }
    }
}

// Overwrites every text value of a map (a login's password).
void WipeMapTexts(int32_t map) {
    CDS_Map* m = DS_MapFromIndex(map);
    if (m == nullptr) return;
    for (const VMValue* key = m->FindFirst(); key != nullptr; key = m->FindNext(key)) {
        DSMapEntry* entry = m->Find(key);
        // Only string values are overwritten, up to their terminator; numbers and the keys stay as
        // they are.
        if (entry != nullptr && Value_Kind(&entry->value) == VALUE_STRING && entry->value.str != nullptr)
            std::memset(entry->value.str, 0, std::strlen(entry->value.str));
    }
}
}  // namespace

// A handle of -1 or one whose map is gone is ignored, so callers can pass a handle without knowing
// whether a map was ever built.
void Http_DestroyMap(int32_t map) {
    if (map >= 0 && DS_MapFromIndex(map) != nullptr) DS_MapDestroy(map);
}

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* url, int bufferSize, HttpCompletion completion, HttpCleanup cleanup,
                                   void* userData)
    : m_pCompletion(completion), m_pCleanup(cleanup), m_pUserData(userData), m_id(g_nextId++) {
    if (bufferSize > 0) {
        m_pData = static_cast<unsigned char*>(MEM_ALLOC(static_cast<size_t>(bufferSize)));
        std::memset(m_pData, 0xFF, static_cast<size_t>(bufferSize));
        m_capacity = bufferSize;
    }
    if (url != nullptr) {
        const size_t n = std::strlen(url) + 1;
        m_pURL = static_cast<char*>(MEM_ALLOC(n));
        std::memcpy(m_pURL, url, n);
    }
    m_pNext = g_head;
    g_head = this;
}

// Does not unlink: whoever deletes a context must take it off the list first, or the list keeps a
// dangling pointer.
HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() {
    MemoryManager::Free(m_pData);
    MemoryManager::Free(m_pURL);
    Http_DestroyMap(m_headerMap);
}

// Never shrinks, and the added bytes are left unset, unlike the 0xFF fill of the first allocation.
bool HTTP_REQ_CONTEXT::GrowBuffer(int capacity) {
    if (capacity <= m_capacity) return true;
    m_pData = static_cast<unsigned char*>(MEM_REALLOC(m_pData, static_cast<size_t>(capacity)));
    m_capacity = capacity;
    return true;
}

// Splits each line at its first ": ". "Content-Type: text/html" gives the key "Content-Type" and
// the value "text/html"; a line without that separator, such as the status line, is skipped. A
// second call replaces the earlier map, while null text keeps it.
void HTTP_REQ_CONTEXT::ParseResponseHeaders(const char* text) {
    if (text == nullptr) return;
    Http_DestroyMap(m_headerMap);
    m_headerMap = DS_Map_AllocIndex();
    auto* map = new CDS_Map();
    DS_MapTable.slots[m_headerMap] = map;
    const char* p = text;
    while (*p != 0) {
        while (*p == '\r' || *p == '\n') ++p;
        const char* end = p;
        while (*end != 0 && *end != '\r' && *end != '\n') ++end;
        const std::string line(p, end);
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) {
            const std::string key = line.substr(0, colon);
            map->AddPair(key.c_str(), 0, line.c_str() + colon + 2);
        }
        p = end;
    }
}

int Http_NextAsyncId() { return g_nextId; }
HTTP_REQ_CONTEXT* Http_ListHead() { return g_head; }

void Http_RemoveRequest(HTTP_REQ_CONTEXT* context) {
    // The pointer is compared with listed contexts before it is touched, so one that was already
    // deleted does no harm unless a new context has the same address. The cleanup callback is not
    // run here.
    for (HTTP_REQ_CONTEXT* c = g_head; c != nullptr; c = c->m_pNext) {
        if (c == context) {
            Unlink(context);
            delete context;
            return;
        }
    }
}

HTTP_REQ_CONTEXT* Http_FindRequest(int id) {
    for (HTTP_REQ_CONTEXT* c = g_head; c != nullptr; c = c->m_pNext)
        if (c->m_id == id) return c;
    return nullptr;
}

void Http_CompleteById(int id, int status, char* data, int length) {
    HTTP_REQ_CONTEXT* c = Http_FindRequest(id);
    if (c == nullptr) {
        // The data was handed over with the call, so it must be freed even when no context takes
        // it.
        MemoryManager::Free(data);
        return;
    }
    c->m_status = status;
    if (data != nullptr) {
        MemoryManager::Free(c->m_pData);
        c->m_pData = reinterpret_cast<unsigned char*>(data);
        // Counts one byte beyond the data: a length of 10 gives a capacity of 11, so the caller's
        // block must really have that extra byte.
        c->m_capacity = length + 1;
        c->m_received = length;
    }
    // Stored last, because the walk acts on this state and then expects status and data to be in
    // place.
    c->m_state = HTTP_STATE_COMPLETE;
}

void Http_PostResult(int32_t map, int event) {
    auto* posted = new PostedResult{map, event};
    auto* c = new HTTP_REQ_CONTEXT(nullptr, 0, PostedComplete, PostedCleanup, posted);
    // No worker is involved, so the context is ready for the walk as soon as it is created.
    c->m_state = HTTP_STATE_COMPLETE;
}

void Http_PostCompletion(HttpCompletion completion, void* userData) {
    auto* c = new HTTP_REQ_CONTEXT(nullptr, 0, completion, nullptr, userData);
    c->m_state = HTTP_STATE_COMPLETE;
}

// Each of the five entries is a name, a number and a text, with a null text for the numeric ones.
// "contentLength" stays -1 until a length has been stored.
int Run_HttpProgressMap(HTTP_REQ_CONTEXT* context, void*, int32_t* map) {
    *map = DS_CreateMapWithPairs(5, "id", double(context->m_id), static_cast<const char*>(nullptr), "status", 1.0,
                                 static_cast<const char*>(nullptr), "url", 0.0,
                                 context->m_pURL ? context->m_pURL : "", "contentLength",
                                 double(context->m_contentLength.load()), static_cast<const char*>(nullptr),
                                 "sizeDownloaded", double(context->m_received.load()),
                                 static_cast<const char*>(nullptr));
    return 62;
}

void Http_ProcessRequests() {
    HTTP_REQ_CONTEXT* prev = nullptr;
    HTTP_REQ_CONTEXT* c = g_head;
    while (c != nullptr) {
        HTTP_REQ_CONTEXT* next = c->m_pNext;
        // An inactive context stays listed but gets neither work nor events.
        if (!c->m_active) {
            prev = c;
            c = next;
            continue;
        }
        if (c->m_pWork != nullptr) {
            c->m_pWork(c);
            // The work callback may have changed the list behind this context, so the link is read
            // again.
            next = c->m_pNext;
        }
        // Read once, since a worker may change it meanwhile; both tests below must judge the same
        // value.
        const int state = c->m_state;
        if (state == HTTP_STATE_RECEIVING) {
            g_Run_AsyncMap = -1;
            // The completion is not called yet; having one only decides whether progress is
            // reported. The map lives just for the event.
            if (c->m_pCompletion != nullptr) {
                Run_AsyncEvent(Run_HttpProgressMap(c, c->m_pUserData, &g_Run_AsyncMap));
                Http_DestroyMap(g_Run_AsyncMap);
            }
            g_Run_AsyncMap = -1;
            prev = c;
            c = next;
        } else if (state == HTTP_STATE_COMPLETE) {
            // Unlinked before its callbacks run, so a callback that passes this context to
            // Http_RemoveRequest finds nothing and cannot delete it a second time.
            if (prev != nullptr) prev->m_pNext = next;
            else g_head = next;
            c->m_pNext = nullptr;
            g_Run_AsyncMap = -1;
            if (c->m_pCompletion != nullptr) {
                const int event = c->m_pCompletion(c, c->m_pUserData, &g_Run_AsyncMap);
                if (event >= 60) Run_AsyncEvent(event);
            }
            // Must come before the map is destroyed, while its texts can still be reached.
            if (c->m_wipeResult) WipeMapTexts(g_Run_AsyncMap);
            Http_DestroyMap(g_Run_AsyncMap);
            g_Run_AsyncMap = -1;
            // Follows the completion and its event, because cleanup may free the user data that
            // the completion reads.
            if (c->m_pCleanup != nullptr) c->m_pCleanup(c);
            delete c;
            // Callbacks may have added or removed contexts.
            prev = nullptr;
            // With A, B, C listed and B complete, the walk goes back to A, so A's work and
            // progress event can run again in the same step. Each restart has deleted one context,
            // so the walk ends unless callbacks keep adding completed ones.
            c = g_head;
        } else {
            prev = c;
            c = next;
        }
    }
}

// Runs cleanups but no completions, so no events are raised. The head is read afresh each turn, so
// a context added by a cleanup is deleted too.
void Http_FreeAllRequests() {
    while (g_head != nullptr) {
        HTTP_REQ_CONTEXT* c = g_head;
        g_head = c->m_pNext;
        if (c->m_pCleanup != nullptr) c->m_pCleanup(c);
        delete c;
    }
}
