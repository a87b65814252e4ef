// Render-state and sampler caches, matrices, clears, read-back and lights.
// A state reaches the device only when it differs from the cached value.
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>

#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Shader.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics_API/JPEG_Main.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Platform/MemoryManager.h"
#include "Shim/D3D9/D3DDeviceState.h"

// Turns render-state ids, matrices, clears, pixel copies and lights into Direct3D 9 device calls.
// States pass through value caches, so a repeated setting stops here and the caches must stay in
// step with the device. Setting a matrix or light, clearing and reading pixels back run
// Batch_Flush first, because queued vertices belong to the settings they were queued with.
// Projections gain a half-pixel shift on the way in, and the clear by quad borrows the same state,
// matrix and shader paths and then restores them.
float g_GR_PixelOffsetX = 0.0f;
float g_GR_PixelOffsetY = 0.0f;

namespace {

// Last value sent for each Direct3D state number, -1 for not known. A state set at the device by
// another route leaves its entry stale, and a later request for the old value is dropped.
int32_t g_rawCache[D3DRS_COUNT];
int32_t g_rawSaved[D3DRS_COUNT];
// Eight stages of sixteen slots. Zero can stand for not sent because the filter and address values
// used here start at 1.
int32_t g_samplerCache[8 * 16];
D3DOverlayStates g_overlay{};
bool g_halfPixel = true;
D3DMATRIX g_matrices[5];

struct ClockState {
    std::chrono::steady_clock::time_point last, secondStart;
    double frameSeconds = 0;
    int framesThisSecond = 0, framesLastSecond = 0;
} g_clock;

struct StateMap {
    uint32_t d3dState;
    int32_t (*map)(int32_t);
};

int32_t Same(int32_t v) { return v; }
int32_t FillMode(int32_t v) { return v == 1 ? D3DFILL_POINT : v == 2 ? D3DFILL_WIREFRAME : D3DFILL_SOLID; }
int32_t ShadeMode(int32_t v) { return v == 1 ? D3DSHADE_FLAT : D3DSHADE_GOURAUD; }
// Values 2 to 17 are already Direct3D blend factors; the rest, 1 included, become D3DBLEND_ZERO,
// which is itself 1.
int32_t Blend(int32_t v) { return v >= 2 && v <= 17 ? v : D3DBLEND_ZERO; }
// The caller's numbers are one below Direct3D's: 0 gives D3DCULL_NONE (1), 1 gives D3DCULL_CW (2)
// and 2 gives D3DCULL_CCW (3). Other values turn culling off.
int32_t Cull(int32_t v) { return v == 1 ? D3DCULL_CW : v == 2 ? D3DCULL_CCW : D3DCULL_NONE; }
int32_t Compare(int32_t v) { return v >= 1 && v <= 7 ? v : D3DCMP_ALWAYS; }
int32_t FogMode(int32_t v) { return v >= 0 && v <= 2 ? v : D3DFOG_LINEAR; }
int32_t WriteMask(int32_t v) { return v & 15; }
int32_t StencilOp(int32_t v) { return v >= 2 && v <= 8 ? v : D3DSTENCILOP_KEEP; }

// By render-state id; a zero state marks ids that do nothing.
const StateMap kStateMap[33] = {
    {0, nullptr},
    {D3DRS_ZENABLE, Same},          {D3DRS_FILLMODE, FillMode},         {D3DRS_SHADEMODE, ShadeMode},
    {D3DRS_ZWRITEENABLE, Same},     {D3DRS_ALPHATESTENABLE, Same},      {D3DRS_SRCBLEND, Blend},
    {D3DRS_DESTBLEND, Blend},       {D3DRS_CULLMODE, Cull},             {D3DRS_ZFUNC, Compare},
    {D3DRS_ALPHAREF, Same},         {D3DRS_ALPHAFUNC, Compare},         {D3DRS_ALPHABLENDENABLE, Same},
    {D3DRS_FOGENABLE, Same},        {0, nullptr},                       {D3DRS_FOGCOLOR, Same},
    {D3DRS_FOGTABLEMODE, FogMode},  {D3DRS_FOGSTART, Same},             {D3DRS_FOGEND, Same},
    {0, nullptr},                   {D3DRS_RANGEFOGENABLE, Same},       {D3DRS_LIGHTING, Same},
    {0, nullptr},                   {D3DRS_FOGVERTEXMODE, FogMode},     {D3DRS_COLORWRITEENABLE, WriteMask},
    {D3DRS_STENCILENABLE, Same},    {D3DRS_STENCILFAIL, StencilOp},     {D3DRS_STENCILZFAIL, StencilOp},
    {D3DRS_STENCILPASS, StencilOp}, {D3DRS_STENCILFUNC, Compare},       {D3DRS_STENCILREF, Same},
    {D3DRS_STENCILMASK, Same},      {D3DRS_STENCILWRITEMASK, Same},
};

// State numbers that D3D_SaveRenderStates skips, so their entries in g_rawSaved keep what they
// held.
bool Excluded(int s) {
    return (s >= 1 && s <= 6) || (s >= 10 && s <= 13) || s == 17 || s == 18 || s == 21 || (s >= 30 && s <= 33) ||
           s == 39 || s == 41 || (s >= 43 && s <= 46) || s == 49 || s == 51 || (s >= 64 && s <= 95) || s == 114 ||
           s == 153 || s == 164 || s == 196 || s == 197;
}

// Callers hold red in the low byte, Direct3D in the third. 0xFF0000FF becomes 0xFFFF0000, with
// alpha and green left in place.
uint32_t SwapRedBlue(uint32_t c) { return (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF); }

// out must not be a or b, since it is filled while both are still being read.
void Multiply(D3DMATRIX* out, const D3DMATRIX& a, const D3DMATRIX& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            out->m[i][j] = s;
        }
}

// The order matters: the second product reads the world x view result that the first has just
// stored.
void Recompute() {
    Multiply(&g_matrices[MATRIX_WV], g_matrices[MATRIX_WORLD], g_matrices[MATRIX_VIEW]);
    Multiply(&g_matrices[MATRIX_WVP], g_matrices[MATRIX_WV], g_matrices[MATRIX_PROJECTION]);
}

D3DMATRIX FromFloats(const float* m) {
    D3DMATRIX d;
    std::memcpy(&d.m[0][0], m, sizeof d.m);
    return d;
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Copies the rows of a locked rectangle into a fresh block of width x height pixels.
uint8_t* CopyOut(const D3DLOCKED_RECT& lr, int width, int height, int blockWidth, int blockHeight) {
    // Rows are blockWidth pixels apart in the block but lr.Pitch bytes apart in the source. A read
    // cut at an image edge passes a smaller width, and its rows still land in the full-size
    // layout.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(size_t(blockWidth) * blockHeight * 4));
    for (int y = 0; y < height; ++y)
        std::memcpy(block + size_t(y) * blockWidth * 4, static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch,
                    size_t(width) * 4);
    return block;
}

}  // namespace

// Needed when a device goes away: entries kept from the old one would hold back settings that a
// new one has not received.
void D3D_ZeroStateCaches() {
    for (auto& v : g_rawCache) v = -1;
    for (auto& v : g_rawSaved) v = 0;
    for (auto& v : g_samplerCache) v = 0;
    g_overlay = D3DOverlayStates{};
}

void D3D_SetRawRenderState(int state, uint32_t value) {
    if (!g_D3D.device || state < 0 || state >= int(D3DRS_COUNT)) return;
    if (g_rawCache[state] == int32_t(value)) return;
    g_rawCache[state] = int32_t(value);
    g_D3D.device->SetRenderState(uint32_t(state), value);
}

int32_t D3D_GetRawRenderState(int state) {
    return state >= 0 && state < int(D3DRS_COUNT) ? g_rawCache[state] : -1;
}

// Ids without a Direct3D counterpart, such as 14, 19 and 22, are ignored. The rest are converted
// by their kStateMap entry, so id 8 with value 1 sends D3DRS_CULLMODE as D3DCULL_CW.
void D3D_ApplyRenderState(int id, int32_t value) {
    if (id <= 0 || id > 32 || kStateMap[id].d3dState == 0) return;
    switch (id) {
        case 1: g_overlay.zEnable = value != 0; break;
        case 13: g_overlay.fogEnable = value != 0; break;
        case 21: g_overlay.lighting = value != 0; break;
        // Kept as the caller's number, before Cull converts it, so it can be passed back through
        // this function.
        case 8: g_overlay.cull = value; break;
        default: break;
    }
    D3D_SetRawRenderState(int(kStateMap[id].d3dState), uint32_t(kStateMap[id].map(value)));
}

void D3D_ResetRenderStates() {
    // Clearing the cache first makes each default below reach the device, even one that matches
    // the value last sent.
    for (auto& v : g_rawCache) v = -1;
    static const uint32_t kDefaults[][2] = {
        {D3DRS_LIGHTING, 1}, {D3DRS_ZENABLE, 1}, {D3DRS_FILLMODE, 3}, {D3DRS_SHADEMODE, 2},
        {D3DRS_ZWRITEENABLE, 1}, {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_LASTPIXEL, 1}, {D3DRS_SRCBLEND, 2},
        {D3DRS_DESTBLEND, 1}, {D3DRS_CULLMODE, 1}, {D3DRS_ZFUNC, 4}, {D3DRS_ALPHAREF, 128},
        {D3DRS_ALPHAFUNC, 8}, {D3DRS_DITHERENABLE, 1}, {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_FOGENABLE, 0},
        {D3DRS_SPECULARENABLE, 0}, {D3DRS_FOGCOLOR, 0}, {D3DRS_FOGTABLEMODE, 0}, {D3DRS_FOGSTART, 0},
        {D3DRS_FOGEND, 1}, {D3DRS_STENCILENABLE, 0}, {D3DRS_STENCILZFAIL, 1}, {D3DRS_COLORWRITEENABLE, 15},
        {D3DRS_BLENDOP, 1}, {D3DRS_NORMALIZENORMALS, 1},
    };
    for (const auto& d : kDefaults) D3D_SetRawRenderState(int(d[0]), d[1]);
}

void D3D_SaveRenderStates() {
    for (int s = 0; s < int(D3DRS_COUNT); ++s)
        if (!Excluded(s)) g_rawSaved[s] = g_rawCache[s];
}

// Types outside 0 to 3 and stages outside 0 to 7 are ignored. Value 0 chooses linear filtering or
// wrapping, other values point filtering or clamping.
void D3D_ApplySamplerState(int stage, int type, int32_t value) {
    if (!g_D3D.device || stage < 0 || stage > 7) return;
    uint32_t d3dType, d3dValue;
    switch (type) {
        case 0: d3dType = D3DSAMP_MAGFILTER; d3dValue = value == 0 ? D3DTEXF_LINEAR : D3DTEXF_POINT; break;
        case 1: d3dType = D3DSAMP_MINFILTER; d3dValue = value == 0 ? D3DTEXF_LINEAR : D3DTEXF_POINT; break;
        case 2: d3dType = D3DSAMP_ADDRESSU; d3dValue = value == 0 ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP; break;
        case 3: d3dType = D3DSAMP_ADDRESSV; d3dValue = value == 0 ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP; break;
        default: return;
    }
    // Stage 2 with D3DSAMP_MINFILTER (6) lands at 2 * 16 + 6 - 1 = 37.
    int32_t& cached = g_samplerCache[stage * 16 + int(d3dType) - 1];
    if (cached == int32_t(d3dValue)) return;
    cached = int32_t(d3dValue);
    g_D3D.device->SetSamplerState(uint32_t(stage), d3dType, d3dValue);
}

// Indexes 3 and 4 are refused because they are derived: Recompute refreshes them from the three
// that can be set.
void D3D_SetMatrix(int index, const float* matrix) {
    if (!g_D3D.device || index < 0 || index > 2 || !matrix) return;
    Batch_Flush();
    D3DMATRIX m = FromFloats(matrix);
    // Direct3D 9 puts pixel centres at whole coordinates, so the picture moves half a pixel left
    // and up. In a 640 x 480 viewport with w at 1, x loses 1/640, where a whole pixel is 2/640 of
    // clip space.
    if (index == MATRIX_PROJECTION && g_halfPixel) {
        g_GR_PixelOffsetX = 1.0f;
        g_GR_PixelOffsetY = 1.0f;
        int vx, vy, vw, vh;
        GR_D3D_Get_Viewport(&vx, &vy, &vw, &vh);
        // A viewport not yet set (or empty) gets no shift rather than an infinite one.
        if (vw > 0) m.m[3][0] = float(double(m.m[3][0]) - 1.0 / double(vw));
        if (vh > 0) m.m[3][1] = float(double(m.m[3][1]) + 1.0 / double(vh));
    }
    g_matrices[index] = m;
    Recompute();
    static const uint32_t kSlots[] = {D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_WORLD};
    g_D3D.device->SetTransform(kSlots[index], &g_matrices[index]);
    if (index == MATRIX_PROJECTION) GR_3D_Apply_Fog_Range();
    Shader_SendMatrices();
}

// The projection comes back with any half-pixel shift already in it. Passing it to D3D_SetMatrix
// while the shift is on would add a second one.
void D3D_GetMatrix(int index, float* out) {
    if (index < 0 || index > 4 || !out) return;
    std::memcpy(out, &g_matrices[index].m[0][0], 16 * sizeof(float));
}

void D3D_SetHalfPixel(bool on) { g_halfPixel = on; }
bool D3D_GetHalfPixel() { return g_halfPixel; }
D3DOverlayStates D3D_GetOverlayStates() { return g_overlay; }

// Bits 1, 2 and 4 of flags choose colour, depth and stencil; with none set nothing happens. The
// device's own clear is used unless manualClears is on.
void D3D_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags) {
    (void)stencil;
    if (!g_D3D.device || (flags & 7) == 0) return;
    Batch_Flush();
    uint32_t argb = SwapRedBlue(colour);
    if (!g_D3D.manualClears) {
        uint32_t d3dFlags = (flags & 1 ? D3DCLEAR_TARGET : 0) | (flags & 2 ? D3DCLEAR_ZBUFFER : 0) |
                            (flags & 4 ? D3DCLEAR_STENCIL : 0);
        g_D3D.device->Clear(d3dFlags, argb, 1.0f, 0);
        return;
    }
    // Adapters with unreliable clears get a quad over the viewport instead.
    ShimDevice* dev = g_D3D.device;
    // Bound targets are packed to the front of the list. GetRenderTarget adds a reference to each
    // one, given back near the end.
    ShimSurface* targets[4] = {};
    int noted = 0;
    for (int i = 0; i < g_D3D.renderTargetLimit && i < 4; ++i) {
        ShimSurface* s = nullptr;
        if (SUCCEEDED(dev->GetRenderTarget(uint32_t(i), &s)) && s) targets[noted++] = s;
    }
    ShimSurface* depthSurface = nullptr;
    if (FAILED(dev->GetDepthStencilSurface(&depthSurface))) depthSurface = nullptr;
    float world[16], view[16], proj[16];
    D3D_GetMatrix(MATRIX_WORLD, world);
    D3D_GetMatrix(MATRIX_VIEW, view);
    D3D_GetMatrix(MATRIX_PROJECTION, proj);
    g_RenderStateManager.SaveStates();
    ShaderRecord* shader = Shader_GetCurrent();
    // The quad needs the fixed pipeline, so a current shader is taken off and applied again
    // afterwards.
    if (shader) {
        Shader_SetPending(nullptr);
        Shader_Apply();
    }

    // Depth writes need the depth test switched on, so it is enabled and its function (id 9) set
    // to 8, always pass, to let the quad through whatever depth is stored.
    g_RenderStateManager.SetRenderState(1, 1);
    g_RenderStateManager.SetRenderState(9, 8);
    g_RenderStateManager.SetRenderState(12, 0);
    g_RenderStateManager.SetRenderState(5, 0);
    g_RenderStateManager.SetRenderState(21, 0);
    g_RenderStateManager.SetRenderState(8, 0);
    g_RenderStateManager.SetRenderState(24, flags & 1 ? 15 : 0);
    g_RenderStateManager.SetRenderState(4, flags & 2 ? 1 : 0);

    // An unshifted identity projection makes the corners at -1 and 1 meet the viewport's edges.
    g_halfPixel = false;
    D3D_SetMatrix(MATRIX_WORLD, kIdentity);
    D3D_SetMatrix(MATRIX_VIEW, kIdentity);
    D3D_SetMatrix(MATRIX_PROJECTION, kIdentity);

    // With several targets bound, each is cleared alone in slot 0, so the other slots are emptied
    // once the set-up has been pushed.
    if (noted > 1) {
        RenderTarget_Push();
        for (int i = 1; i < g_D3D.renderTargetLimit && i < 4; ++i) dev->SetRenderTarget(uint32_t(i), nullptr);
    }
    for (int t = 0; t < noted; ++t) {
        if (noted > 1) {
            dev->SetRenderTarget(0, targets[t]);
            // The depth buffer needs only one pass, so it is attached for the first target and
            // left off for the others.
            dev->SetDepthStencilSurface(t == 0 ? depthSurface : nullptr);
        }
        // Sixteen bytes are three floats and a packed colour. The four corners form a strip of two
        // triangles.
        auto* v = static_cast<VertexXYZC*>(Batch_Alloc(D3DPT_TRIANGLESTRIP, nullptr, 16, 4));
        if (v) {
            const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
            for (int i = 0; i < 4; ++i) v[i] = VertexXYZC{corners[i][0], corners[i][1], depth, argb};
        }
        // The quad must be drawn before the next round changes the target.
        Batch_Flush();
    }
    if (noted > 1) RenderTarget_Pop();
    for (int t = 0; t < noted; ++t) targets[t]->Release();
    if (depthSurface) depthSurface->Release();
    g_RenderStateManager.RestoreStates();
    // The saved projection already carries its shift, so it goes back while g_halfPixel is still
    // off.
    D3D_SetMatrix(MATRIX_WORLD, world);
    D3D_SetMatrix(MATRIX_VIEW, view);
    D3D_SetMatrix(MATRIX_PROJECTION, proj);
    if (shader) {
        Shader_SetPending(shader);
        Shader_Apply();
    }
    g_halfPixel = true;
}

// width and height are cut to the target and then to the surface, and the caller must walk the
// block by the returned values. A 100-pixel read at x 600 of a 640-pixel target returns width 40.
uint8_t* D3D_ReadScreenPixels(int targetWidth, int targetHeight, int x, int y, int* width, int* height) {
    if (!g_D3D.device || !width || !height) return nullptr;
    Batch_Flush();
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (x + *width > targetWidth) *width = targetWidth - x;
    if (y + *height > targetHeight) *height = targetHeight - y;
    if (*width <= 0 || *height <= 0) return nullptr;
    ShimDevice* dev = g_D3D.device;
    D3DDISPLAYMODE mode;
    if (FAILED(dev->GetDisplayMode(&mode))) return nullptr;
    // The current target 0: the back buffer, or the surface being drawn into.
    ShimSurface* source = nullptr;
    if (FAILED(dev->GetRenderTarget(0, &source)) || !source) return nullptr;
    if (x + *width > int(source->width)) *width = int(source->width) - x;
    if (y + *height > int(source->height)) *height = int(source->height) - y;
    if (*width <= 0 || *height <= 0) {
        source->Release();
        return nullptr;
    }
    // The copy's sides are rounded up to a multiple of 8, so 100 becomes 104 and 96 stays 96; only
    // the top-left part is filled and read.
    uint32_t rw = (uint32_t(*width) + 7) & ~7u, rh = (uint32_t(*height) + 7) & ~7u;
    ShimSurface* copy = nullptr;
    uint8_t* block = nullptr;
    // The source may be neither lockable nor in a four-byte format, so it is copied to a lockable
    // A8R8G8B8 surface, which matches what CopyOut reads.
    if (SUCCEEDED(dev->CreateRenderTarget(rw, rh, D3DFMT_A8R8G8B8, 0, true, &copy))) {
        RECT src{x, y, x + *width, y + *height};
        RECT dst{0, 0, *width, *height};
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(dev->StretchRect(source, &src, copy, &dst, D3DTEXF_LINEAR)) &&
            SUCCEEDED(dev->LockRect(copy, &lr, nullptr, D3DLOCK_READONLY))) {
            block = CopyOut(lr, *width, *height, *width, *height);
            dev->UnlockRect(copy);
        }
        copy->Release();
    }
    source->Release();
    return block;
}

namespace {
// The part of a run of length cells from at that lies below limit. Game code
// supplies both, anywhere in int, so the sum is taken in 64 bits.
int ClipLength(int at, int length, int limit) {
    // With at 90, length 20 and limit 100, 10 cells remain; with at 120 the difference is -20 and
    // becomes 0. Callers rule out a negative at beforehand.
    const int64_t end = std::min<int64_t>(int64_t(at) + length, limit);
    return int(std::max<int64_t>(end - at, 0));
}
}  // namespace

// The returned block keeps the size asked for, even when the rectangle hangs over the texture's
// edge.
uint8_t* D3D_ReadTexturePixels(Texture* texture, int x, int y, int width, int height) {
    if (!g_D3D.device || !texture || !texture->texture) return nullptr;
    Batch_Flush();
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // The block is as large as asked: no larger than any image can be.
    if (!Image_SizeFits(width, height)) return nullptr;
    ShimDevice* dev = g_D3D.device;
    D3DDISPLAYMODE mode;
    if (FAILED(dev->GetDisplayMode(&mode))) return nullptr;
    auto* tex = static_cast<ShimTexture*>(texture->texture);
    // Only 32-bit pixels fit the 4-byte block; other formats have nothing to give.
    if (Shim_FormatBytes(tex->format) != 4) return nullptr;
    const int cw = ClipLength(x, width, int(tex->width));
    const int ch = ClipLength(y, height, int(tex->height));
    if (cw <= 0 || ch <= 0) {
        return static_cast<uint8_t*>(MEM_ALLOC(size_t(width) * height * 4));
    }
    // A managed texture can be locked directly. pBits then points at the rectangle's own corner,
    // so CopyOut starts at its first row.
    if (texture->flags & TEXTURE_FLAG_MANAGED) {
        D3DLOCKED_RECT lr;
        RECT r{x, y, x + cw, y + ch};
        if (FAILED(dev->LockRect(tex->level0, &lr, &r, D3DLOCK_READONLY))) return nullptr;
        uint8_t* block = CopyOut(lr, cw, ch, width, height);
        dev->UnlockRect(tex->level0);
        return block;
    }
    auto* colour = static_cast<ShimSurface*>(texture->colourSurface);
    if (!colour) return nullptr;
    ShimSurface* copy = nullptr;
    if (FAILED(dev->CreateRenderTarget(uint32_t(width), uint32_t(height), D3DFMT_A8R8G8B8, 0, true, &copy)))
        return nullptr;
    uint8_t* block = nullptr;
    RECT src{x, y, x + cw, y + ch};
    RECT dst{0, 0, cw, ch};
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(dev->StretchRect(colour, &src, copy, &dst, D3DTEXF_LINEAR)) &&
        SUCCEEDED(dev->LockRect(copy, &lr, nullptr, D3DLOCK_READONLY))) {
        block = CopyOut(lr, width, height, width, height);
        dev->UnlockRect(copy);
    }
    copy->Release();
    return block;
}

uint8_t* Texture_ReadPixels(Texture* texture, int x, int y, int width, int height) {
    return D3D_ReadTexturePixels(texture, x, y, width, height);
}

void D3D_CopyTextureRect(Texture* dest, int dx, int dy, Texture* source, int sx, int sy, int width, int height) {
    if (!g_D3D.device || !dest || !source || !dest->colourSurface || !source->colourSurface) return;
    Batch_Flush();
    if (sx < 0) sx = 0;
    if (sy < 0) sy = 0;
    if (dx < 0 || dy < 0 || width <= 0 || height <= 0) return;
    auto* src = static_cast<ShimSurface*>(source->colourSurface);
    auto* dst = static_cast<ShimSurface*>(dest->colourSurface);
    // The smaller of the two clipped sizes serves both rectangles, so nothing is scaled. Width 32
    // from sx 40 of a 64-wide source to dx 250 of a 256-wide target leaves min(24, 6) = 6.
    width = std::min(ClipLength(sx, width, int(src->width)), ClipLength(dx, width, int(dst->width)));
    height = std::min(ClipLength(sy, height, int(src->height)), ClipLength(dy, height, int(dst->height)));
    if (width <= 0 || height <= 0) return;
    RECT s{sx, sy, sx + width, sy + height};
    RECT d{dx, dy, dx + width, dy + height};
    g_D3D.device->StretchRect(src, &s, dst, &d, D3DTEXF_LINEAR);
}

bool D3D_CopyToBackBuffer(Texture* source) {
    ShimDevice* dev = g_D3D.device;
    if (!dev || !source || !Texture_DrawsIntoItself(source)) return false;
    // Pending state changes must reach g_rawCache before the checks below read it.
    g_RenderStateManager.Flush();
    if (Shader_GetPending() != nullptr || Shader_GetCurrent() != nullptr) return false;
    // Value each state must hold; a state never sent (-1) holds the device's
    // default, which is that value for the first six.
    static const uint32_t kPlain[][2] = {
        {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_ALPHATESTENABLE, 0},       {D3DRS_STENCILENABLE, 0},
        {D3DRS_FOGENABLE, 0},        {D3DRS_COLORWRITEENABLE, 15},     {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_ZENABLE, 0},          {D3DRS_CULLMODE, D3DCULL_NONE},  {D3DRS_LIGHTING, 0},
    };
    for (size_t i = 0; i < std::size(kPlain); ++i) {
        const int32_t v = g_rawCache[kPlain[i][0]];
        // Direct3D may start with the last three, depth test, culling and lighting, switched on,
        // so an unsent one counts as not plain.
        if (v != int32_t(kPlain[i][1]) && !(v == -1 && i < 6)) return false;
    }
    ShimSurface* back = nullptr;
    if (FAILED(dev->GetBackBuffer(&back))) return false;
    bool plain = back->multisample == 0 && back->width == uint32_t(Texture_Width(source)) &&
                 back->height == uint32_t(Texture_Height(source));
    // Slot 0 has to be the back buffer and slots 1 to 3 empty. Only the pointer is compared, so
    // the reference is dropped at once.
    for (uint32_t i = 0; plain && i < 4; ++i) {
        ShimSurface* target = nullptr;
        if (FAILED(dev->GetRenderTarget(i, &target))) target = nullptr;
        plain = i == 0 ? target == back : target == nullptr;
        if (target) target->Release();
    }
    int vx, vy, vw, vh;
    GR_D3D_Get_Viewport(&vx, &vy, &vw, &vh);
    plain = plain && vx == 0 && vy == 0 && uint32_t(vw) == back->width && uint32_t(vh) == back->height;
    const bool copied =
        plain && SUCCEEDED(dev->StretchRect(static_cast<ShimSurface*>(source->colourSurface), nullptr, back, nullptr,
                                            D3DTEXF_POINT));
    back->Release();
    return copied;
}

// Lights go straight to the device, so each setter first draws what the open
// batch holds under the lights it was queued with.
void D3D_SetAmbientLight(uint32_t colour) {
    if (!g_D3D.device) return;
    Batch_Flush();
    D3DMATERIAL9 m{};
    // A white material lets the light colours through unchanged.
    m.Diffuse = m.Ambient = m.Specular = D3DCOLORVALUE{1, 1, 1, 1};
    m.Power = 1.0f;
    g_D3D.device->SetMaterial(&m);
    D3D_SetRawRenderState(D3DRS_AMBIENT, SwapRedBlue(colour));
}

// Red is in the low byte: 0x0080FF gives red 1.0, green about 0.5 and blue 0.
static D3DCOLORVALUE LightColour(uint32_t colour) {
    return {float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f, float((colour >> 16) & 0xFF) / 255.0f,
            0.0f};
}

void D3D_DefineDirectionalLight(int index, float dx, float dy, float dz, uint32_t colour) {
    if (!g_D3D.device) return;
    Batch_Flush();
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = LightColour(colour);
    l.Direction = {dx, dy, dz};
    // Light numbers wrap to eight slots, so 9 addresses slot 1.
    g_D3D.device->SetLight(uint32_t(index & 7), &l);
}

void D3D_DefinePointLight(int index, float x, float y, float z, float range, uint32_t colour) {
    if (!g_D3D.device) return;
    Batch_Flush();
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_POINT;
    l.Diffuse = LightColour(colour);
    l.Position = {x, y, z};
    l.Range = range;
    // Brightness falls as 1 / (1 + distance / range), full at the light and half at the range. A
    // range of 0 or less skips the division and leaves no fall-off term.
    l.Attenuation0 = 1.0f;
    if (range > 0) l.Attenuation1 = 1.0f / range;
    g_D3D.device->SetLight(uint32_t(index & 7), &l);
}

void D3D_EnableLight(int index, bool on) {
    if (!g_D3D.device) return;
    Batch_Flush();
    g_D3D.device->LightEnable(uint32_t(index & 7), on);
}

// Table fog is preferred when both kinds are offered: 1 means table, 2 vertex and 0 neither.
int D3D_GetFogSupport() {
    if (g_D3D.caps.RasterCaps & D3DPRASTERCAPS_FOGTABLE) return 1;
    if (g_D3D.caps.RasterCaps & D3DPRASTERCAPS_FOGVERTEX) return 2;
    return 0;
}

void D3D_StartFrameClock() {
    g_clock = ClockState{};
    g_clock.last = g_clock.secondStart = std::chrono::steady_clock::now();
}

void D3D_AdvanceFrameClock() {
    auto now = std::chrono::steady_clock::now();
    g_clock.frameSeconds = std::chrono::duration<double>(now - g_clock.last).count();
    g_clock.last = now;
    ++g_clock.framesThisSecond;
    // The count is published when at least a second has passed. The new period starts at now, so a
    // stall of three seconds closes one period, not three.
    if (now - g_clock.secondStart >= std::chrono::seconds(1)) {
        g_clock.framesLastSecond = g_clock.framesThisSecond;
        g_clock.framesThisSecond = 0;
        g_clock.secondStart = now;
    }
}

double D3D_GetFrameSeconds() { return g_clock.frameSeconds; }
