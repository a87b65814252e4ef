// The recording behind a model's drawing: collects finished primitives as
// plain lists and draws them from static vertex buffers.
#include "Files/Graphics_API/GraphicsRecorder.h"

#include <cstring>
#include <initializer_list>

#include "Files/Base/Console.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Platform/MemoryManager.h"
#include "Shim/D3D9/D3DDeviceState.h"

namespace {

// One list holds at most this many vertices (576 MB); a model past it is
// cut off with a console line rather than overflowing the counts.
constexpr int64_t kMaxListVertices = int64_t(1) << 24;

VertexXYZNCUV* NewArray(int n) {
    return static_cast<VertexXYZNCUV*>(
        MemoryManager::Alloc(size_t(n) * sizeof(VertexXYZNCUV), __FILE__, __LINE__, false));
}

// Room for n vertices at the end of a list; null when it cannot grow.
VertexXYZNCUV* Append(RecorderList& list, int n) {
    const int before = list.count;
    VertexXYZNCUV* grown = GraphicsRecorder::GrowArray(list.vertices, &list.capacity, &list.count, n);
    if (grown == nullptr) {
        DebugConsole->Output("Model recording too large: %d more vertices refused\n", n);
        return nullptr;
    }
    list.vertices = grown;
    if (list.buffer != nullptr) {
        static_cast<ShimVertexBuffer*>(list.buffer)->Release();
        list.buffer = nullptr;
    }
    return grown + before;
}

// Appends n vertices, the i-th a copy of v[pick(i)] with its draw-colour mark.
template <class Pick>
void AppendPicked(RecorderList& list, int n, const VertexXYZNCUV* v, const uint8_t* drawColoured, Pick pick) {
    const int first = list.count;
    VertexXYZNCUV* out = Append(list, n);
    if (out == nullptr) return;
    list.drawColoured.resize(size_t(list.count));
    for (int i = 0; i < n; ++i) {
        const int k = pick(i);
        out[i] = v[k];
        list.drawColoured[size_t(first + i)] = drawColoured != nullptr ? drawColoured[k] : 0;
    }
}

void ReleaseBuffer(RecorderList& list) {
    if (list.buffer == nullptr) return;
    static_cast<ShimVertexBuffer*>(list.buffer)->Release();
    list.buffer = nullptr;
}

void FreeList(RecorderList& list) {
    ReleaseBuffer(list);
    if (list.vertices != nullptr) MemoryManager::Free(list.vertices);
    list = RecorderList{};
}

void DrawList(RecorderList& list, uint32_t primitive, int perPrimitive) {
    if (list.count <= 0) return;
    if (list.buffer == nullptr) {
        int capacity = list.capacity, count = list.count;
        list.vertices = GraphicsRecorder::GrowArray(list.vertices, &capacity, &count, -1);
        list.capacity = capacity;
        list.buffer = D3D_CreateFilledVertexBuffer(list.vertices, list.count);
        if (list.buffer == nullptr) return;
    }
    ShimDevice* dev = g_D3D.device;
    dev->SetStreamSource(0, static_cast<ShimVertexBuffer*>(list.buffer), 0, sizeof(VertexXYZNCUV));
    dev->SetFVF(RECORDER_FVF);
    dev->DrawPrimitive(primitive, 0, uint32_t(list.count / perPrimitive));
}

}  // namespace

VertexXYZNCUV* GraphicsRecorder::GrowArray(VertexXYZNCUV* array, int* capacity, int* count, int n) {
    if (n == 0) return array;
    if (n == -1) {
        if (*count == *capacity) return array;
        VertexXYZNCUV* fitted = *count > 0 ? NewArray(*count) : nullptr;
        if (*count > 0 && array != nullptr) std::memcpy(fitted, array, size_t(*count) * sizeof(VertexXYZNCUV));
        if (array != nullptr) MemoryManager::Free(array);
        *capacity = *count;
        return fitted;
    }
    if (n < 0) return nullptr;
    const int64_t wanted = int64_t(*count) + n;
    if (wanted > kMaxListVertices) return nullptr;
    if (wanted > *capacity) {
        int64_t grown = *capacity == 0 ? n : *capacity;
        while (grown < wanted) grown *= 2;
        if (grown > kMaxListVertices) grown = kMaxListVertices;
        VertexXYZNCUV* bigger = NewArray(int(grown));
        if (array != nullptr) {
            std::memcpy(bigger, array, size_t(*count) * sizeof(VertexXYZNCUV));
            MemoryManager::Free(array);
        }
        array = bigger;
        *capacity = int(grown);
    }
    *count = int(wanted);
    return array;
}

void GraphicsRecorder::AddPrimitive(int kind, int n, const VertexXYZNCUV* v, const uint8_t* drawColoured) {
    if (n <= 0 || v == nullptr) return;
    // A list keeps only its whole lines or triangles: a part-made one would
    // pair with the next primitive's vertices and shift all after it.
    if (kind == D3DPT_LINELIST || kind == D3DPT_TRIANGLELIST) n = Batch_WholeVertices(kind, n);
    if (n == 0) return;
    switch (kind) {
        case D3DPT_LINELIST:
        case D3DPT_TRIANGLELIST:
        case D3DPT_POINTLIST:
        default: {
            RecorderList& list = kind == D3DPT_LINELIST ? lines : kind == D3DPT_TRIANGLELIST ? triangles : points;
            AppendPicked(list, n, v, drawColoured, [](int i) { return i; });
            break;
        }
        case D3DPT_LINESTRIP:
            if (n < 2) return;
            AppendPicked(lines, 2 * n - 2, v, drawColoured, [](int i) { return i / 2 + i % 2; });
            break;
        case D3DPT_TRIANGLESTRIP:
            if (n < 3) return;
            // Odd triangles are turned round so every triangle keeps the strip's winding.
            AppendPicked(triangles, 3 * n - 6, v, drawColoured, [](int i) {
                const int t = i / 3, corner = i % 3;
                return t % 2 == 0 ? t + corner : t + 2 - corner;
            });
            break;
        case D3DPT_TRIANGLEFAN:
            if (n < 3) return;
            AppendPicked(triangles, 3 * n - 6, v, drawColoured, [](int i) {
                const int corner = i % 3;
                return corner == 0 ? 0 : i / 3 + corner;
            });
            break;
    }
}

void GraphicsRecorder::Draw(float x, float y, float z) {
    if (g_D3D.device == nullptr) return;
    Batch_Flush();
    float kept[16];
    D3D_GetMatrix(MATRIX_WORLD, kept);
    // translation(x, y, z) x kept: only the last row changes.
    float moved[16];
    std::memcpy(moved, kept, sizeof moved);
    for (int c = 0; c < 4; ++c) moved[12 + c] = x * kept[c] + y * kept[4 + c] + z * kept[8 + c] + kept[12 + c];
    D3D_SetMatrix(MATRIX_WORLD, moved);

    const bool repeat = GR_Texture_Get_Repeat();
    GR_Texture_Set_Repeat(true);
    // The lists go straight to the device, so the wrap mode is sent first:
    // a model's texture repeats as its shapes were built to.
    g_RenderStateManager.Flush();
    Texture_Bind(g_BaseTextureStage, texture);

    DrawList(triangles, D3DPT_TRIANGLELIST, 3);
    DrawList(lines, D3DPT_LINELIST, 2);
    DrawList(points, D3DPT_POINTLIST, 1);

    // Nothing of the batch is open now (the flush above closed it).
    GR_Texture_Set_Repeat(repeat);
    D3D_SetMatrix(MATRIX_WORLD, kept);
}

void GraphicsRecorder::Recolour(uint32_t newColour) {
    if (colour & RECORDER_COLOUR_FREE) return;
    const uint32_t replacement = newColour & ~RECORDER_COLOUR_FREE;
    for (RecorderList* list : {&triangles, &lines, &points})
        for (int i = 0; i < list->count; ++i)
            if (list->drawColoured[size_t(i)] != 0) list->vertices[i].colour = replacement;
    ReleaseBuffers();
    colour = replacement;
}

void GraphicsRecorder::ReleaseBuffers() {
    ReleaseBuffer(triangles);
    ReleaseBuffer(lines);
    ReleaseBuffer(points);
}

void GraphicsRecorder::Free() {
    FreeList(triangles);
    FreeList(lines);
    FreeList(points);
}

void* D3D_CreateFilledVertexBuffer(const VertexXYZNCUV* vertices, int n) {
    ShimDevice* dev = g_D3D.device;
    if (dev == nullptr || vertices == nullptr || n <= 0) return nullptr;
    const uint32_t pool = g_D3D.extended ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    ShimVertexBuffer* vb = nullptr;
    const uint32_t bytes = uint32_t(n) * uint32_t(sizeof(VertexXYZNCUV));
    if (FAILED(dev->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, RECORDER_FVF, pool, &vb)) || vb == nullptr) {
        DebugConsole->Output("Error: Could not create model vertex buffer\n");
        return nullptr;
    }
    void* p = nullptr;
    if (SUCCEEDED(vb->Lock(0, 0, &p, 0)) && p != nullptr) {
        std::memcpy(p, vertices, bytes);
        vb->Unlock();
    }
    return vb;
}
