// The vertex batcher: every drawing routine writes its vertices into one open
// batch; requests that can share a draw call are appended, anything else
// flushes. Vertex buffers come from a pool reused in turn across frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Files/Graphics/Graphics_States.h"

struct Texture;

struct VertexXYZC {
    float x, y, z;
    uint32_t colour;
};
struct VertexXYZCUV {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
struct VertexXYZNCUV {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(VertexXYZC) == 16 && sizeof(VertexXYZCUV) == 24 && sizeof(VertexXYZNCUV) == 36);

// Batch primitive of quads, four vertices each, drawn as the triangles
// (0, 1, 2) and (2, 3, 0): two thirds of the vertices of a triangle list.
constexpr int BATCH_QUADLIST = 0x100;

constexpr uint32_t VBR_LOCKED = 1;
constexpr uint32_t VBR_DYNAMIC = 2;
constexpr uint32_t VBR_USED = 4;
constexpr uint32_t VERTEX_FORMAT_HANDLE_BIT = 1u << 24;

struct VertexBufferRecord {
    VertexBufferRecord* previous;
    VertexBufferRecord* next;
    uint32_t flags;
    void* buffer;          // device buffer, opaque above the device layer
    uint32_t layout;       // FVF code or custom-format handle
    int32_t stride;
    int32_t first;
    int32_t used;
    int32_t capacity;
    uint8_t* locked;
    uint64_t lastFrame;
};

int FVF_GetStride(uint32_t layout);
uint32_t FVF_FromSize(uint32_t size);

// The open batch as requests see it: one with the open key that fits takes
// the next vertices with a pointer bump, inline at the call.
struct BatchTail {
    uint8_t* next = nullptr;  // where the next vertex goes
    Texture* texture = nullptr;
    int primitive = -1;       // -1 while no request may append
    uint32_t layout = 0;      // the open stride, as requests name it
    int room = 0;             // vertices left in the open buffer
};
extern BatchTail g_batchTail;

void* Batch_AllocSlow(int primitive, Texture* texture, uint32_t layout, int count);
inline void* Batch_Alloc(int primitive, Texture* texture, uint32_t layout, int count) {
    BatchTail& t = g_batchTail;
    if (primitive == t.primitive && texture == t.texture && layout == t.layout &&
        unsigned(count) <= unsigned(t.room) && !g_RenderStateManager.HasPending()) {
        uint8_t* p = t.next;
        t.next += size_t(count) * layout;
        t.room -= count;
        return p;
    }
    return Batch_AllocSlow(primitive, texture, layout, count);
}
// How many of count vertices make whole primitives of the kind (1 points,
// 2 lines, 3 line strip, 4 triangles, 5 triangle strip, 6 fan): a list's
// part-made last primitive and a strip or fan too short to draw are left
// out, so they never join the vertices of the next request in a batch.
inline int Batch_WholeVertices(int primitive, int count) {
    switch (primitive) {
        case 2: return count - count % 2;
        case 3: return count >= 2 ? count : 0;
        case 4: return count - count % 3;
        case 5:
        case 6: return count >= 3 ? count : 0;
        default: return count;
    }
}
void Batch_Unreserve(int count);
void Batch_Flush();
void Batch_EndFrame();
void Batch_FreePool();
void Batch_DrawBuffer(int primitive, int count, Texture* texture, VertexBufferRecord* record);
// Drops the batch's pointer to a texture being freed (the caller has drawn
// what the batch held with it).
void Batch_ForgetTexture(Texture* texture);
// True while the open batch holds vertices drawn with the texture.
bool Batch_HoldsTexture(const Texture* texture);

bool VertexBuffer_Create(VertexBufferRecord* record, uint32_t layout, int count, uint32_t usage);
void VertexBuffer_Update(VertexBufferRecord* record, const void* bytes, int size);
void VertexBuffer_Release(VertexBufferRecord* record);
void VertexBuffer_Unlock(VertexBufferRecord* record);

// One element of a custom vertex format: type code 1-6, usage code 1-14, byte
// offset, and the element's own bit in the format's written-elements mask.
struct VertexFormatElement {
    int type, usage, offset;
    uint32_t bit = 0;
};
// Builds the device declaration of a custom format; the handle it returns
// goes to the format record and back through the declaration hook below.
void* VertexFormat_BuildDeclaration(const VertexFormatElement* elements, int count);
void VertexFormat_ReleaseDeclaration(void* declaration);
// The vertex-format table answers for handles with bit 24 set.
struct VertexFormatHooks {
    int (*stride)(uint32_t handle);
    void* (*declaration)(uint32_t handle);
};
void Batch_SetVertexFormatHooks(VertexFormatHooks hooks);

// Per-frame counters shown by the overlay and the debug windows.
int Batch_GetDrawCallCount();
int Batch_GetTriangleCount();
void Batch_ResetCounters();
uint64_t Batch_GetFrameNumber();
int Batch_GetPoolSize();
// Vertex room of the pooled buffers, in bytes.
size_t Batch_GetPoolBytes();
