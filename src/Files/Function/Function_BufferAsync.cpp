// The buffer save/load group and its requests. All file work runs on the main
// thread in the request's work callback; the buffer of a load is looked up
// when the work runs, so a deleted buffer is skipped, and so is a buffer made
// since at its index.
#include "Files/Function/Function_BufferAsync.h"

#include <cstring>
#include <string>

#include "Files/Buffer/BufferRef.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/VM.h"
#include "Files/Function/Function_Common.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Networking/Http_Request.h"
#include "Files/Support/DS_Map.h"
#include "Platform/MemoryManager.h"

namespace {

// One file of a request, as a node in a singly linked list. A load uses the buffer reference, a
// save the data; the list belongs to the group until a request takes it over.
struct BufferAsyncEntry {
    BufferAsyncEntry* next = nullptr;
    BufferRef buffer;  // loads
    std::string name;
    std::string data;  // saves: the bytes taken at the call
    // Only loads use the size and offset when the work runs. A save writes the whole of data,
    // which was already cut to its range.
    int size = 0;
    int offset = 0;
};

void FreeEntries(BufferAsyncEntry* e) {
    while (e != nullptr) {
        // The link is read before the node is deleted, since it is gone with it. A null list is
        // fine and frees nothing.
        BufferAsyncEntry* next = e->next;
        delete e;
        e = next;
    }
}

// At most one of the two lists is filled, because each routine refuses its call while the other
// list has entries. Outside an open group both are empty between calls.
struct BufferAsyncGroup {
    bool open = false;
    std::string name;
    BufferAsyncEntry* saves = nullptr;
    BufferAsyncEntry* loads = nullptr;
};
// There is just one group for the whole game, so groups cannot nest.
BufferAsyncGroup g_group;

// Owns the entries it is given and frees them when it is destroyed, whether or not the work has
// run.
struct ASYNC_SAVE_LOAD_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    ASYNC_SAVE_LOAD_REQ_CONTEXT(bool save, BufferAsyncEntry* entries, const std::string& group);
    ~ASYNC_SAVE_LOAD_REQ_CONTEXT() override { FreeEntries(m_entries); }
    BufferAsyncEntry* m_entries;
    std::string m_group;
    bool m_save;
};

void Process(HTTP_REQ_CONTEXT* context) {
    auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(context);
    // Makes a further call harmless once the work is done; without it the files would be written
    // or loaded again.
    if (r->m_state == HTTP_STATE_COMPLETE) return;
    for (BufferAsyncEntry* e = r->m_entries; e != nullptr; e = e->next) {
        // The group name serves as a folder: entry "a.dat" outside a group becomes
        // "default/a.dat".
        const std::string name = r->m_group + "/" + e->name;
        if (r->m_save) {
            // The save-area layer writes through a temporary file and a rename.
            LoadSave_WriteSaveFile(name.c_str(), e->data.data(), int(e->data.size()));
            continue;
        }
        int size = 0;
        // A file in the save area wins over the bundled one of the same name, so a game can ship a
        // default and later save its own version.
        unsigned char* bytes = LoadSave_SaveFileExists(name.c_str()) ? LoadSave_ReadSaveFile(name.c_str(), &size)
                                                                     : LoadSave_ReadBundleFile(name.c_str(), &size);
        // A missing file skips only its own entry; the rest of the list is still worked through.
        if (bytes == nullptr) continue;
        if (IBuffer* b = Buffer_Get(e->buffer))
            Buffer_CopyMemory(b, bytes, size, 0, e->size, e->offset, true, false, false);
        // Stands outside the buffer test, so the bytes are released even when the buffer no longer
        // exists.
        MemoryManager::Free(bytes);
    }
    // Set only after the last entry, so the request never counts as complete with files still to
    // do.
    r->m_state = HTTP_STATE_COMPLETE;
}

// Builds the map the game receives: the request's id and a status. The status is 1 in every case,
// so it does not tell the game about files that were skipped.
int Complete(HTTP_REQ_CONTEXT* c, void*, int32_t* map) {
    *map = DS_CreateMapWithPairs(2, "id", double(c->m_id), static_cast<const char*>(nullptr), "status", 1.0,
                                 static_cast<const char*>(nullptr));
    return 72;
}

ASYNC_SAVE_LOAD_REQ_CONTEXT::ASYNC_SAVE_LOAD_REQ_CONTEXT(bool save, BufferAsyncEntry* entries,
                                                         const std::string& group)
    : HTTP_REQ_CONTEXT(nullptr, 0, Complete, nullptr, nullptr), m_entries(entries), m_group(group), m_save(save) {
    // The base class knows only the callback, so the work is attached here. Process relies on this
    // when it casts the context back to this type.
    m_pWork = Process;
}

void StartRequest(bool save, BufferAsyncEntry* entries, const std::string& group) {
    // Ownership of the list passes to the request, so each caller must clear its own pointer right
    // after; otherwise the entries would be freed twice.
    new ASYNC_SAVE_LOAD_REQ_CONTEXT(save, entries, group);
}

// Reads (buffer, name, offset, size); false after a reported wrong kind.
bool ReadArgs(VMValue* args, int* buffer, const char** name, int* offset, int* size) {
    *buffer = Arg_GetInt32(args, 0);
    *name = Arg_GetString(args, 1);
    *offset = Arg_GetInt32(args, 2);
    *size = Arg_GetInt32(args, 3);
    return *name != nullptr;
}

// As the other buffer routines report it: not fatal, the call does nothing.
void ReportBadIndex() { Code_Error_Report("Illegal Buffer Index", 0); }

void F_BufferSaveAsync(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    int handle, offset, size;
    const char* name;
    if (!ReadArgs(args, &handle, &name, &offset, &size)) return;
    // A request has a single direction, so a save cannot join a group that already holds loads.
    if (g_group.loads != nullptr) {
        VMErrorNoContext("mixing async save and loads in the same group");
        return;
    }
    IBuffer* b = Buffer_Get(handle);
    if (b == nullptr) {
        ReportBadIndex();
        return;
    }
    auto* e = new BufferAsyncEntry;
    e->name = name;
    // The range is taken now, kept inside the buffer.
    const int start = offset < 0 ? 0 : (offset > b->m_Size ? b->m_Size : offset);
    // For a buffer of 100 bytes, offset 90 and size 20 give start 90 and count 10; offset 150
    // gives start 100 and count 0. Comparing with the space left, instead of adding offset and
    // size, avoids an overflow.
    const int count = size < 0 ? 0 : (size > b->m_Size - start ? b->m_Size - start : size);
    // The bytes are copied at the call, so the game may change or delete the buffer before the
    // file is written.
    e->data.assign(reinterpret_cast<const char*>(b->m_pData) + start, size_t(count));
    e->size = count;
    e->offset = offset;
    // New entries go to the front, so a group is worked through from the last call to the first.
    e->next = g_group.saves;
    g_group.saves = e;
    // Without an open group the single entry becomes a request of its own at once. Inside a group
    // it waits for F_BufferAsyncGroupEnd.
    if (!g_group.open) {
        StartRequest(true, g_group.saves, "default");
        g_group.saves = nullptr;
    }
}

void F_BufferLoadAsync(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    int handle, offset, size;
    const char* name;
    if (!ReadArgs(args, &handle, &name, &offset, &size)) return;
    if (g_group.saves != nullptr) {
        VMErrorNoContext("mixing async save and loads in the same group");
        return;
    }
    // A bad index is reported at the call, where the game can connect it with its cause; the work
    // itself skips a vanished buffer silently.
    if (Buffer_Get(handle) == nullptr) {
        ReportBadIndex();
        return;
    }
    auto* e = new BufferAsyncEntry;
    // A reference is kept and not the pointer, which would dangle if the buffer were deleted
    // before the work runs.
    e->buffer = Buffer_Ref(handle);
    e->name = name;
    // Kept as given, without the limits a save applies, because the length of the file is not
    // known until it is read.
    e->size = size;
    e->offset = offset;
    e->next = g_group.loads;
    g_group.loads = e;
    if (!g_group.open) {
        StartRequest(false, g_group.loads, "default");
        g_group.loads = nullptr;
    }
}

void F_BufferAsyncGroupBegin(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    const char* name = Arg_GetString(args, 0);
    if (name == nullptr) return;
    if (g_group.open) {
        VMErrorNoContext("only one buffer group at a time");
        return;
    }
    g_group.open = true;
    // The name is copied, since it is needed again only when the group ends and the argument may
    // be gone by then.
    g_group.name = name;
}

void F_BufferAsyncGroupEnd(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) {
    if (!g_group.open) {
        VMErrorNoContext("no matching buffer_group_begin");
        return;
    }
    // The two lists are never filled together, so the order of these tests does not matter and no
    // entries are left behind.
    if (g_group.loads != nullptr) {
        StartRequest(false, g_group.loads, g_group.name);
        g_group.loads = nullptr;
    } else if (g_group.saves != nullptr) {
        StartRequest(true, g_group.saves, g_group.name);
        g_group.saves = nullptr;
    } else {
        VMErrorNoContext("no content in group to save");
        return;
    }
    // Closing the group is the last step, once its entries belong to a request, so the next begin
    // finds it empty.
    g_group.name.clear();
    g_group.open = false;
}

}  // namespace

void BufferAsync_Reset() {
    // Frees only entries still waiting in a group; those of started requests belong to the
    // requests. This must come before the group is overwritten, or the lists would be lost.
    FreeEntries(g_group.saves);
    FreeEntries(g_group.loads);
    g_group = BufferAsyncGroup{};
}

void InitBufferAsyncFunctions() {
    Code_Function_Register("buffer_async_group_begin", F_BufferAsyncGroupBegin, 1);
    Code_Function_Register("buffer_async_group_end", F_BufferAsyncGroupEnd, 0);
    Code_Function_Register("buffer_save_async", F_BufferSaveAsync, 4);
    Code_Function_Register("buffer_load_async", F_BufferLoadAsync, 4);
}
