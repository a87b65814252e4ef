// Surfaces by id over render-target textures, and the target stack that
// saves viewport, 2D view and target ids around each switch into a surface.
#include "Files/Graphics/Graphics_Surface.h"

#include <cmath>
#include <cstring>

#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_3D.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Files/Platform/TBitmap.h"
#include "Files/Run/Run_Main.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr int kFrameWords = 14;
// A push is refused once the stack holds more than this many words.
constexpr int kStackLimitWords = 496;
// A push passes while the word count is at most 496. 35 frames make 490 words, so one more still
// fits and the next, at 504, is refused: 496 / 14 + 1 = 36 slots.
constexpr int kStackFrames = kStackLimitWords / kFrameWords + 1;

struct TargetFrame {
    int32_t viewport[4];
    int32_t view[5];  // x, y, width, height, angle, cut to whole numbers
    int32_t surfaceTarget;  // bit 0 the surface-target flag, bit 1 the game's own projection flag
    int32_t targets[4];
};
// Depth is counted in words, so a field added to TargetFrame has to raise kFrameWords too: 4 + 5 +
// 1 + 4 = 14.
static_assert(sizeof(TargetFrame) == kFrameWords * 4);

// Deleting a Surface record does not free its texture, so GR_Surface_Release has to run before a
// record with a live texture leaves the map.
struct SurfaceState {
    CHash<Surface> map{128, HASH_DELETE};
    int32_t nextId = 0;
    int32_t targets[4] = {-1, -1, -1, -1};
    bool surfaceTarget = false;
    TargetFrame stack[kStackFrames] = {};
    // Moves in whole frames of 14, so dividing by kFrameWords gives both the number of frames held
    // and the index of the next free one.
    int depthWords = 0;
};

// Built before main, so the map's blocks never count against a later
// measure of blocks in use.
SurfaceState g_state;

SurfaceState& State() { return g_state; }

bool IsApplicationSurface(int id) { return id == int32_t(g_Run_AppSurface.id); }

// Leaves the record in the map without a texture: the id still exists, but Drawable turns it away.
// The application surface's size is also held in g_Run_AppSurface, where it falls to 1 by 1, not
// 0.
void ClearRecord(Surface* s) {
    s->texture = -1;
    s->width = 0;
    s->height = 0;
    if (IsApplicationSurface(s->id)) {
        g_Run_AppSurface.width = 1;
        g_Run_AppSurface.height = 1;
    }
}

Surface* Drawable(int id) {
    Surface* s = GR_Surface_Get(id);
    return s != nullptr && GR_Texture_Exists(s->texture) ? s : nullptr;
}

}  // namespace

// A negative id asks for a new surface; any other id must already have a record, whose texture is
// replaced. Failure returns -1 and deletes the record, so a failed re-creation also takes the id
// out of use.
int GR_Surface_Create(int width, int height, int id) {
    SurfaceState& st = State();
    Surface* s;
    if (id < 0) {
        while (st.map.Find(st.nextId) != nullptr) ++st.nextId;
        // The counter moves on even if the texture then fails, so the next new surface gets a
        // later id.
        id = st.nextId++;
        s = new Surface;
        s->id = id;
        st.map.Insert(id, s);
    } else {
        s = st.map.Find(id);
        if (s == nullptr) return -1;
        // Re-creating a live surface must not leak its texture.
        if (s->texture >= 0) GR_Surface_Release(id);
    }
    const int texture = width > 0 && height > 0 ? GR_Texture_Create(width, height, true) : -1;
    if (texture < 0) {
        if (IsApplicationSurface(id)) {
            g_Run_AppSurface.width = 1;
            g_Run_AppSurface.height = 1;
        }
        st.map.Delete(id, HASH_DELETE);
        return -1;
    }
    s->texture = texture;
    s->width = width;
    s->height = height;
    if (IsApplicationSurface(id)) {
        g_Run_AppSurface.width = width;
        g_Run_AppSurface.height = height;
    }
    return id;
}

bool GR_Surface_Exists(int id) { return State().map.Find(id) != nullptr; }

Surface* GR_Surface_Get(int id) { return State().map.Find(id); }

// The application surface goes only with force. Batched draws are flushed first, as they may still
// read the texture about to be freed.
bool GR_Surface_Free(int id, bool force) {
    if (!force && IsApplicationSurface(id)) return false;
    if (!GR_Surface_Exists(id)) return false;
    Batch_Flush();
    GR_Surface_Release(id);
    State().map.Delete(id, HASH_DELETE);
    return true;
}

// Keeps the id but not the picture: the old texture is freed and a new one made. If that fails,
// for example at width 0, GR_Surface_Create has removed the record and the surface no longer
// exists.
bool GR_Surface_Resize(int id, int width, int height) {
    Surface* s = GR_Surface_Get(id);
    if (s == nullptr) return false;
    Batch_Flush();
    GR_Surface_Release(id);
    // With the texture id back at -1, GR_Surface_Create does not release the surface a second
    // time.
    ClearRecord(s);
    return GR_Surface_Create(width, height, id) == id;
}

int GR_Surface_Get_Width(int id) {
    if (IsApplicationSurface(id)) return g_Run_AppSurface.width;
    Surface* s = GR_Surface_Get(id);
    return s != nullptr ? s->width : -1;
}

int GR_Surface_Get_Height(int id) {
    if (IsApplicationSurface(id)) return g_Run_AppSurface.height;
    Surface* s = GR_Surface_Get(id);
    return s != nullptr ? s->height : -1;
}

int GR_Surface_Get_Texture(int id) {
    Surface* s = GR_Surface_Get(id);
    return s != nullptr ? s->texture : -1;
}

// Index 0 saves viewport, view, flags and all four target ids in a frame before switching; indices
// 1 to 3 only bind a further target and save nothing. Each successful push needs one
// GR_Surface_Reset_Target.
bool GR_Surface_Set_Target(int index, int id) {
    SurfaceState& st = State();
    if (index < 0 || index > 3 || !D3D_HasDevice()) return false;
    Batch_Flush();
    Surface* s = GR_Surface_Get(id);
    if (s == nullptr) return false;
    // A surface already bound at this index pushes no frame, so this call needs no reset of its
    // own.
    if (st.targets[index] == id) return true;
    Texture* texture = GR_Texture_Get_Record(s->texture);
    if (texture == nullptr) return false;
    if (st.depthWords > kStackLimitWords) return false;
    if (index > 0) {
        st.targets[index] = id;
        return RenderTarget_Set(index, texture);
    }
    TargetFrame& f = st.stack[st.depthWords / kFrameWords];
    GR_D3D_Get_Viewport(&f.viewport[0], &f.viewport[1], &f.viewport[2], &f.viewport[3]);
    float view[5];
    GR_D3D_Get_View_Rect(&view[0], &view[1], &view[2], &view[3], &view[4]);
    // The fraction is lost toward zero, so a view at x 10.7 comes back from the reset at 10.
    for (int i = 0; i < 5; ++i) f.view[i] = int32_t(view[i]);
    f.surfaceTarget = (st.surfaceTarget ? 1 : 0) | (GR_3D_Get_Custom_Ortho() ? 2 : 0);
    std::memcpy(f.targets, st.targets, sizeof f.targets);
    // Raised before the device calls, so both failure paths below have to take it back to keep
    // this stack level with the render-target stack.
    st.depthWords += kFrameWords;
    if (!RenderTarget_Push()) {
        Code_Error_Report(
            "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().", 0);
        st.depthWords -= kFrameWords;
        return false;
    }
    if (!RenderTarget_Set(0, texture)) {
        // The target did not change: give the saved level and frame back.
        RenderTarget_Pop();
        st.depthWords -= kFrameWords;
        return false;
    }
    GR_D3D_Set_Viewport(0, 0, s->width, s->height);
    // A view at 0, 0 with the surface's own size makes one drawing unit one pixel of the surface.
    GR_D3D_Set_View_Projection(0, 0, float(s->width), float(s->height), 0);
    st.targets[0] = id;
    st.surfaceTarget = true;
    // Drawing into a surface is in the surface's own coordinates: sprites
    // are not culled against the room's view while it is the target.
    GR_3D_Set_Custom_Ortho(true);
    return true;
}

bool GR_Surface_Set_Target_Default(int id) { return GR_Surface_Set_Target(0, id); }

// Undoes the latest index 0 switch. The flush comes before the pop so that batched draws still
// land in the surface they were meant for.
bool GR_Surface_Reset_Target() {
    SurfaceState& st = State();
    if (!D3D_HasDevice()) return false;
    Batch_Flush();
    if (!RenderTarget_Pop()) return false;
    if (st.depthWords <= 0) {
        st.targets[0] = -1;
        return false;
    }
    st.depthWords -= kFrameWords;
    // The frame just given up stays readable, because nothing is pushed before this function
    // returns.
    const TargetFrame& f = st.stack[st.depthWords / kFrameWords];
    st.surfaceTarget = (f.surfaceTarget & 1) != 0;
    GR_3D_Set_Custom_Ortho((f.surfaceTarget & 2) != 0);
    std::memcpy(st.targets, f.targets, sizeof st.targets);
    GR_D3D_Set_Viewport(f.viewport[0], f.viewport[1], f.viewport[2], f.viewport[3]);
    GR_D3D_Set_View_Projection(float(f.view[0]), float(f.view[1]), float(f.view[2]), float(f.view[3]),
                               float(f.view[4]));
    return true;
}

// Frees the texture but leaves its old id in the record, so the caller must clear, overwrite or
// delete the record. If the surface is a current target, drawing is switched back first.
Surface* GR_Surface_Release(int id) {
    SurfaceState& st = State();
    Surface* s = GR_Surface_Get(id);
    if (s == nullptr) return nullptr;
    for (int32_t target : st.targets) {
        if (target == id) {
            GR_Surface_Reset_Target();
            // The reset has rewritten the targets array this loop walks, so the walk ends here.
            break;
        }
    }
    GR_Texture_Free(s->texture);
    return s;
}

// The record stays, so GR_Surface_Resize can later give the same id a new texture. An unknown id
// also answers true.
bool GR_Surface_Free_Texture(int id) {
    Batch_Flush();
    if (Surface* s = GR_Surface_Release(id)) ClearRecord(s);
    return true;
}

void GR_Surface_Free_All() {
    SurfaceState& st = State();
    CHashIterator<Surface> it(&st.map);
    // Release leaves the map alone, so the iterator stays valid; the records go only in the Clear
    // below. The id counter is not rewound.
    for (Surface* s = it.Value(); s != nullptr; s = it.Next()) GR_Surface_Release(s->id);
    st.map.Clear(HASH_DELETE);
    g_Run_AppSurface.id = uint32_t(SURFACE_NONE);
}

bool GR_Surface_Is_Target() { return State().surfaceTarget; }

int GR_Surface_Get_Target(int index) { return index >= 0 && index < 4 ? State().targets[index] : -1; }

int GR_Surface_Stack_Depth() { return State().depthWords / kFrameWords; }

void GR_Surface_Draw(int id, float x, float y) {
    if (Surface* s = Drawable(id)) GR_Texture_Draw(s->texture, x, y);
}

// Turns degrees into the radians the texture draws take: 90 becomes about 1.5708.
void GR_Surface_Draw_Ext(int id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                         double alpha) {
    if (Surface* s = Drawable(id))
        GR_Texture_Draw_Ext(s->texture, 0, 0, x, y, xscale, yscale, angle * kDegToRad, colour, alpha);
}

void GR_Surface_Draw_Stretched(int id, float x, float y, float width, float height, uint32_t colour, double alpha) {
    Surface* s = Drawable(id);
    // Rejecting empty surfaces also keeps the scale division below from dividing by zero. A width
    // of 320 on a 640 wide surface gives a scale of 0.5.
    if (s == nullptr || width <= 0 || height <= 0 || s->width <= 0 || s->height <= 0) return;
    GR_Texture_Draw_Ext(s->texture, 0, 0, x, y, width / float(s->width), height / float(s->height), 0, colour, alpha);
}

void GR_Surface_Draw_Part(int id, float left, float top, float width, float height, float x, float y, float xscale,
                          float yscale, uint32_t colour, double alpha) {
    if (Surface* s = Drawable(id))
        GR_Texture_Draw_Part(s->texture, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
}

// The colours c1 to c4 belong to the top left, top right, bottom right and bottom left corners.
void GR_Surface_Draw_General(int id, float left, float top, float width, float height, float x, float y,
                             float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, double alpha) {
    if (Surface* s = Drawable(id))
        GR_Texture_Draw_General(s->texture, left, top, width, height, x, y, xscale, yscale, angle * kDegToRad, c1, c2,
                                c3, c4, alpha);
}

void GR_Surface_Draw_Tiled(int id, float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float viewX,
                           float viewY, float viewWidth, float viewHeight, uint32_t colour, double alpha) {
    if (Surface* s = Drawable(id))
        GR_Texture_Draw_Tiled(s->texture, 0, 0, x, y, xscale, yscale, htiled, vtiled, viewX, viewY, viewWidth,
                              viewHeight, colour, alpha);
}

// Flushes before reading, so draws still in the batch are in the pixels returned.
TBitmap* GR_Surface_Grab(int id, int x, int y, int width, int height) {
    if (!D3D_HasDevice() || width <= 0 || height <= 0) return nullptr;
    Surface* s = GR_Surface_Get(id);
    if (s == nullptr) return nullptr;
    Texture* texture = GR_Texture_Get_Record(s->texture);
    if (texture == nullptr) return nullptr;
    Batch_Flush();
    uint8_t* pixels = D3D_ReadTexturePixels(texture, x, y, width, height);
    if (pixels == nullptr) return nullptr;
    TBitmap* bitmap = TBitmap_Create();
    bitmap->SetPixelFormat(BITMAP_PF32);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    for (int row = 0; row < height; ++row) {
        unsigned char* line = nullptr;
        int pitch = 0;
        bitmap->ScanLine(row, &line, &pitch);
        // A row that cannot take the full width ends the copy, but the bitmap is still returned.
        if (line == nullptr || pitch < width * 4) break;
        // The pixels are read as packed rows of 4 bytes each: at width 100, row 2 starts at byte
        // 800.
        std::memcpy(line, pixels + size_t(row) * size_t(width) * 4, size_t(width) * 4);
    }
    MemoryManager::Free(pixels);
    return bitmap;
}

int32_t GR_ApplicationSurface_GetId() { return int32_t(g_Run_AppSurface.id); }
