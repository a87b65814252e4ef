// Graphics start-up, the drawing size and 2D projection, frames and resets.
#include "Files/Graphics/Graphics_Frame.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Files/Base/Console.h"
#include "Files/Graphics/Graphics_3D_Model.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Files/Platform/TBitmap.h"
#include "Files/Support/Support_Matrix.h"
#include "Platform/MemoryManager.h"

// Keeps one record of the drawing state, g_frame, and turns requests for a size, viewport,
// projection, frame or read-back into calls on the device layer. Start-up creates the device, then
// sets viewport and projection from the back buffer size; a later size change redoes both from the
// drawing size. The getters answer from the record, not from the device, so a view change has to
// pass through these functions to be seen by their callers.
GraphicsHooks g_GraphicsHooks;

namespace {

// A viewport or view value of -1 means none has been set yet; the screen grab then falls back on
// the drawing size.
struct FrameState {
    int drawWidth = 640, drawHeight = 480;
    int vpX = -1, vpY = -1, vpW = -1, vpH = -1;
    float viewX = -1, viewY = -1, viewW = -1, viewH = -1, viewAngle = -1;
    bool orthographic = true;
    float znear = 1, zfar = 32000;
    int whiteId = -1;  // in the texture table, so later ids follow it
    Texture* white = nullptr;
    int64_t presentTime = 0;
} g_frame;

// The steady clock does not go back when the system time is changed, so a difference of two
// readings is never negative.
int64_t NowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool GR_D3D_Init(void* window, int width, int height, uint32_t displayOptions) {
    int sw = Display_GetWidth(), sh = Display_GetHeight();
    g_frame.drawWidth = width < sw ? width : sw;
    g_frame.drawHeight = height < sh ? height : sh;
    int depth = Display_GetColourDepth();
    if (depth != 16 && depth != 32) {
        ShowMessage(
            "This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change this in your "
            "display properties and run again.");
        return false;
    }
    // A failure here does not end start-up: the viewport and white texture steps test for a device
    // themselves, and the result is returned last.
    bool ok = D3D_CreateDevice(window, g_frame.drawWidth, g_frame.drawHeight, displayOptions);
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    D3D_SetMatrix(MATRIX_WORLD, kIdentity);
    // Has to come before the white texture is made below, or its new entry would go with the rest
    // of the table.
    GR_Texture_Clear_Table();
    GR_D3D_Settings_Init();
    D3D_Clear(0, 1.0f, 0, 7);
    if (D3D_HasDevice()) {
        Batch_Flush();
        GR_D3D_Set_Viewport(0, 0, g_DisplayState.backBufferWidth, g_DisplayState.backBufferHeight);
    }
    GR_D3D_Set_View_Projection(0, 0, float(g_DisplayState.backBufferWidth), float(g_DisplayState.backBufferHeight), 0);
    D3D_InitFrameState();
    if (g_frame.whiteId < 0 && D3D_HasDevice()) {
        const uint32_t pixel = 0xFFFFFFFFu;
        g_frame.whiteId = GR_Texture_Create_From_Pixels(1, 1, &pixel, sizeof pixel);
        if (g_frame.whiteId >= 0) g_frame.white = GR_Texture_Get_Record(g_frame.whiteId);
    }
    return ok;
}

// Surfaces are freed before the window mode is tried, so they are gone even when this returns
// false. The pending flag is cleared only on success.
bool GR_D3D_Reset() {
    DebugConsole->Output("Free all surfaces\n");
    GR_Surface_Free_All();
    DebugConsole->Output("Graphics::Reset()\n");
    if (!WindowedMode()) return false;
    DebugConsole->Output("Graphics::Clear()\n");
    D3D_Clear(0, 1.0f, 0, 7);
    DebugConsole->Output("D3D Settings Init\n");
    GR_D3D_Settings_Init();
    g_WindowResetPending = false;
    return true;
}

// What holds device resources is released first and the device last. The white texture is freed
// only if its id still leads to the same record, since the id may have been emptied or reused.
void GR_D3D_Shutdown() {
    // The table may have been emptied first (freeing it with the rest).
    if (g_frame.whiteId >= 0 && GR_Texture_Get_Record(g_frame.whiteId) == g_frame.white) GR_Texture_Free(g_frame.whiteId);
    g_frame.whiteId = -1;
    g_frame.white = nullptr;
    if (g_GraphicsHooks.overlayShutdown) g_GraphicsHooks.overlayShutdown();
    GR_Surface_Free_All();
    GR_3D_Model_Free_All();  // their recordings hold device buffers
    if (g_GraphicsHooks.freeScriptVertexBuffers) g_GraphicsHooks.freeScriptVertexBuffers();
    Batch_FreePool();
    D3D_Shutdown();
    // Back to the defaults, with whiteId at -1, so another start-up makes a new white texture.
    g_frame = FrameState{};
}

void GR_D3D_Get_Size(int* width, int* height) {
    *width = g_frame.drawWidth;
    *height = g_frame.drawHeight;
}

void GR_D3D_Set_Size(int width, int height) {
    int sw = Display_GetWidth(), sh = Display_GetHeight();
    if (width > sw) width = sw;
    if (height > sh) height = sh;
    // Compared after clamping: on a 1920x1080 display already drawn at full size, a request for
    // 2560x1440 changes nothing and leaves viewport and projection alone.
    if (width == g_frame.drawWidth && height == g_frame.drawHeight) return;
    g_frame.drawWidth = width;
    g_frame.drawHeight = height;
    if (D3D_HasDevice()) {
        Batch_Flush();
        GR_D3D_Set_Viewport(0, 0, width, height);
    }
    GR_D3D_Set_View_Projection(0, 0, float(width), float(height), 0);
}

void GR_D3D_Set_Viewport(int x, int y, int width, int height) {
    if (!D3D_HasDevice()) return;
    // Draws still in the batch belong to the old viewport, so they go out before it changes.
    Batch_Flush();
    g_frame.vpX = x;
    g_frame.vpY = y;
    g_frame.vpW = width;
    g_frame.vpH = height;
    D3D_SetViewport(x, y, width, height);
}

void GR_D3D_Get_Viewport(int* x, int* y, int* width, int* height) {
    *x = g_frame.vpX;
    *y = g_frame.vpY;
    *width = g_frame.vpW;
    *height = g_frame.vpH;
}

// Centres the view on the rectangle and turns it by angle, in degrees. It also puts the planes
// back to 1 and 32000, so values given to GR_D3D_Set_Orthographic last only until the next call.
void GR_D3D_Set_View_Projection(float x, float y, float w, float h, float angle) {
    g_frame.viewX = x;
    g_frame.viewY = y;
    g_frame.viewW = w;
    g_frame.viewH = h;
    g_frame.viewAngle = angle;
    float cx = x + w / 2, cy = y + h / 2;
    // Degrees to radians, negated: angle 0 gives an up vector of (0, 1, 0), angle 90 gives (-1, 0,
    // 0).
    float a = -angle * 0.017453292f;
    Vector3 up{std::sin(a), std::cos(a), 0}, target{cx, cy, 0};
    Matrix4 view, proj;
    g_frame.znear = 1;
    g_frame.zfar = 32000;
    if (g_GR_3DMode && g_GraphicsSettings.perspective) {
        // The volume is 1 by h / w at distance 1, so from w away it covers w by h at depth 0: for
        // 640x480, 1 by 0.75 grows to 640 by 480.
        Vector3 eye{cx, cy, -w};
        Matrix4::LookAt(&view, &eye, &target, &up);
        g_frame.orthographic = false;
        Matrix4::Perspective(&proj, 1.0f, h / w, 1, 32000);
    } else {
        // Midway between the planes, so depths from -15999 to 16000 are in view.
        Vector3 eye{cx, cy, -16000};
        Matrix4::LookAt(&view, &eye, &target, &up);
        g_frame.orthographic = true;
        // The negative height flips the vertical axis, so y grows down the screen.
        Matrix4::Ortho(&proj, w, -h, 1, 32000);
    }
    D3D_SetMatrix(MATRIX_VIEW, view.m);
    D3D_SetMatrix(MATRIX_PROJECTION, proj.m);
}

bool GR_D3D_Start_Frame() {
    if (!D3D_HasDevice()) return false;
    CProfileScope scope(PROFILE_BEGIN_FRAME);
    D3D_BeginFrame();
    return true;
}

bool GR_D3D_Finish_Frame(bool present) {
    if (!D3D_HasDevice()) return false;
    CProfileScope scope(PROFILE_END_FRAME);
    D3D_EndFrame();
    int64_t before = NowMicros();
    if (present) D3D_Present();
    // Covers the present alone; a frame finished without one records about zero.
    g_frame.presentTime = NowMicros() - before;
    return true;
}

bool GR_D3D_Empty_Frame() {
    D3D_BeginFrame();
    D3D_EndFrame();
    D3D_Present();
    return true;
}

uint32_t GR_D3D_Get_Pixel(int x, int y) {
    // A negative coordinate reads the edge pixel; beyond the right or bottom
    // edge there is no colour to give.
    if (x >= g_frame.drawWidth || y >= g_frame.drawHeight) return 0;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    int w = 1, h = 1;
    uint8_t* block = D3D_ReadScreenPixels(g_frame.drawWidth, g_frame.drawHeight, x, y, &w, &h);
    if (!block) return 0;
    uint32_t bgra;
    std::memcpy(&bgra, block, 4);
    MemoryManager::Free(block);
    // Swaps the red and blue bytes and keeps alpha and green: 0xFF112233 becomes 0xFF332211.
    return (bgra & 0xFF00FF00u) | (bgra & 0xFF) << 16 | (bgra >> 16 & 0xFF);
}

TBitmap* GR_D3D_Screen_Grab(int x, int y, int width, int height) {
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // The area room drawing draws into: the port of the view, else the drawing size.
    const int areaW = g_frame.vpW > 0 ? g_frame.vpW : g_frame.drawWidth;
    const int areaH = g_frame.vpH > 0 ? g_frame.vpH : g_frame.drawHeight;
    // Summed in 64 bits so a huge width cannot overflow. With an area 640 wide, x 600 and width
    // 100 leave 40; an x past the edge leaves nothing and gives null below.
    if (int64_t(x) + width > areaW) width = areaW - x;
    if (int64_t(y) + height > areaH) height = areaH - y;
    if (width < 1 || height < 1) return nullptr;
    TBitmap* bitmap = TBitmap_Create();
    bitmap->SetPixelFormat(BITMAP_PF32);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    int w = width, h = height;
    uint8_t* block = D3D_ReadScreenPixels(areaW, areaH, x, y, &w, &h);
    // A failed read still returns the bitmap, with no rows copied; the caller owns it either way.
    if (block == nullptr) return bitmap;
    // The read may change w and h, so rows are stepped by the returned w and bounded by both
    // heights.
    for (int row = 0; row < h && row < height; ++row) {
        unsigned char* line = nullptr;
        int pitch = 0;
        bitmap->ScanLine(row, &line, &pitch);
        // A row too short for the data ends the copy, which would otherwise write past it.
        if (line == nullptr || pitch < w * 4) break;
        std::memcpy(line, block + size_t(row) * size_t(w) * 4, size_t(w) * 4);
    }
    MemoryManager::Free(block);
    return bitmap;
}

// Only logs, and the caller carries on; text beyond 1023 characters is cut off.
void GR_D3D_Error(int32_t code, const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    DebugConsole->Output("D3DError  :  %08x  :  %s\n", uint32_t(code), message);
}

bool GR_D3D_Is_Up() { return D3D_HasDevice(); }

void GR_D3D_Clear_All() { D3D_Clear(0, 1.0f, 0, 7); }

bool GR_D3D_Get_Orthographic() { return g_frame.orthographic; }

// Records the values for the getters and leaves the device matrices as they are.
void GR_D3D_Set_Orthographic(bool on, float znear, float zfar) {
    g_frame.orthographic = on;
    g_frame.znear = znear;
    g_frame.zfar = zfar;
}

float GR_D3D_Get_ZNear() { return g_frame.znear; }
float GR_D3D_Get_ZFar() { return g_frame.zfar; }

void GR_D3D_Get_View_Rect(float* x, float* y, float* w, float* h, float* angle) {
    *x = g_frame.viewX;
    *y = g_frame.viewY;
    *w = g_frame.viewW;
    *h = g_frame.viewH;
    *angle = g_frame.viewAngle;
}

int64_t GR_D3D_Get_Present_Time() { return g_frame.presentTime; }
// Null until start-up has made the texture, and again after shutdown.
Texture* GR_D3D_Get_White_Texture() { return g_frame.white; }
