// The runner overlay: per-frame timing markers, the frame-rate statistics,
// and the bar, text and panel drawn over the finished frame in screen pixels.
#include "Files/Debug/Overlay.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Files/Base/Console.h"
#include "Files/Code/Value.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Files/IO/IO_Main.h"
#include "Files/Object/Object_Class.h"
#include "Files/Option/CommandLine.h"
#include "Files/Option/Option_Main.h"
#include "Files/Platform/EmbeddedFont.h"
#include "Files/Platform/EmbeddedImages.h"
#include "Files/Platform/Timing.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Run_Main.h"
#include "Files/Support/Support_Matrix.h"

namespace {

// Triangle lists spend six vertices on a rectangle and line lists two on a line, which is where
// the counts passed to Batch_Alloc come from.
constexpr int kTriangleList = 4, kLineList = 2, kTriangleStrip = 5;
// Microseconds that span the full screen width. A quarter of it is about 16667, one frame at 60
// per second, so the tick marks DrawBars sets at quarter widths stand one such frame apart.
constexpr float kBarScale = 66666.664f;

// Filled by Overlay_BeginDraw and put back by Overlay_EndDraw. There is one slot, so a second
// begin before the end would overwrite the game's state with the overlay's own.
struct SavedDrawState {
    D3DOverlayStates states{};
    float view[16], projection[16], world[16];
};

// Only the first markerCount markers belong to the current frame. The stack points into the
// markers array of this same object, innermost open marker last, so the two must be reset
// together.
struct OverlayState {
    OverlayMarker markers[OVERLAY_MAX_MARKERS] = {};
    int markerCount = 0;
    OverlayMarker* stack[OVERLAY_MAX_DEPTH] = {};
    int depth = 0;
    bool frameStarted = false;
    int64_t frameStart = 0;
    float barScale = kBarScale;
    int frames = 0;
    // The extremes start reversed so that the first counted frame replaces both.
    int minFPS = 2147483647, maxFPS = -2147483647 - 1, avgFPS = 30;
    float lastFPS = 0;
    Texture* texture = nullptr;
    // Steps matched so far, shared by both click sequences.
    int clickState = 0;
    int mouseX = 0, mouseY = 0;
    SavedDrawState saved;
} g_ov;

// Click sequences, three bytes a step: column, row, tolerance on the 10 x 10
// grid. Opening the panel: the four corners, then the centre, then the top
// corners again. Showing the toggle: a cross through the middle.
const uint8_t kOpenPanel[7][3] = {{0, 0, 0}, {9, 0, 0}, {9, 9, 0}, {0, 9, 0}, {5, 5, 1}, {0, 0, 0}, {9, 0, 0}};
const uint8_t kShowToggle[8][3] = {{5, 2, 1}, {5, 8, 1}, {2, 5, 1}, {8, 5, 1},
                                   {5, 2, 1}, {5, 8, 1}, {2, 5, 1}, {8, 5, 1}};

struct Sequence {
    const uint8_t (*steps)[3];
    int length;
};
const Sequence kSequences[2] = {{kOpenPanel, 7}, {kShowToggle, 8}};

// Never below 1, because callers divide by both sizes.
int ScreenWidth() { return g_DisplayState.backBufferWidth > 0 ? g_DisplayState.backBufferWidth : 1; }
int ScreenHeight() { return g_DisplayState.backBufferHeight > 0 ? g_DisplayState.backBufferHeight : 1; }

// Engine colours keep red in the low byte; the device wants it in bits 16-23.
uint32_t DeviceColour(uint32_t engine) {
    // For example 0xFF000080 becomes 0xFF800000: alpha and green stay in place while red and blue
    // swap.
    return (engine & 0xFF00FF00u) | (engine & 0xFFu) << 16 | (engine >> 16 & 0xFFu);
}

// Four bytes describe a glyph: left, top, width and height in the font texture. Codes outside the
// font's range give null, which callers must test.
const uint8_t* Glyph(unsigned code) {
    if (code < unsigned(EMBEDDED_FONT_FIRST) || code > unsigned(EMBEDDED_FONT_LAST)) return nullptr;
    return EmbeddedFont_Metrics() + (code - EMBEDDED_FONT_FIRST) * 4;
}

// Characters outside the font advance nothing and draw nothing.
int GlyphAdvance(unsigned code) {
    const uint8_t* g = Glyph(code);
    return g ? g[2] : 0;
}

// Draws one rectangle for each marker of the frame along a time axis, then the scale's tick marks.
// Nothing is drawn while the game is paused.
void DrawBars() {
    if (g_Run_Paused) return;
    const float W = float(ScreenWidth());
    if (g_ov.markerCount > 0) {
        auto* v = static_cast<VertexXYZC*>(
            Batch_Alloc(kTriangleList, nullptr, FVF_FromSize(sizeof(VertexXYZC)), g_ov.markerCount * 6));
        if (v != nullptr) {
            for (int i = 0; i < g_ov.markerCount; ++i) {
                const OverlayMarker& m = g_ov.markers[i];
                // Time since the frame began, as a share of the scale, becomes pixels: on a 1280
                // pixel screen a marker that starts 5000 microseconds in begins at x = 96.
                const float x1 = float(m.start - g_ov.frameStart) / g_ov.barScale * W;
                const float x2 = float(m.end - g_ov.frameStart) / g_ov.barScale * W;
                const uint32_t c = DeviceColour(m.colour);
                const float xs[6] = {x1, x2, x2, x2, x1, x1}, ys[6] = {10, 10, 20, 20, 20, 10};
                for (int n = 0; n < 6; ++n) *v++ = VertexXYZC{xs[n], ys[n], 0.5f, c};
            }
        }
    }
    // Ten vertices make five upright ticks. Integer division sets the spacing, so on a width of
    // 1366 they stand 341 apart and the last is at 1364.
    auto* l = static_cast<VertexXYZC*>(Batch_Alloc(kLineList, nullptr, FVF_FromSize(sizeof(VertexXYZC)), 10));
    if (l == nullptr) return;
    const int q = ScreenWidth() / 4;
    for (int i = 0; i < 5; ++i) {
        const float x = float(q * i);
        *l++ = VertexXYZC{x, 8, 0.4f, 0xFFFFFFFFu};
        *l++ = VertexXYZC{x, 20, 0.4f, 0xFFFFFFFFu};
    }
}

// Lays a dark band, about three quarters opaque, over the top 100 pixels and writes the panel's
// text on it.
void DrawPanel() {
    const int W = ScreenWidth();
    auto* v = static_cast<VertexXYZC*>(Batch_Alloc(kTriangleStrip, nullptr, FVF_FromSize(sizeof(VertexXYZC)), 4));
    if (v != nullptr) {
        const uint32_t c = 0xC0000000u;
        v[0] = VertexXYZC{0, 0, 0.5f, c};
        v[1] = VertexXYZC{float(W), 0, 0.5f, c};
        v[2] = VertexXYZC{0, 100, 0.5f, c};
        v[3] = VertexXYZC{float(W), 100, 0.5f, c};
        // Submits the band before any text is queued, so the text lands on top of it.
        Batch_Flush();
    }
    Overlay_DrawTextCentredAt(40, W, 0xFFFFFFFFu, "Ulox Games Runner v%d.%d(%d)[%s]%c", 1, 2, 0, "r0",
                              g_ObjectSpriteMarker ? '*' : ' ');
    const char* name = Package_GameName();
    if (name != nullptr && *name != 0)
        Overlay_DrawTextCentredAt(54, W, 0xFFFFFFFFu, "Game : %s v%d.%d", name, g_GameVersionMajor, g_GameVersionMinor);
    // UpdateInput tests clicks against its own constants, W - 80 to W - 16 across and 81 to 95
    // down, so moving this label means changing those too. The same holds for the toggle label
    // below.
    Overlay_DrawTextFormatted(float(W - 80), 80, 0xFFFFFFFFu, "CLOSE");
    if (g_OverlayFlags & OVERLAY_FPS_TOGGLE)
        Overlay_DrawTextFormatted(10, 10, 0xFFFFFFFFu, "%s", (g_OverlayFlags & OVERLAY_FPS) ? "FPS : ON" : "FPS : OFF");
}

// The reference size the mouse is scaled to: the room, or view 0's port.
void ReferenceSize(int* w, int* h) {
    *w = ScreenWidth();
    *h = ScreenHeight();
    const CRoom* room = g_Run_Room;
    if (room == nullptr) return;
    *w = room->m_width;
    *h = room->m_height;
    const RoomView* view0 = room->m_pViews[0];
    // View 0 replaces the room size only when the room uses views and that view is visible.
    if (room->m_enableViews && view0 != nullptr && view0->visible) {
        *w = view0->wport;
        *h = view0->hport;
    }
}

// Runs once in each Overlay_Draw, before drawing, so a click changes the picture of the same
// frame. The mouse position is refreshed each time, but the flags change only on a frame with a
// release.
void UpdateInput() {
    int rw, rh;
    ReferenceSize(&rw, &rh);
    // Widened to 64 bits so the product cannot overflow. With a 1280 pixel screen and a room 640
    // wide, a mouse at 640 becomes 320.
    g_ov.mouseX = int(int64_t(g_IOStep.frameMouseX) * rw / ScreenWidth());
    g_ov.mouseY = int(int64_t(g_IOStep.frameMouseY) * rh / ScreenHeight());
    if (!g_IOStep.mouseReleased[0][0]) return;
    const int x = g_ov.mouseX, y = g_ov.mouseY, W = ScreenWidth();
    // While the panel is closed a click only feeds the opening sequence. The return keeps the
    // click that opens the panel from also being tested against the panel's controls.
    if ((g_OverlayFlags & OVERLAY_PANEL) == 0) {
        if (Overlay_MatchClick(x, y, 0)) g_OverlayFlags |= OVERLAY_PANEL;
        return;
    }
    // Closing also hides the toggle, so its sequence must be clicked again next time. OVERLAY_FPS
    // is left alone, so a frame-rate bar that was on stays on.
    if (x > W - 80 && x < W - 16 && y >= 81 && y <= 95) g_OverlayFlags &= ~(OVERLAY_PANEL | OVERLAY_FPS_TOGGLE);
    if ((g_OverlayFlags & OVERLAY_FPS_TOGGLE) == 0) {
        if (Overlay_MatchClick(x, y, 1)) g_OverlayFlags |= OVERLAY_FPS_TOGGLE;
    } else if (x >= 11 && x <= 73 && y >= 11 && y <= 25) {
        g_OverlayFlags ^= OVERLAY_FPS;
    }
}

// Output longer than 2047 characters is cut, and vsnprintf still ends it with a zero, which the
// strlen relies on.
void DrawFormattedV(float x, float y, uint32_t colour, const char* format, va_list args) {
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    Overlay_DrawText(x, y, 1, 1, colour, text, int(std::strlen(text)));
}

}  // namespace

void Overlay_InstallHooks() {
    g_GraphicsHooks.overlayInit = Overlay_Init;
    g_GraphicsHooks.overlayBeginFrame = Overlay_BeginFrame;
    g_GraphicsHooks.overlayDraw = Overlay_Draw;
    g_GraphicsHooks.overlayLogFPSStats = Overlay_LogFPSStats;
    g_GraphicsHooks.overlayShutdown = Overlay_Shutdown;
}

// Must clear every hook that Overlay_InstallHooks sets, or the graphics hooks would keep a pointer
// into the overlay.
void Overlay_RemoveHooks() {
    g_GraphicsHooks.overlayInit = nullptr;
    g_GraphicsHooks.overlayBeginFrame = nullptr;
    g_GraphicsHooks.overlayDraw = nullptr;
    g_GraphicsHooks.overlayLogFPSStats = nullptr;
    g_GraphicsHooks.overlayShutdown = nullptr;
}

void Overlay_Init() {
    g_ov.barScale = kBarScale;
    g_ov.depth = 0;
    g_ov.frameStarted = false;
    // Created only when there is none, so a repeated call does not leak a texture, while a call
    // after Overlay_Shutdown makes a new one.
    if (g_ov.texture == nullptr) g_ov.texture = EmbeddedImages_CreateTexture(15);
}

void Overlay_Shutdown() {
    if (g_ov.texture != nullptr) {
        // The batch is told while the pointer is still valid, ahead of the free.
        Batch_ForgetTexture(g_ov.texture);
        Texture_Free(g_ov.texture);
    }
    g_ov.texture = nullptr;
}

// The texture pointer is carried across because the struct holds the overlay's only copy; clearing
// it would lose the texture.
void Overlay_Reset() {
    Texture* texture = g_ov.texture;
    g_ov = OverlayState{};
    g_ov.texture = texture;
}

void Overlay_BeginFrame() {
    g_ov.depth = 0;
    // Set before the Overlay_MarkBegin below, which calls back into this function while no frame
    // has started; in the other order the two would recurse without end.
    g_ov.frameStarted = true;
    g_ov.frameStart = Timing_Time();
    g_ov.markerCount = 0;
    Batch_ResetCounters();
    Texture_ResetSwapCount();
    // With the count just reset, this marker takes slot 0, where Overlay_Draw looks for the whole
    // frame's time.
    Overlay_MarkBegin(0xFF000080u, "Total");
}

// Starts a frame if none is running. When the marker array or the stack is full nothing is
// recorded. The name is kept as a pointer, so the text must outlive the marker; a string literal
// does.
void Overlay_MarkBegin(uint32_t colour, const char* name) {
    if (!g_ov.frameStarted) Overlay_BeginFrame();
    if (g_ov.markerCount >= OVERLAY_MAX_MARKERS || g_ov.depth >= OVERLAY_MAX_DEPTH) return;
    OverlayMarker* m = &g_ov.markers[g_ov.markerCount++];
    m->start = Timing_Time();
    m->colour = colour;
    m->name = name;
    g_ov.stack[g_ov.depth++] = m;
}

// Closes the innermost open marker, so marks must nest. With none open it does nothing, as when a
// scope ends after Overlay_Draw has emptied the stack.
void Overlay_MarkEnd() {
    if (g_ov.depth <= 0) return;
    g_ov.stack[--g_ov.depth]->end = Timing_Time();
}

void Overlay_Draw() {
    if (!g_ov.frameStarted) Overlay_BeginFrame();
    // With balanced marks only "Total" is still open here, so this stamps the end of markers[0],
    // which the frame time below reads.
    if (g_ov.depth > 0) Overlay_MarkEnd();
    g_ov.depth = 0;
    const OverlayMarker& total = g_ov.markers[0];
    int64_t frameTime = total.end - total.start + GR_D3D_Get_Present_Time();
    // A frame measured at zero time would divide by zero; a microsecond is the finest the clock tells.
    if (frameTime < 1) frameTime = 1;
    // Microseconds to frames per second: 16667 gives 59.99, which is truncated to 59.
    const float fps = 1000000.0f / float(frameTime);
    const int ifps = Real_TruncToInt32(double(fps));
    // The first 101 draws are left out, so start-up frames do not distort the figures.
    if (g_ov.frames > 100) {
        if (ifps < g_ov.minFPS) g_ov.minFPS = ifps;
        if (ifps > g_ov.maxFPS) g_ov.maxFPS = ifps;
        // Each new frame weighs as much as all earlier ones together: from 30, two frames at 60
        // give 45 and then 52.
        g_ov.avgFPS = int((int64_t(ifps) + g_ov.avgFPS) / 2);
    }
    ++g_ov.frames;
    UpdateInput();
    Overlay_BeginDraw();
    g_ov.lastFPS = fps;
    if (g_OverlayFlags & OVERLAY_FPS) {
        DrawBars();
        Overlay_DrawTextOutlined(0, 0, 0xFF000000u, 0xFFFFFFFFu, "%dfps\t\t(%d)(%d)", ifps, Texture_GetSwapCount(),
                                 Batch_GetDrawCallCount());
    }
    if (g_OverlayFlags & OVERLAY_PANEL) DrawPanel();
    Overlay_EndDraw();
    // The next mark or draw now begins a new frame by itself if Overlay_BeginFrame has not run.
    // The markers stay readable until then.
    g_ov.frameStarted = false;
}

void Overlay_BeginDraw() {
    if (!D3D_HasDevice()) return;
    // Geometry the game has queued must go out under its own states and matrices before they are
    // replaced.
    Batch_Flush();
    const int W = ScreenWidth(), H = ScreenHeight();
    g_ov.saved.states = D3D_GetOverlayStates();
    D3D_GetMatrix(MATRIX_VIEW, g_ov.saved.view);
    D3D_GetMatrix(MATRIX_PROJECTION, g_ov.saved.projection);
    // The game's world transform outlives the frame; the overlay's identity must not replace it.
    D3D_GetMatrix(MATRIX_WORLD, g_ov.saved.world);
    Matrix4 view, projection, world;
    Matrix4::Identity(&view);
    // Moves the origin from the centre to the top left corner. The negative height in the
    // projection makes y grow downwards, and the depth of 16000 puts the overlay's small z values
    // well inside the range from 1 to 32000.
    view.At(4, 1) = -float(W / 2) - 1.0f / float(W);
    view.At(4, 2) = -float(H / 2) + 1.0f / float(H);
    view.At(4, 3) = 16000;
    Matrix4::Ortho(&projection, float(W), -float(H), 1, 32000);
    GR_D3D_Set_Orthographic(true, 1, 32000);
    D3D_SetMatrix(MATRIX_VIEW, view.m);
    D3D_SetMatrix(MATRIX_PROJECTION, projection.m);
    // Overlay_EndDraw shows what these four numbers are: 8 culling, 1 depth, 21 lighting and 13
    // fog, all switched off here.
    g_RenderStateManager.SetRenderState(8, 0);
    g_RenderStateManager.SetRenderState(1, 0);
    g_RenderStateManager.SetRenderState(21, 0);
    g_RenderStateManager.SetRenderState(13, 0);
    Matrix4::Identity(&world);
    D3D_SetMatrix(MATRIX_WORLD, world.m);
    g_RenderStateManager.SetRenderState(12, 1);
    Texture_Bind(0, g_ov.texture);
}

void Overlay_EndDraw() {
    if (!D3D_HasDevice()) return;
    // Sends the overlay's queued geometry while its own matrices are still set.
    Batch_Flush();
    Texture_Bind(0, nullptr);
    g_RenderStateManager.SetRenderState(12, 1);
    const D3DOverlayStates& s = g_ov.saved.states;
    g_RenderStateManager.SetRenderState(8, s.cull);
    g_RenderStateManager.SetRenderState(1, s.zEnable ? 1 : 0);
    g_RenderStateManager.SetRenderState(21, s.lighting ? 1 : 0);
    g_RenderStateManager.SetRenderState(13, s.fogEnable ? 1 : 0);
    // The saved projection already carries any half-pixel shift; setting it must not add another.
    const bool halfPixel = D3D_GetHalfPixel();
    D3D_SetHalfPixel(false);
    D3D_SetMatrix(MATRIX_PROJECTION, g_ov.saved.projection);
    // Put back at once, so later projections are treated as before.
    D3D_SetHalfPixel(halfPixel);
    D3D_SetMatrix(MATRIX_VIEW, g_ov.saved.view);
    D3D_SetMatrix(MATRIX_WORLD, g_ov.saved.world);
    g_RenderStateManager.DirtyAll();
}

void Overlay_LogFPSStats() {
    static const char kDashes[] = "---------------------------------------------------------------";
    DebugConsole->Output("%s\n", kDashes);
    DebugConsole->Output("minFPS, maxFPS, avgFPS\n");
    // If no more than 101 frames were drawn, the starting values are printed: 2147483647,
    // -2147483648 and 30.
    DebugConsole->Output("%d, %d, %d\n", g_ov.minFPS, g_ov.maxFPS, g_ov.avgFPS);
    DebugConsole->Output("%s\n", kDashes);
}

int Overlay_TextWidth(const char* text) {
    int width = 0;
    // Bytes are read as unsigned, or those above 127 would turn negative. Tab stops are not
    // applied, and the text must not be null.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) width += GlyphAdvance(*p);
    return width;
}

// Draws at most count characters, stopping at the end of the text. Vertices for all of them are
// reserved at once, and those that draw nothing are handed back at the end.
void Overlay_DrawText(float x0, float y0, float xscale, float yscale, uint32_t colour, const char* text, int count) {
    if (text == nullptr) return;
    const int length = int(std::strlen(text));
    const int n = count < length ? count : length;
    if (n <= 0) return;
    auto* v = static_cast<VertexXYZCUV*>(
        Batch_Alloc(kTriangleList, g_ov.texture, FVF_FromSize(sizeof(VertexXYZCUV)), n * 6));
    if (v == nullptr) return;
    const uint32_t c = DeviceColour(colour);
    // Whole pixels at the start keep the font's texels in line with the screen's.
    float x = float(Real_TruncToInt32(x0));
    const float y = float(Real_TruncToInt32(y0));
    int unused = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned code = static_cast<unsigned char>(text[i]);
        if (code == '\t') {
            // Moves to a multiple of 64 measured from the screen edge, not from x0. From x = 10
            // that is 64; an x already on a multiple stays there.
            x = std::floor((x + 63) / 64) * 64;
            ++unused;
            continue;
        }
        const uint8_t* g = Glyph(code);
        if (g == nullptr || code == ' ') {
            x += float(GlyphAdvance(code)) * xscale;
            ++unused;
            continue;
        }
        const float w = float(g[2]) * xscale, h = float(g[3]) * yscale;
        // The texture coordinates assume a font texture of 256 by 128.
        const float u1 = float(g[0]) / 256, u2 = float(g[0] + g[2]) / 256;
        const float v1 = float(g[1]) / 128, v2 = float(g[1] + g[3]) / 128;
        const float xs[6] = {x, x + w, x + w, x + w, x, x}, ys[6] = {y, y, y + h, y + h, y + h, y};
        const float us[6] = {u1, u2, u2, u2, u1, u1}, vs[6] = {v1, v1, v2, v2, v2, v1};
        for (int k = 0; k < 6; ++k) *v++ = VertexXYZCUV{xs[k], ys[k], 0.7f, c, us[k], vs[k]};
        x += w;
    }
    // The write pointer moves only for drawn glyphs, so the spare vertices are all at the tail.
    // For "a b", 18 are reserved, 12 written and 6 returned.
    if (unused > 0) Batch_Unreserve(unused * 6);
}

void Overlay_DrawTextFormatted(float x, float y, uint32_t colour, const char* format, ...) {
    va_list args;
    va_start(args, format);
    DrawFormattedV(x, y, colour, format, args);
    va_end(args);
}

void Overlay_DrawTextOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const int n = int(std::strlen(text));
    const float offsets[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 2}};
    // The outline copies go first so that the text covers them. The lower one is two pixels down,
    // the others one pixel away.
    for (const auto& o : offsets) Overlay_DrawText(x + o[0], y + o[1], 1, 1, outline, text, n);
    Overlay_DrawText(x, y, 1, 1, colour, text, n);
}

void Overlay_DrawTextCentredAt(float y, int width, uint32_t colour, const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // With a width of 1280, a text 100 pixels wide gives 590.5, which Overlay_DrawText cuts to
    // 590.
    const float x = float(width + 1 - Overlay_TextWidth(text)) * 0.5f;
    Overlay_DrawText(x, y, 1, 1, colour, text, int(std::strlen(text)));
}

void Overlay_DrawTextCentred(float y, uint32_t outline, uint32_t colour, const char* text) {
    if (text == nullptr) return;
    const int x = (ScreenWidth() - Overlay_TextWidth(text) + 1) / 2;
    // Passed through "%s" so that a percent sign in the text is drawn and not taken as a format.
    Overlay_DrawTextOutlined(float(x), y, outline, colour, "%s", text);
}

float Overlay_GetLastFPS() { return g_ov.lastFPS; }
int Overlay_GetMarkerCount() { return g_ov.markerCount; }
int Overlay_GetDepth() { return g_ov.depth; }
// Points into the live array, so the contents change once the next frame begins.
const OverlayMarker* Overlay_GetMarker(int index) {
    return index >= 0 && index < g_ov.markerCount ? &g_ov.markers[index] : nullptr;
}

void Overlay_GetStats(int* minimum, int* maximum, int* average, int* frames) {
    *minimum = g_ov.minFPS;
    *maximum = g_ov.maxFPS;
    *average = g_ov.avgFPS;
    *frames = g_ov.frames;
}

int Overlay_GetClickState() { return g_ov.clickState; }

bool Overlay_MatchClick(int x, int y, int sequence) {
    if (sequence < 0 || sequence > 1) return false;
    const int col = int(float(x) / float(ScreenWidth()) * 10);
    const int row = int(float(y) / float(ScreenHeight()) * 10);
    // Negative positions need their own test, since truncation turns a slightly negative one into
    // cell 0. A click outside the grid leaves the progress as it was.
    if (x < 0 || y < 0 || col > 9 || row > 9) return false;
    const Sequence& s = kSequences[sequence];
    // Progress is shared, so 7 steps into the toggle sequence would index past the end of the 7
    // steps of the panel sequence.
    if (g_ov.clickState >= s.length) g_ov.clickState = 0;
    const uint8_t* step = s.steps[g_ov.clickState];
    // A step of {5, 2, 1} accepts columns 4 to 6 and rows 1 to 3; a tolerance of 0 wants the exact
    // cell.
    if (std::abs(col - step[0]) <= step[2] && std::abs(row - step[1]) <= step[2]) {
        if (++g_ov.clickState < s.length) return false;
        g_ov.clickState = 0;
        return true;
    }
    // A miss starts over, and the missed click is not tried as a first step.
    g_ov.clickState = 0;
    return false;
}

int Overlay_SequenceLength(int sequence) { return sequence >= 0 && sequence <= 1 ? kSequences[sequence].length : 0; }

// Both results are -1 for an unknown sequence, whose length is 0, or a step out of range.
void Overlay_SequenceCell(int sequence, int step, int* column, int* row) {
    *column = *row = -1;
    if (step < 0 || step >= Overlay_SequenceLength(sequence)) return;
    *column = kSequences[sequence].steps[step][0];
    *row = kSequences[sequence].steps[step][1];
}
