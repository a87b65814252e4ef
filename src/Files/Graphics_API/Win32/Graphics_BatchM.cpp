// The vertex batcher and its pool of vertex buffers. Per-request work is a
// compare of the batch key and a pointer bump; the device sees one draw call
// per run of compatible requests.
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"

#include <cstring>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Platform/MemoryManager.h"
#include "Shim/D3D9/D3DDeviceState.h"
#include "Shim/Win32/Win32Shim.h"

namespace {

// Matches no texture and no null, so the first request after a flush opens a batch.
Texture* const kNoTexture = reinterpret_cast<Texture*>(uintptr_t(1));

struct BatchState {
    int primitive = -1;
    Texture* texture = kNoTexture;
    int stride = 0;
    VertexBufferRecord* open = nullptr;
    uint8_t* lockedBase = nullptr;
    VertexBufferRecord* head = nullptr;
    VertexBufferRecord* tail = nullptr;
    // Starts at 10 so that CreatePooled can subtract 7 without wrapping below zero: a buffer made
    // in the first frame gets lastFrame 3, and 3 + 4 < 10 lets FindPooled return it straight away.
    uint64_t frame = 10;
    int minCapacity = 16384;
    int triangles = 0;
    int drawCalls = 0;
    size_t poolBytes = 0;  // vertex room of every pooled buffer
} g_batch;

// Past this much pooled room a frame reuses a buffer it has drawn instead of
// making another: the device streams vertices at each draw, so a drawn
// buffer's room is free again. Frames of any size then hold bounded memory.
constexpr size_t kPoolRecycleBytes = size_t(32) << 20;

// Until Batch_SetVertexFormatHooks is called, a layout that is a format handle has stride 0, so
// Batch_AllocSlow and VertexBuffer_Create refuse it.
VertexFormatHooks g_formatHooks{nullptr, nullptr};

// While a record is open its count of used vertices lives in the tail's room;
// these move it between the two.
void TakeOpenCount() {
    // With a capacity of 16384 and 16378 left in room, used becomes 6. Code that reads or changes
    // the open record's used must call this first and GiveOpenCount afterwards, or vertices
    // appended since are lost from the count.
    if (VertexBufferRecord* r = g_batch.open) r->used = r->capacity - g_batchTail.room;
}
void GiveOpenCount() {
    if (VertexBufferRecord* r = g_batch.open) g_batchTail.room = r->capacity - r->used;
}

bool IsFormatHandle(uint32_t layout) { return (layout & VERTEX_FORMAT_HANDLE_BIT) != 0; }

// Does not return, which is why CreateDeviceBuffer can store its buffer pointer without checking
// it for null.
[[noreturn]] void FatalNoBuffer() {
    const char* text = "Fatel Error: Can not create vertex buffer";
    DebugConsole->Output("%s\n", text);
    Shim_MessageBox(text, Shim_GetWindowCaption(), SHIM_MB_OK | SHIM_MB_ICONERROR);
    Shim_ExitProcess(-1);
}

// Creates the device buffer: dynamic in system memory, else write-only in the default pool.
void CreateDeviceBuffer(VertexBufferRecord* r, bool dynamic, uint32_t secondPool) {
    ShimDevice* dev = g_D3D.device;
    // A format handle is not an FVF code, so the buffer is created with 0 and Draw sets a vertex
    // declaration for it instead.
    uint32_t fvf = IsFormatHandle(r->layout) ? 0 : r->layout;
    uint32_t bytes = uint32_t(r->capacity) * uint32_t(r->stride);
    ShimVertexBuffer* vb = nullptr;
    if (dynamic && SUCCEEDED(dev->CreateVertexBuffer(bytes, D3DUSAGE_DYNAMIC, fvf, D3DPOOL_SYSTEMMEM, &vb))) {
        // The flag records the kind of buffer obtained, not the kind asked for: a dynamic request
        // that fails falls through to a write-only buffer, and Lock must not use the discard and
        // no-overwrite flags on that one.
        r->flags |= VBR_DYNAMIC;
    } else if (!dynamic && SUCCEEDED(dev->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, fvf, secondPool, &vb))) {
        r->flags &= ~uint32_t(VBR_DYNAMIC);
    } else if (SUCCEEDED(dev->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_DEFAULT, &vb))) {
        r->flags &= ~uint32_t(VBR_DYNAMIC);
    } else {
        FatalNoBuffer();
    }
    r->buffer = vb;
}

// Looks for unused room, oldest buffer first. Since lastFrame changes only in Batch_EndFrame, a
// buffer keeps taking batches through the frame that first picked it, then rests: one last used in
// frame 10 is not offered again until frame 15, as 10 + 4 < 15.
VertexBufferRecord* FindPooled(int n, uint32_t layout) {
    for (VertexBufferRecord* r = g_batch.head; r; r = r->next)
        if (r->layout == layout && r->capacity - r->used >= n && r->lastFrame + 4 < g_batch.frame) return r;
    return nullptr;
}

VertexBufferRecord* CreatePooled(int n, uint32_t layout, int stride) {
    auto* r = new VertexBufferRecord{};
    r->layout = layout;
    r->stride = stride;
    // Small requests share a large buffer: 6 vertices still get 16384 with the default minimum,
    // while 20000 get exactly 20000.
    r->capacity = n > g_batch.minCapacity ? n : g_batch.minCapacity;
    CreateDeviceBuffer(r, true, D3DPOOL_DEFAULT);
    g_batch.poolBytes += size_t(r->capacity) * size_t(stride);
    r->lastFrame = g_batch.frame - 7;  // usable at once
    r->previous = g_batch.tail;
    if (g_batch.tail) g_batch.tail->next = r; else g_batch.head = r;
    g_batch.tail = r;
    return r;
}

// Maps the buffer from its first unused vertex to its end and sets first there, marking where the
// new batch begins. With used at 6 and a stride of 24, the lock starts at byte 144.
void Lock(VertexBufferRecord* r) {
    if (r->flags & VBR_LOCKED) return;
    r->first = r->used;
    uint32_t flags;
    if (!(r->flags & VBR_USED)) {
        r->flags |= VBR_USED;
        flags = (r->flags & VBR_DYNAMIC) ? D3DLOCK_DISCARD : 0;
    } else if (!(r->flags & VBR_DYNAMIC)) {
        flags = 0;
    } else {
        // No-overwrite promises that vertices of earlier batches, which the device may still be
        // reading, stay untouched. With used at 0 after RecycleDrawn nothing needs keeping, so the
        // whole content is discarded.
        flags = r->used != 0 ? D3DLOCK_NOOVERWRITE : D3DLOCK_DISCARD;
    }
    void* p = nullptr;
    auto* vb = static_cast<ShimVertexBuffer*>(r->buffer);
    uint32_t offset = uint32_t(r->used) * uint32_t(r->stride);
    uint32_t length = uint32_t(r->capacity - r->used) * uint32_t(r->stride);
    if (vb && length > 0 && SUCCEEDED(vb->Lock(offset, length, &p, flags))) {
        r->locked = static_cast<uint8_t*>(p);
    } else {
        r->locked = nullptr;
    }
    // Set even when the lock failed, leaving locked null. Later calls in the frame then return
    // early with that null, and Batch_AllocSlow hands out scratch memory until Batch_EndFrame
    // clears the flag.
    r->flags |= VBR_LOCKED;
}

void UnlockRecord(VertexBufferRecord* r) {
    if ((r->flags & VBR_LOCKED) && r->locked) static_cast<ShimVertexBuffer*>(r->buffer)->Unlock();
    r->flags &= ~uint32_t(VBR_LOCKED);
    r->locked = nullptr;
}

// A pooled buffer of the layout with the room, every vertex of it drawn
// already (the caller has flushed), emptied for reuse; null when none.
VertexBufferRecord* RecycleDrawn(int n, uint32_t layout) {
    for (VertexBufferRecord* r = g_batch.head; r; r = r->next) {
        // Compares the full capacity, not the remaining room, because used goes back to 0. The
        // buffer must be dynamic so that the next Lock discards its old content instead of writing
        // over it in place.
        if (r->layout != layout || r->capacity < n || !(r->flags & VBR_DYNAMIC)) continue;
        UnlockRecord(r);
        r->used = 0;
        return r;
    }
    return nullptr;
}

// Turns a vertex count into a primitive count, dropping any incomplete remainder: 10 vertices make
// 3 listed triangles, 8 in a strip or fan, or 2 quads, which count as 4 triangles. An unknown
// primitive is drawn as points.
void Draw(int primitive, int n, VertexBufferRecord* r, int first) {
    int count;
    switch (primitive) {
        case D3DPT_POINTLIST: count = n; break;
        case D3DPT_LINELIST: count = n / 2; break;
        case D3DPT_LINESTRIP: count = n - 1; break;
        case D3DPT_TRIANGLELIST: count = n / 3; break;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: count = n - 2; break;
        case BATCH_QUADLIST: count = n / 4; break;
        default:
            primitive = int(D3DPT_POINTLIST);
            count = n;
            break;
    }
    if (primitive == BATCH_QUADLIST && count > 0) g_batch.triangles += count * 2;
    else if (primitive >= int(D3DPT_TRIANGLELIST) && count > 0) g_batch.triangles += count;
    // A batch that makes no whole primitive closes as one that drew: its
    // vertices are dropped, and the next batch in the buffer starts after
    // them instead of drawing them again as its own.
    UnlockRecord(r);
    if (count < 1 || !g_D3D.device || !r->buffer) return;
    ShimDevice* dev = g_D3D.device;
    if (IsFormatHandle(r->layout)) {
        dev->SetFVF(0);
        void* decl = g_formatHooks.declaration ? g_formatHooks.declaration(r->layout) : nullptr;
        dev->SetVertexDeclaration(static_cast<ShimVertexDeclaration*>(decl));
    } else {
        dev->SetFVF(r->layout);
    }
    // The batch's start goes into the stream offset, so the draw itself begins at vertex 0. A
    // batch whose first is 6 with a stride of 24 is read from byte 144.
    dev->SetStreamSource(0, static_cast<ShimVertexBuffer*>(r->buffer), uint32_t(first) * uint32_t(r->stride),
                         uint32_t(r->stride));
    if (primitive == BATCH_QUADLIST) dev->DrawQuads(0, uint32_t(count));
    else dev->DrawPrimitive(uint32_t(primitive), 0, uint32_t(count));
    ++g_batch.drawCalls;
}

}  // namespace

int FVF_GetStride(uint32_t layout) {
    if (IsFormatHandle(layout)) return g_formatHooks.stride ? g_formatHooks.stride(layout) : 0;
    return int(Shim_FVFStride(layout));
}

// Sizes add up from 12 bytes of position, 4 of colour, 8 of texture coordinates and 12 of normal:
// 16, 24 and 36. Any other value comes back unchanged, and Batch_AllocSlow relies on that to tell
// a plain size from an FVF code or a handle.
uint32_t FVF_FromSize(uint32_t size) {
    switch (size) {
        case 16: return D3DFVF_XYZ | D3DFVF_DIFFUSE;
        case 24: return D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
        case 36: return D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
        default: return size;
    }
}

void Batch_SetVertexFormatHooks(VertexFormatHooks hooks) { g_formatHooks = hooks; }

// Where the open batch can grow: its primitive, texture and stride, the next free byte and the
// room left in vertices. A primitive of -1 means nothing may be appended.
BatchTail g_batchTail;

void* Batch_AllocSlow(int primitive, Texture* texture, uint32_t layout, int count) {
    if (count < 0 || !g_D3D.device) return nullptr;
    // Must come before a buffer is chosen: RecycleDrawn may empty the very buffer the pending
    // batch sits in, so its vertices have to be drawn first.
    Batch_Flush();
    VertexBufferRecord* r;
    uint32_t code = FVF_FromSize(layout);
    int stride = FVF_GetStride(code);
    if (stride <= 0) return nullptr;
    g_batch.primitive = primitive;
    g_batch.texture = texture;
    g_batch.stride = stride;
    r = FindPooled(count, code);
    // At 24 bytes a vertex, a buffer of 16384 takes 384 KiB, so recycling starts once 86 of them
    // are pooled. If no drawn buffer fits, the pool still grows.
    if (!r && g_batch.poolBytes >= kPoolRecycleBytes) r = RecycleDrawn(count, code);
    if (!r) r = CreatePooled(count, code, stride);
    Lock(r);
    g_batch.open = r;
    g_batch.lockedBase = r->locked;
    BatchTail& t = g_batchTail;
    if (!r->locked) {
        // A buffer that would not lock draws nothing; the caller still gets room to write.
        static thread_local std::vector<uint8_t> scratch;
        // These bytes last only until the next request on this thread that ends up here, since
        // assign reuses the vector. Setting the primitive to -1 below makes Batch_Flush skip them.
        scratch.assign(size_t(count) * size_t(stride), 0);
        g_batch.primitive = -1;
        GiveOpenCount();
        return scratch.data();
    }
    // The mapping begins at vertex first, not at the start of the buffer, so the offset is counted
    // from there; right after a fresh lock it is 0.
    uint8_t* p = g_batch.lockedBase + size_t(r->used - r->first) * size_t(stride);
    r->used += count;
    // Only a batch opened by a plain vertex size takes later requests: the
    // stride of a game's format or an FVF code may equal a size whose vertices
    // are laid out otherwise.
    const bool sized = code != layout;
    // Lists can be joined end to end, but a strip or fan continued with another request's vertices
    // would gain primitives linking the two shapes.
    const bool appends = sized && primitive != D3DPT_LINESTRIP && primitive != D3DPT_TRIANGLESTRIP &&
                         primitive != D3DPT_TRIANGLEFAN;
    t.primitive = appends ? primitive : -1;
    t.texture = texture;
    t.layout = uint32_t(stride);
    t.next = p + size_t(count) * size_t(stride);
    GiveOpenCount();
    return p;
}

// Gives back the last count vertices of the pending batch, never more than the batch holds: with
// first at 10 and used at 16, a count of 8 returns 6. Earlier batches in the same buffer are not
// touched.
void Batch_Unreserve(int count) {
    VertexBufferRecord* r = g_batch.open;
    if (!r || g_batch.primitive < 0 || count <= 0) return;
    TakeOpenCount();
    int open = r->used - r->first;
    int n = count < open ? count : open;
    r->used -= n;
    g_batchTail.next -= size_t(n) * size_t(g_batch.stride);
    GiveOpenCount();
}

void Batch_Flush() {
    CProfileScope scope(PROFILE_BATCH_FLUSH);
    TakeOpenCount();
    // Closes the batch to appends before Draw unlocks the buffer, after which next no longer
    // points into mapped memory.
    g_batchTail.primitive = -1;
    if (g_batch.primitive >= 0 && g_batch.open) {
        VertexBufferRecord* r = g_batch.open;
        Texture_Bind(g_BaseTextureStage, g_batch.texture == kNoTexture ? nullptr : g_batch.texture);
        Draw(g_batch.primitive, r->used - r->first, r, r->first);
        // Marks the buffer full, so FindPooled passes it over for the rest of the frame and the
        // next batch goes elsewhere.
        if (g_D3D.smallBuffers) r->used = r->capacity;
        g_batch.primitive = -1;
        g_batch.texture = kNoTexture;
        g_batch.stride = 0;
    }
    GiveOpenCount();
    // Runs after the draw, and even when no batch was pending, so whatever it changes on the
    // device applies to later draws and not to the batch just closed.
    g_RenderStateManager.Flush();
}

// Makes the buffers used this frame empty again and stamps them with its number. A batch still
// pending is dropped, not drawn, so Batch_Flush has to come first.
void Batch_EndFrame() {
    TakeOpenCount();
    g_batchTail = BatchTail{};
    g_batch.triangles = 0;
    for (VertexBufferRecord* r = g_batch.head; r; r = r->next) {
        if (r->locked && (r->flags & VBR_LOCKED)) UnlockRecord(r);
        r->flags &= ~uint32_t(VBR_LOCKED);
        if (r->flags & VBR_USED) {
            r->used = 0;
            r->lastFrame = g_batch.frame;
            r->flags &= ~uint32_t(VBR_USED);
        }
    }
    ++g_batch.frame;
    g_batch.open = nullptr;
    g_batch.primitive = -1;
    // Affects only buffers created from now on; those already pooled keep their capacity.
    if (g_D3D.smallBuffers) g_batch.minCapacity = 4096;
}

void Batch_FreePool() {
    g_batchTail = BatchTail{};
    VertexBufferRecord* r = g_batch.head;
    while (r) {
        VertexBufferRecord* next = r->next;
        UnlockRecord(r);
        if (r->buffer) static_cast<ShimVertexBuffer*>(r->buffer)->Release();
        delete r;
        r = next;
    }
    // Also puts the frame number back to 10 and clears the counters, pool size and minimum
    // capacity. Pointers handed out by Batch_AllocSlow into pooled buffers are dead from here.
    g_batch = BatchState{};
}

// The pending batch is kept and will be drawn with no texture. Clearing the tail's key as well
// stops a new texture at the same address from being taken for the old one.
void Batch_ForgetTexture(Texture* texture) {
    if (texture && g_batch.texture == texture) g_batch.texture = nullptr;
    if (texture && g_batchTail.texture == texture) g_batchTail.texture = nullptr;
}

bool Batch_HoldsTexture(const Texture* texture) {
    return texture != nullptr && g_batch.primitive >= 0 && g_batch.texture == texture;
}

void Batch_DrawBuffer(int primitive, int count, Texture* texture, VertexBufferRecord* record) {
    if (!record || count <= 0 || !g_D3D.device) return;
    // Draws the pending batch first, which keeps the order in which the caller issued its drawing.
    Batch_Flush();
    Texture_Bind(g_BaseTextureStage, texture);
    // Never past the end of what the buffer holds.
    int n = count < record->capacity ? count : record->capacity;
    Draw(primitive, n, record, 0);
}

// Returns false for bad arguments or a layout without a stride; if the device cannot make the
// buffer, the process ends instead. The record's buffer pointer is overwritten, so release an
// existing buffer beforehand.
bool VertexBuffer_Create(VertexBufferRecord* record, uint32_t layout, int count, uint32_t usage) {
    if (!record || !g_D3D.device || count <= 0) return false;
    record->layout = layout;
    record->capacity = count;
    record->lastFrame = 0;
    record->stride = FVF_GetStride(layout);
    if (record->stride <= 0) return false;
    // Direct3D 9Ex devices do not accept the managed pool.
    uint32_t pool = g_D3D.extended ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    CreateDeviceBuffer(record, (usage & 2) != 0, pool);
    return true;
}

void VertexBuffer_Update(VertexBufferRecord* record, const void* bytes, int size) {
    if (!record || !bytes || size <= 0 || (record->flags & VBR_LOCKED) || !record->buffer) return;
    auto* vb = static_cast<ShimVertexBuffer*>(record->buffer);
    uint32_t length = uint32_t(size);
    uint32_t total = uint32_t(record->capacity) * uint32_t(record->stride);
    if (length > total) length = total;
    void* p = nullptr;
    // Discarding drops the entire old content, so after a short update of a dynamic buffer the
    // bytes past length are undefined; a buffer that is not dynamic keeps them.
    if (FAILED(vb->Lock(0, length, &p, (record->flags & VBR_DYNAMIC) ? D3DLOCK_DISCARD : 0))) {
        DebugConsole->Output("Error: Could not update vertex buffer\n");
        return;
    }
    std::memcpy(p, bytes, length);
    if (FAILED(vb->Unlock())) DebugConsole->Output("Error: Could not unlock vertex buffer\n");
}

void VertexBuffer_Release(VertexBufferRecord* record) {
    if (!record || !record->buffer) return;
    UnlockRecord(record);
    static_cast<ShimVertexBuffer*>(record->buffer)->Release();
    // Cleared so that a second release does nothing and VertexBuffer_Update refuses the record.
    record->buffer = nullptr;
}

void VertexBuffer_Unlock(VertexBufferRecord* record) {
    if (record && (record->flags & VBR_LOCKED)) UnlockRecord(record);
}

void* VertexFormat_BuildDeclaration(const VertexFormatElement* elements, int count) {
    // At most 63 elements, because the end marker takes one more entry and Direct3D 9 allows 64 in
    // all.
    if (!g_D3D.device || !elements || count < 0 || count > 63) return nullptr;
    auto* decl = static_cast<D3DVERTEXELEMENT9*>(MEM_ALLOC(sizeof(D3DVERTEXELEMENT9) * size_t(count + 1)));
    static const uint8_t kTypes[] = {D3DDECLTYPE_FLOAT1, D3DDECLTYPE_FLOAT1, D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3,
                                     D3DDECLTYPE_FLOAT4, D3DDECLTYPE_D3DCOLOR, D3DDECLTYPE_UBYTE4};
    static const uint8_t kUsages[] = {
        D3DDECLUSAGE_POSITION, D3DDECLUSAGE_POSITION, D3DDECLUSAGE_COLOR, D3DDECLUSAGE_NORMAL,
        D3DDECLUSAGE_TEXCOORD, D3DDECLUSAGE_BLENDWEIGHT, D3DDECLUSAGE_BLENDWEIGHT, D3DDECLUSAGE_TANGENT,
        D3DDECLUSAGE_TANGENT, D3DDECLUSAGE_BINORMAL, D3DDECLUSAGE_TESSFACTOR, D3DDECLUSAGE_POSITIONT,
        D3DDECLUSAGE_FOG, D3DDECLUSAGE_DEPTH, D3DDECLUSAGE_SAMPLE};
    for (int i = 0; i < count; ++i) {
        const VertexFormatElement& e = elements[i];
        int index = 0;
        // Numbers repeated usages in order: elements with usages 1, 4, 4 get indices 0, 0 and 1,
        // so two texture coordinate sets stay distinct.
        for (int j = 0; j < i; ++j) if (elements[j].usage == e.usage) ++index;
        D3DVERTEXELEMENT9& d = decl[i];
        d.Stream = 0;
        d.Offset = uint16_t(e.offset);
        d.Type = e.type >= 0 && e.type <= 6 ? kTypes[e.type] : D3DDECLTYPE_FLOAT1;
        d.Method = 0;
        d.Usage = e.usage >= 0 && e.usage <= 14 ? kUsages[e.usage] : D3DDECLUSAGE_POSITION;
        d.UsageIndex = uint8_t(index);
    }
    decl[count] = D3DVERTEXELEMENT9{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
    ShimVertexDeclaration* out = nullptr;
    g_D3D.device->CreateVertexDeclaration(decl, &out);
    MemoryManager::Free(decl);
    return out;
}

void VertexFormat_ReleaseDeclaration(void* declaration) {
    if (declaration) static_cast<ShimVertexDeclaration*>(declaration)->Release();
}

int Batch_GetDrawCallCount() { return g_batch.drawCalls; }
int Batch_GetTriangleCount() { return g_batch.triangles; }
// Leaves the triangle count alone; Batch_EndFrame resets that one, while draw calls add up over
// frames until this is called or the pool is freed.
void Batch_ResetCounters() { g_batch.drawCalls = 0; }
uint64_t Batch_GetFrameNumber() { return g_batch.frame; }
size_t Batch_GetPoolBytes() { return g_batch.poolBytes; }

int Batch_GetPoolSize() {
    int n = 0;
    for (VertexBufferRecord* r = g_batch.head; r; r = r->next) ++n;
    return n;
}
