// One frame of the current room: views follow their instances; each view
// draws backgrounds, then tiles, instances and particle systems interleaved by
// depth, then foregrounds, into the application surface; the surface goes to
// the window, and the GUI events and the cursor are drawn over it.
#include "Files/Room/Room_Draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Value.h"
#include "Files/Debug/Profiler.h"
#include "Files/Graphics/Graphics_3D.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_Views.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/IO/IO_Main.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Support/Support_Matrix.h"

// The area being drawn, as left, top, right and bottom. SetRegion overwrites it for each view and
// each draw event; until then its bounds are about a billion either way, so nothing is ruled out.
int32_t DrawRegion[4] = {-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};
int32_t g_View_Current = 0;
bool g_Room_GUIPass = false;
// The texture of the surface the current view draws into, or -1 while drawing goes to the
// application surface. DrawViews sets it only after the target switch has succeeded and resets it
// before popping the target.
int32_t g_Room_ViewSurfaceTexture = -1;
RoomGUISettings g_Room_GUI;

namespace {

constexpr int kProfileRoomDraw = 12;
constexpr int kProfileView = 13;
constexpr int kEventPreDraw = 76, kEventPostDraw = 77;
constexpr int kEventDrawBegin = 72, kEventDrawEnd = 73;
constexpr int kEventGUIBegin = 74, kEventGUI = 64, kEventGUIEnd = 75;
constexpr float kNoParticles = -1e9f;
// Instances, tiles and particle systems deeper than this are pulled forward to it. The backgrounds
// sit at 12000, so an object at depth 15000 is drawn at 11000 and stays in front of them. There is
// no matching limit for negative depths.
constexpr float kDepthLimit = 11000;
constexpr uint32_t kDisplayKeepAspect = 0x10;

// Render states the application surface is drawn without: culling, z test,
// lighting, fog and the blend and alpha states.
constexpr int kSurfaceStatesOff[] = {8, 1, 21, 13, 12, 5, 25};

void SetRect(int32_t rect[4], int32_t left, int32_t top, int32_t right, int32_t bottom) {
    rect[0] = left;
    rect[1] = top;
    rect[2] = right;
    rect[3] = bottom;
}

void SetRegion(const int32_t rect[4]) { std::copy(rect, rect + 4, DrawRegion); }

// Read from the display state on each call, so a resize made by an event shows at once. Code that
// needs one size for a whole pass keeps its own copy, as Room_Draw does.
int WindowWidth() { return g_DisplayState.backBufferWidth; }
int WindowHeight() { return g_DisplayState.backBufferHeight; }

// The window's 2D transform as room drawing set it before the post-draw
// events; the application surface may go to the window as a plain copy only
// while it still holds.
float g_windowTransform[16] = {};

// Whether the application surface's quad would land on the window pixel for
// pixel: same size, at the origin, in 2D under the window's own transform.
bool LandsAsCopy(const Surface& s, double x, double y, double width, double height) {
    // The comparisons are exact on purpose: a scaled or letterboxed surface, or one a single pixel
    // off in size, has to go through the textured quad.
    if (x != 0 || y != 0 || width != WindowWidth() || height != WindowHeight() || s.width != width ||
        s.height != height)
        return false;
    float wvp[16];
    D3D_GetMatrix(MATRIX_WVP, wvp);
    // A bitwise compare can only err towards the quad, since two equal transforms with different
    // bits (0 and -0) count as different. It catches a post-draw event that changed the view or
    // projection.
    return !GR_3D_Get_Mode() && std::memcmp(wvp, g_windowTransform, sizeof wvp) == 0;
}

// The alpha byte is forced to 255, so the clear is opaque whatever the colour's top byte holds.
void ClearToWindowColour() { GR_Draw_Clear(GR_Window_Get_Colour() | 0xFF000000u); }

// Asked when an instance's turn comes, not once for the pass, so one that an earlier draw event
// destroyed, deactivated or hid is left out of the rest of the same pass.
bool Drawable(const CInstance* inst) { return !inst->i_marked && !inst->i_deactivated && inst->i_visible; }

// The instance's code for draw event `number`, or null; `found` is the type
// that supplies it. Numbers no type has are ruled out without a walk.
CEvent* FindDrawEvent(const CInstance* inst, int number, int* found) {
    // On this early way out `found` is left unwritten, so callers may use it only after a non-null
    // result.
    if (!Object_AnyHasEvent(EVENT_DRAW, number)) return nullptr;
    return Event_FindHandler(inst->i_objindex, EVENT_DRAW, number, found);
}

void SetDepth(float depth) { GR_3D_Set_Depth(std::min(depth, kDepthLimit)); }

// The default drawing of an instance: its draw event, or else its sprite.
// `floorFrame` picks floor (the interleaved passes) or truncation (the pass
// of instances alone) for the plain draw's frame; the extended draw takes the
// image index as a frame number, truncated, in every pass. `drawEvents` says
// whether any type has a draw event; when none has, no code runs during the
// pass, so a pass may ask once.
void DrawInstance(CInstance* inst, bool floorFrame, bool drawEvents) {
    int found;
    if (drawEvents) {
        // A draw event replaces the default drawing entirely: the sprite is not drawn as well.
        if (CEvent* event = Event_FindHandler(inst->i_objindex, EVENT_DRAW, 0, &found)) {
            PerformFoundEvent(inst, inst, event, found, EVENT_DRAW, 0);
            return;
        }
    }
    CSprite* sprite = Sprite_Get(inst->i_spriteindex);
    if (sprite == nullptr) return;
    // Set only around the sprite call and cleared straight after, so outside default sprite
    // drawing it does not name this instance.
    InstanceBeingDrawn = inst;
    const double index = inst->i_imageindex;
    if (inst->i_imagescalex == 1 && inst->i_imagescaley == 1 && inst->i_imageangle == 0 &&
        inst->i_imageblend == 0xFFFFFF && inst->i_imagealpha == 1) {
        // The two roundings differ only for negative indexes: -0.5 gives frame -1 with floor and
        // frame 0 with truncation.
        sprite->Draw(Real_TruncToInt32(floorFrame ? std::floor(index) : index), inst->i_x, inst->i_y);
    } else {
        sprite->DrawExt(Real_TruncToInt32(index), inst->i_x, inst->i_y, inst->i_imagescalex,
                        inst->i_imagescaley, inst->i_imageangle, inst->i_imageblend, inst->i_imagealpha);
    }
    InstanceBeingDrawn = nullptr;
}

void DrawTile(const RoomTile& tile, const int32_t rect[4]) {
    // The depth is set before the tile is tested, so it changes even when the tile has no
    // background or lies outside the region.
    SetDepth(tile.depth);
    if (!Background_Exists(tile.background)) return;
    const float x2 = tile.x + float(tile.width) * tile.xscale, y2 = tile.y + float(tile.height) * tile.yscale;
    // A negative scale puts x2 or y2 before the tile's origin, so the edges are ordered before the
    // test. A tile at x 100, 32 wide with xscale -2, covers 36 to 100. One that only touches the
    // region's edge still counts as inside.
    const float left = std::min(tile.x, x2), right = std::max(tile.x, x2);
    const float top = std::min(tile.y, y2), bottom = std::max(tile.y, y2);
    if (right < float(rect[0]) || left > float(rect[2]) || bottom < float(rect[1]) || top > float(rect[3])) return;
    Background_Get(tile.background)
        ->DrawPart(float(tile.left), float(tile.top), float(tile.width), float(tile.height), tile.x, tile.y,
                   tile.xscale, tile.yscale, uint32_t(tile.blend), tile.alpha);
}

void DrawBackgrounds(const CRoom* room, const int32_t rect[4], bool foreground) {
    // Slots are drawn in array order, so a higher slot covers a lower one. The two calls from
    // Room_DrawView split the same array by the foreground flag, and a layer is drawn in exactly
    // one of them.
    for (const RoomBackground* bg : room->m_pBackgrounds) {
        if (bg == nullptr || !bg->visible || bg->foreground != foreground || !Background_Exists(bg->index)) continue;
        Background_Get(bg->index)
            ->DrawTiled(bg->x, bg->y, bg->xscale, bg->yscale, bg->htiled, bg->vtiled, float(rect[0]), float(rect[1]),
                        float(rect[2] - rect[0]), float(rect[3] - rect[1]), uint32_t(bg->blend), bg->alpha);
    }
}

// Tiles, instances and particle systems from the greatest depth down. At
// equal depth an instance comes before a particle system, which comes before
// a tile.
void DrawInterleaved(CRoom* room, const int32_t rect[4], bool withTiles, bool setDepth) {
    // A three-way merge. Tiles are taken from index 0 up and must already run from the greatest
    // depth down, which is why Room_Draw sorts them first; instances are taken from the tail of a
    // list in ascending depth; particle depths come from the particle module one at a time.
    // Without `withTiles`, tiles that a draw event adds wait for a later frame.
    int tile = 0;
    CInstance* inst = room->m_Active.last;
    float p = ParticleSystem_MaxDrawDepth();
    const bool drawEvents = Object_AnyHasEvent(EVENT_DRAW, 0);
    // A draw event may add or delete tiles: the count is read afresh each time.
    auto tileCount = [&] { return withTiles ? room->m_tileCount : 0; };
    for (;;) {
        while (inst != nullptr && !Drawable(inst)) inst = inst->m_pPrev;
        while (tile < tileCount() && !room->m_pTiles[tile].visible) ++tile;
        const bool tileLeft = tile < tileCount(), instLeft = inst != nullptr;
        // A particle depth at or below -1e8 means that no system is left.
        if (!tileLeft && !instLeft && !(p > -1e8f)) break;
        // With an instance, a particle system and a tile all at depth 10, p > 10 fails against the
        // instance, so the instance is drawn first. Once it is gone, p >= 10 holds against the
        // tile and the particles follow, then the tile. Changing either comparison changes what
        // covers what at equal depth.
        if (p > -1e8f && (!instLeft || p > inst->i_depth) && (!tileLeft || p >= room->m_pTiles[tile].depth)) {
            if (setDepth) SetDepth(p);
            ParticleSystem_DrawAtDepth(p);
            p = ParticleSystem_NextDrawDepth(p);
        } else if (instLeft && (!tileLeft || !(room->m_pTiles[tile].depth > inst->i_depth))) {
            if (setDepth) SetDepth(inst->i_depth);
            DrawInstance(inst, true, drawEvents);
            // The link is read after the drawing, so the walk goes on from the list as the draw
            // event left it.
            inst = inst->m_pPrev;
        } else {
            DrawTile(room->m_pTiles[tile], rect);
            ++tile;
        }
    }
    Batch_Flush();
}

void DrawInstancesOnly(CRoom* room) {
    // In 2D the order of drawing alone decides what covers what, so the depth is set only in 3D
    // mode. Room_DrawView picks this pass when there are neither tiles nor particle systems to
    // merge.
    const bool setDepth = GR_3D_Get_Mode();
    const bool drawEvents = Object_AnyHasEvent(EVENT_DRAW, 0);
    for (CInstance* inst = room->m_Active.last; inst != nullptr; inst = inst->m_pPrev) {
        if (!Drawable(inst)) continue;
        if (setDepth) SetDepth(inst->i_depth);
        DrawInstance(inst, false, drawEvents);
    }
}

// The followed instance of a view: the first live one of an object's family,
// or the instance with that id.
CInstance* FollowedInstance(int32_t object) {
    if (object < 0) return nullptr;
    // Object indexes and instance ids share one field: 99999 is still looked up as an object,
    // 100000 as an instance.
    if (object >= 100000) {
        CInstance* inst = Instance_Find(object);
        return inst != nullptr && !inst->i_marked && !inst->i_deactivated ? inst : nullptr;
    }
    CObject* obj = Object_Get(object);
    if (obj == nullptr) return nullptr;
    // The first live member in list order is followed, so when it is destroyed or deactivated the
    // view goes over to the next one.
    for (auto* n = obj->m_FamilyInstances.GetFirst(); n != nullptr; n = n->next) {
        CInstance* inst = n->item;
        if (inst != nullptr && !inst->i_marked && !inst->i_deactivated) return inst;
    }
    return nullptr;
}

// One axis of a view following a position p: the new view start.
int32_t Follow(int32_t p, int32_t start, int32_t size, int32_t border, int32_t speed, int32_t roomSize) {
    int32_t next;
    // When the borders meet or overlap there is no free zone in the middle, so the view centres on
    // the position: with size 640 and border 320 or more, the start is p - 320.
    if (2 * border >= size) {
        next = p - size / 2;
    } else if (p - border < start) {
        // The view moves just far enough to keep the border. With start 0, size 640 and border 32,
        // a position of 620 reaches 652, past 640, so the start becomes 12.
        next = p - border;
    } else if (p + border > start + size) {
        next = p + border - size;
    } else {
        next = start;
    }
    if (next < 0) next = 0;
    // This comes after the test against 0 and so wins over it: a 640 wide view in a 500 wide room
    // starts at -140.
    if (next + size > roomSize) next = roomSize - size;
    // The speed limit is applied last, so a view that is far off, even outside the room, comes
    // back over several frames. A speed of 0 holds the view still; a negative one sets no limit.
    if (speed >= 0) next = std::clamp(next, start - speed, start + speed);
    return next;
}

void EnsureApplicationSurface() {
    RunAppSurface& app = g_Run_AppSurface;
    // The id is stored unsigned and read as signed, so a value with the top bit set means no
    // surface. The surface is also made anew when it has been freed since the last frame.
    if (int32_t(app.id) < 0 || !GR_Surface_Exists(int32_t(app.id))) {
        // Before the package names a size, the window's stands.
        if (app.width <= 0 || app.height <= 0) {
            app.width = WindowWidth();
            app.height = WindowHeight();
        }
        const int width = app.width, height = app.height;
        app.id = uint32_t(GR_Surface_Create(width, height, -1));
        app.width = width;
        app.height = height;
        GR_D3D_Set_Size(width, height);
        DebugConsole->Output("Application Surface created: w=%d, h=%d\n", width, height);
    }
    // Handled after the creation, so a request made before the first frame is carried out in that
    // frame. Unlike the creation, a resize leaves the display size alone.
    if (app.resizePending) {
        app.resizePending = false;
        GR_Surface_Resize(int32_t(app.id), app.requestedWidth, app.requestedHeight);
        app.width = app.requestedWidth;
        app.height = app.requestedHeight;
        DebugConsole->Output("Application Surface resized: w=%d, h=%d\n", app.width, app.height);
    }
}

void DrawViews(CRoom* room) {
    // Kept because a view with its own surface draws at scale 1; they are put back after each view
    // so the next one gets the scale of the application surface again.
    const float scaleX = g_GR_PortScaleX, scaleY = g_GR_PortScaleY;
    // Done once, before any view switches the target, so it clears the application surface and not
    // the surfaces that views name.
    if (room->m_clearScreen) ClearToWindowColour();
    for (int i = 0; i < ROOM_VIEWS; ++i) {
        g_View_Current = i;
        const RoomView* view = room->m_pViews[i];
        if (view == nullptr || !view->visible) continue;
        bool onSurface = false;
        if (view->surfaceId != -1) {
            // What is batched so far belongs to the old target and must reach it before the
            // switch.
            Batch_Flush();
            // When the surface is gone or cannot be set, the view is still drawn, scaled, into the
            // application surface.
            if (GR_Surface_Exists(view->surfaceId) && GR_Surface_Set_Target(0, view->surfaceId)) {
                onSurface = true;
                g_Room_ViewSurfaceTexture = GR_Surface_Get_Texture(view->surfaceId);
                g_GR_PortScaleX = g_GR_PortScaleY = 1;
            }
        }
        // Ports are in unscaled units: with a scale of 0.5, an xport of 320 starts at pixel 160 of
        // the target.
        GR_D3D_Set_Viewport(Real_TruncToInt32(view->xport * double(g_GR_PortScaleX)),
                            Real_TruncToInt32(view->yport * double(g_GR_PortScaleY)),
                            Real_TruncToInt32(view->wport * double(g_GR_PortScaleX)),
                            Real_TruncToInt32(view->hport * double(g_GR_PortScaleY)));
        GR_D3D_Set_View_Projection(float(view->xview), float(view->yview), float(view->wview), float(view->hview),
                                   view->angle);
        int32_t rect[4];
        if (std::fabs(view->angle) < 0.001f) {
            SetRect(rect, view->xview, view->yview, view->xview + view->wview, view->yview + view->hview);
        } else {
            // A rotated view sees beyond its own rectangle, so each side grows by half of the
            // other dimension. A 640 by 480 view at the origin gives -240, -320 to 880, 800: at
            // least 560 from the centre each way, where the view's corners reach 400, so the
            // region is enough for any angle.
            SetRect(rect, view->xview - view->hview / 2, view->yview - view->wview / 2,
                    view->xview + view->wview + view->hview / 2, view->yview + view->hview + view->wview / 2);
        }
        Room_DrawView(rect);
        if (onSurface) {
            g_Room_ViewSurfaceTexture = -1;
            GR_Surface_Reset_Target();
        }
        g_GR_PortScaleX = scaleX;
        g_GR_PortScaleY = scaleY;
        Batch_Flush();
    }
}

// The GUI pass and the cursor, drawn over the window in 2D.
void DrawGUI() {
    const int W = WindowWidth(), H = WindowHeight();
    // Room_Draw restores the 3D mode and perspective after this pass.
    GR_3D_Set_Mode(false);
    g_Room_GUIPass = true;
    GR_D3D_Set_Viewport(0, 0, W, H);
    Matrix4 projection;
    // The projection is centred on the origin, so the view matrices used with it move window
    // coordinates by half the window. The negative height makes y grow downwards.
    Matrix4::Ortho(&projection, float(W), -float(H), 1, 32000);
    D3D_SetMatrix(MATRIX_PROJECTION, projection.m);
    Room_SetupGUIView();
    int32_t rect[4];
    SetRect(rect, -100000, -100000, 100000, 100000);
    Room_PerformDrawEvent(rect, kEventGUIBegin);
    Room_PerformDrawEvent(rect, kEventGUI);
    Room_PerformDrawEvent(rect, kEventGUIEnd);
    // Cleared before the cursor, which is not part of the GUI pass.
    g_Room_GUIPass = false;
    if (Sprite_Exists(g_Run_CursorSprite)) {
        // A fresh view matrix, so the GUI's scale and offset do not apply to the cursor. It only
        // shifts by half the window: in a window 800 wide, a mouse x of 400 lands at 0, the
        // centre.
        Matrix4 view;
        Matrix4::Identity(&view);
        view.m[12] = -float(W) * 0.5f;
        view.m[13] = -float(H) * 0.5f;
        view.m[14] = 16000;
        D3D_SetMatrix(MATRIX_VIEW, view.m);
        Sprite_Get(g_Run_CursorSprite)
            ->DrawExt(0, float(IO_GetWindowMouseX(0)), float(IO_GetWindowMouseY(0)), 1, 1, 0, 0xFFFFFF, 1);
    }
    Batch_Flush();
}

}  // namespace

void Room_InitDrawGlobals() {
    g_GR_PortScaleX = g_GR_PortScaleY = 1;
    g_Room_GUI = RoomGUISettings{};
    g_Room_GUIPass = false;
    g_Room_ViewSurfaceTexture = -1;
    g_View_Current = 0;
}

void Room_UpdateViews() {
    CRoom* room = g_Run_Room;
    if (room == nullptr) return;
    if (!room->m_enableViews) {
        // Drops what an earlier frame or room registered. The port scales are left as Room_Draw
        // set them, at 1.
        for (int i = 0; i < ROOM_VIEWS; ++i) GR_View_Unregister(i);
        return;
    }
    // All views move before any is registered below, so the registered rectangles are those this
    // frame draws with.
    for (RoomView* view : room->m_pViews) {
        if (view == nullptr || !view->visible) continue;
        const CInstance* inst = FollowedInstance(view->object);
        if (inst == nullptr) continue;
        // By default nearbyint rounds halves to the even number: 2.5 gives 2 and 3.5 gives 4.
        const int32_t ix = Real_TruncToInt32(std::nearbyint(double(inst->i_x)));
        const int32_t iy = Real_TruncToInt32(std::nearbyint(double(inst->i_y)));
        view->xview = Follow(ix, view->xview, view->wview, view->hborder, view->hspeed, room->m_width);
        view->yview = Follow(iy, view->yview, view->hview, view->vborder, view->vspeed, room->m_height);
    }
    float minX = 999999, maxX = -999999, minY = 999999, maxY = -999999;
    int registered = 0;
    for (int i = 0; i < ROOM_VIEWS; ++i) {
        GR_View_Unregister(i);
        const RoomView* view = room->m_pViews[i];
        // A view with its own surface takes no part in the window's layout, so its port must not
        // widen the area the scale is worked out from.
        if (view == nullptr || !view->visible || view->surfaceId >= 0) continue;
        GR_View_Register(i, float(view->xport), float(view->yport), float(view->wport), float(view->hport),
                         float(view->xview), float(view->yview), float(view->wview), float(view->hview), view->angle,
                         view->surfaceId);
        ++registered;
        minX = std::min(minX, float(view->xport));
        maxX = std::max(maxX, float(view->xport + view->wport));
        minY = std::min(minY, float(view->yport));
        maxY = std::max(maxY, float(view->yport + view->hport));
    }
    // Ports that span nothing keep the scale they have.
    if (registered > 0 && maxX > minX && maxY > minY) {
        // The area spanned by all registered ports is fitted to the application surface: ports
        // covering 0 to 320 and 320 to 640 on a surface 1280 wide give a scale of 2.
        g_GR_PortScaleX = float(g_Run_AppSurface.width) / (maxX - minX);
        g_GR_PortScaleY = float(g_Run_AppSurface.height) / (maxY - minY);
    }
}

void Room_Draw() {
    CRoom* room = g_Run_Room;
    if (room == nullptr) return;
    const CProfileScope marker(kProfileRoomDraw);
    // Comes before the id and window size are read, since it can create the surface and set the
    // display size.
    EnsureApplicationSurface();
    const int32_t appId = int32_t(g_Run_AppSurface.id);
    const int W = WindowWidth(), H = WindowHeight();
    int32_t window[4];
    SetRect(window, 0, 0, W, H);

    GR_D3D_Set_Viewport(0, 0, W, H);
    GR_D3D_Set_View_Projection(0, 0, float(W), float(H), 0);
    g_GR_PortScaleX = g_GR_PortScaleY = 1;
    // The clear is made just before the first pre-draw handler runs. If no instance has one, it is
    // put off until before the post-draw event, so a frame clears the window once at most.
    const bool clearBeforePost =
        !Room_PerformDrawEventWithClear(window, kEventPreDraw, room->m_clearDisplayBuffer) && room->m_clearDisplayBuffer;
    // The clear before the post-draw event covers the whole back buffer, so
    // what it holds now is never seen again: unless game code runs while the
    // application surface is the target (it could pop it and read the back
    // buffer, or leave the stack unbalanced, which skips that clear), or a
    // target is already set (the stack will not balance).
    if (clearBeforePost && W == g_DisplayState.backBufferWidth && H == g_DisplayState.backBufferHeight &&
        GR_Surface_Stack_Depth() == 0 && !Object_AnyHasEvent(EVENT_DRAW, kEventDrawBegin) &&
        !Object_AnyHasEvent(EVENT_DRAW, 0) && !Object_AnyHasEvent(EVENT_DRAW, kEventDrawEnd))
        D3D_DiscardBackContent();

    // Pushes the application surface; the reset after the views pops it. Everything the game sets
    // in between must be popped by the game, which the depth test below checks.
    GR_Surface_Set_Target(0, appId);
    // Runs after the pre-draw event, so views follow instances to where that event left them.
    Room_UpdateViews();
    room->SortTiles();
    g_Room_ViewSurfaceTexture = -1;
    if (room->m_enableViews) {
        DrawViews(room);
    } else {
        g_View_Current = 0;
        Batch_Flush();
        // Without views, the whole room is stretched over the whole application surface, whatever
        // the two sizes are.
        GR_D3D_Set_Viewport(0, 0, g_Run_AppSurface.width, g_Run_AppSurface.height);
        GR_D3D_Set_View_Projection(0, 0, float(room->m_width), float(room->m_height), 0);
        int32_t rect[4];
        SetRect(rect, 0, 0, room->m_width, room->m_height);
        Room_DrawView(rect);
    }
    GR_Surface_Reset_Target();

    if (GR_Surface_Stack_Depth() != 0) {
        // After this error the rest of the frame is skipped: no post-draw event, no copy to the
        // window and no GUI.
        Code_Error_Show("Unbalanced surface stack. You MUST use surface_reset_target() for each set.", 0);
        // Unwind what the game left set, so the next frame draws where it should.
        while (GR_Surface_Stack_Depth() > 0 && GR_Surface_Reset_Target()) {
        }
        return;
    }

    // The window is composed in 2D; the game's own mode is kept and put back after the GUI pass.
    const bool mode3D = GR_3D_Get_Mode();
    GR_3D_Set_Mode(false);
    GR_D3D_Set_Viewport(0, 0, W, H);
    GR_D3D_Set_View_Projection(0, 0, float(W), float(H), 0);
    // Taken before the post-draw event, so that LandsAsCopy notices if the event's code changes
    // the transform.
    D3D_GetMatrix(MATRIX_WVP, g_windowTransform);
    // The window is drawn unscaled during the post-draw event; the scales worked out for the views
    // are then put back.
    const float scaleX = g_GR_PortScaleX, scaleY = g_GR_PortScaleY;
    g_GR_PortScaleX = g_GR_PortScaleY = 1;
    if (clearBeforePost) ClearToWindowColour();
    Room_PerformDrawEvent(window, kEventPostDraw);
    g_GR_PortScaleX = scaleX;
    g_GR_PortScaleY = scaleY;

    // Comes after the post-draw event, so the surface covers what that event drew where the two
    // overlap. When it is disabled, nothing here puts it in the window.
    if (g_Run_AppSurface.enabled)
        Room_DrawApplicationSurface(appId, 0, 0, W, H, (g_DisplayState.displayFlags & kDisplayKeepAspect) != 0, true);

    // Kept across the GUI events and the mode switch, and set after the mode so that it has the
    // last word.
    const bool perspective = g_GraphicsSettings.perspective;
    DrawGUI();
    GR_3D_Set_Mode(mode3D);
    GR_3D_Set_Perspective(perspective);
    g_View_Current = 0;
}

void Room_DrawView(const int32_t rect[4]) {
    const CProfileScope marker(kProfileView);
    SetRegion(rect);
    CRoom* room = g_Run_Room;
    if (room == nullptr) return;
    if (room->m_showColour) {
        // The room colour holds no alpha, so 0xC0C0C0 is cleared as 0xFFC0C0C0.
        D3D_Clear(room->m_colour | 0xFF000000u, 1.0f, 0, 7);
    } else if (GR_3D_Get_Mode()) {
        D3D_Clear(0, 1.0f, 0, 6);
    }
    Room_PerformDrawEvent(rect, kEventDrawBegin);
    // The draw-begin code may have drawn elsewhere and left another region behind.
    SetRegion(rect);

    // Beyond the limit in SetDepth, so backgrounds lie behind everything the passes below draw.
    GR_3D_Set_Depth(12000);
    DrawBackgrounds(room, rect, false);

    const float p = ParticleSystem_MaxDrawDepth();
    const bool tiles = room->m_tileCount > 0, instances = room->m_Active.count > 0;
    // The counts are read after the draw-begin event, so instances and tiles it added choose the
    // pass too. A room with neither still goes through the interleaved pass, which then draws the
    // particle systems alone.
    if (!tiles && instances && p > kNoParticles) {
        DrawInterleaved(room, rect, false, GR_3D_Get_Mode());
    } else if (!tiles && instances) {
        DrawInstancesOnly(room);
    } else {
        DrawInterleaved(room, rect, true, true);
    }

    GR_3D_Set_Depth(-12000);
    DrawBackgrounds(room, rect, true);
    GR_3D_Set_Depth(-13000);
    Room_PerformDrawEvent(rect, kEventDrawEnd);
}

void Room_PerformDrawEvent(const int32_t rect[4], int number) { Room_PerformDrawEventWithClear(rect, number, false); }

// Runs one draw event for each drawable instance, the greatest depth first. The result says
// whether the window was cleared, which happens only when `clear` is set and at least one handler
// was found; Room_Draw relies on that to know if the clear is still owed.
bool Room_PerformDrawEventWithClear(const int32_t rect[4], int number, bool clear) {
    SetRegion(rect);
    bool cleared = false;
    CRoom* room = g_Run_Room;
    if (room == nullptr || !Object_AnyHasEvent(EVENT_DRAW, number)) return false;
    for (CInstance* inst = room->m_Active.last; inst != nullptr; inst = inst->m_pPrev) {
        if (!Drawable(inst)) continue;
        int found;
        CEvent* event = FindDrawEvent(inst, number, &found);
        if (event == nullptr) continue;
        if (clear && !cleared) {
            ClearToWindowColour();
            cleared = true;
        }
        PerformFoundEvent(inst, inst, event, found, EVENT_DRAW, number);
    }
    return cleared;
}

void Room_SetupGUIView() {
    const int W = WindowWidth(), H = WindowHeight();
    const RoomGUISettings& gui = g_Room_GUI;
    // A negative size means none was set, and the window's is used.
    const double guiW = gui.width < 0 ? W : gui.width, guiH = gui.height < 0 ? H : gui.height;
    double sx, sy, tx, ty;
    if (!gui.maximise) {
        int l, t, r, b;
        GR_Application_Get_Position(&l, &t, &r, &b);
        const int areaW = r - l, areaH = b - t;
        // The GUI size is stretched over the application's area: a GUI width of 320 in an area
        // 1280 wide gives a scale of 4. The test for 0 keeps the division valid.
        sx = gui.width < 0 || guiW == 0 ? 1 : areaW / guiW;
        sy = gui.height < 0 || guiH == 0 ? 1 : areaH / guiH;
        tx = -std::floor(areaW / 2.0);
        ty = -std::floor(areaH / 2.0);
    } else {
        sx = gui.scaleX;
        sy = gui.scaleY;
        tx = -std::floor(W / 2.0);
        ty = -std::floor(H / 2.0);
        // Added to the translation, not to the scaled coordinates, so offsets are in window pixels
        // whatever the scale.
        if (gui.offsetX != GUI_OFFSET_NONE) tx += gui.offsetX;
        if (gui.offsetY != GUI_OFFSET_NONE) ty += gui.offsetY;
    }
    Matrix4 view;
    Matrix4::Identity(&view);
    // Points are scaled first and then moved: at scale 4 in an area 1280 wide, a GUI x of 0 goes
    // to -640, the left edge of the centred projection, and 160 goes to 0, its middle.
    view.m[0] = float(sx);
    view.m[5] = float(sy);
    view.m[12] = float(tx);
    view.m[13] = float(ty);
    view.m[14] = 1;
    D3D_SetMatrix(MATRIX_VIEW, view.m);
}

void Room_DrawApplicationSurface(int surface, int x, int y, int width, int height, bool keepAspect, bool setStates) {
    // The copy below does not pass through the batch, so what is batched must be drawn first or it
    // would end up over the surface.
    Batch_Flush();
    const Surface* s = GR_Surface_Get(surface);
    if (s == nullptr || !GR_Texture_Exists(s->texture)) return;
    bool interpolation = false;
    if (setStates) {
        g_RenderStateManager.SaveStates();
        for (int id : kSurfaceStatesOff) g_RenderStateManager.SetRenderState(id, 0);
        interpolation = GR_Texture_Get_Interpolation_Ext(0);
        GR_Texture_Set_Interpolation_Ext(0, g_GameInterpolation);
    }
    double dx = 0, dy = 0, dw = width, dh = height;
    if (keepAspect && s->width > 0 && s->height > 0) {
        const double a = double(s->width) / double(s->height);
        // Keeps the surface's proportions and centres it. A 640 by 480 surface in a 1920 by 1080
        // window is drawn 1440 wide with dx 240. The bars at the sides are not painted here; they
        // show what the window already holds.
        if (height > width / a) {
            dh = width / a;
            dy = Real_TruncToInt32((height - dh) / 2);
        } else if (width > height * a) {
            dw = height * a;
            dx = Real_TruncToInt32((width - dw) / 2);
        }
    }
    // A copy costs far less than a textured pass over the whole window.
    const bool copied =
        LandsAsCopy(*s, x + dx, y + dy, dw, dh) && D3D_CopyToBackBuffer(GR_Texture_Get_Record(s->texture));
    // Also the way out when the surface would fit as a copy but the copy itself fails.
    if (!copied) GR_Surface_Draw_Stretched(surface, float(x + dx), float(y + dy), float(dw), float(dh), 0xFFFFFF, 1.0);
    if (setStates) {
        // The quad may still be waiting in the batch and has to be drawn with the states set
        // above, before they are restored.
        Batch_Flush();
        g_RenderStateManager.RestoreStates();
        GR_Texture_Set_Interpolation_Ext(0, interpolation);
        g_RenderStateManager.DirtyAll();
    }
}

void Room_SetWindowSize() {
    const CRoom* room = g_Run_Room;
    if (room == nullptr) return;
    int width = room->m_width, height = room->m_height;
    if (room->m_enableViews) {
        // The window must hold the far edge of each visible port: ports at 0 and 640, each 640
        // wide, ask for 1280. The start value of 8 stands when no view is visible.
        width = height = 8;
        for (const RoomView* view : room->m_pViews) {
            if (view == nullptr || !view->visible) continue;
            width = std::max(width, view->xport + view->wport);
            height = std::max(height, view->yport + view->hport);
        }
    }
    // A display that reports no size (none yet) limits nothing.
    if (Display_GetWidth() > 0) width = std::min(width, Display_GetWidth());
    if (Display_GetHeight() > 0) height = std::min(height, Display_GetHeight());
    int current, currentHeight;
    GR_D3D_Get_Size(&current, &currentHeight);
    // The display is touched only when the size really changes.
    if (width != current || height != currentHeight) GR_D3D_Set_Size(width, height);
}

// Only notes the request. EnsureApplicationSurface carries it out at the start of the next
// Room_Draw, before the surface becomes the target; a later request made before then replaces this
// one.
void Room_RequestApplicationSurfaceSize(int width, int height) {
    g_Run_AppSurface.resizePending = true;
    g_Run_AppSurface.requestedWidth = width;
    g_Run_AppSurface.requestedHeight = height;
}

// Positions add up without wrapping. Drawing does not call this, so drawing a frame twice does not
// scroll the layers twice.
void CRoom::ScrollBackgrounds() {
    for (RoomBackground* bg : m_pBackgrounds) {
        if (bg == nullptr) continue;
        bg->x += bg->hspeed;
        bg->y += bg->vspeed;
    }
}
