// The registry of views drawn this frame and the mapping between window
// pixels and room coordinates through it.
#include "Files/Graphics/Graphics_Views.h"

#include <cmath>

#include "Files/Code/Value.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/IO/IO_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Win32/Run_WindowM.h"

// GR_View_Window_To_Room_Index divides by both scales, so neither may be 0.
float g_GR_PortScaleX = 1.0f;
float g_GR_PortScaleY = 1.0f;

namespace {

constexpr uint32_t kDisplayKeepAspect = 0x10;
constexpr float kPi = 3.1415927f;

RegisteredView g_views[GR_VIEW_SLOTS];
// Equals the number of active slots; each change of a slot's flag must keep it in step.
int g_activeCount = 0;
uint32_t g_windowColour = 0xFF000000u;

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int Round(double d) { return Real_TruncToInt32(std::nearbyint(d)); }

// A window span less the letterbox on both sides. Before the window has a
// size (or when squeezed to nothing) the span counts as `natural`, so points
// map one to one instead of through a division by zero.
double Span(int client, int border, double natural) {
    const int span = client - 2 * border;
    if (span > 0) return double(span);
    return natural > 0 ? natural : 1.0;
}

bool ValidIndex(int index) { return index >= 0 && index < GR_VIEW_SLOTS; }

}  // namespace

int GR_Screen_Get_Width() { return g_DisplayState.gameWidth; }
int GR_Screen_Get_Height() { return g_DisplayState.gameHeight; }

void GR_Application_Get_Position(int* left, int* top, int* right, int* bottom) {
    const int W = g_DisplayState.backBufferWidth, H = g_DisplayState.backBufferHeight;
    const double sw = g_Run_AppSurface.width, sh = g_Run_AppSurface.height;
    *left = 0;
    *top = 0;
    *right = W;
    *bottom = H;
    // Without a usable surface size there is no aspect to keep.
    if (!(g_DisplayState.displayFlags & kDisplayKeepAspect) || sw <= 0 || sh <= 0) return;
    // The bars go above and below when the back buffer is taller than the surface's shape, else
    // left and right. A 640x480 surface in 1920x1080 becomes 1440 wide, from 240 to 1680; in
    // 600x800 it becomes 450 high, from 175 to 625.
    const double a = sw / sh;
    if (H > W / a) {
        const double h = sh / sw * W;
        *top = Real_TruncToInt32((H - h) / 2);
        *bottom = Real_TruncToInt32(*top + h);
    } else {
        const double w = H * a;
        *left = Real_TruncToInt32((W - w) / 2);
        *right = Real_TruncToInt32(*left + w);
    }
}

// The borders are taken off before scaling. With a game width of 640, a client width of 1600 and
// left 160, the span is 1280, so x 800 gives 320. Nothing is clamped: a point in the left bar
// comes out negative.
void GR_Window_To_Screen(int x, int y, int* outX, int* outY) {
    int left, top, right, bottom;
    GR_Application_Get_Position(&left, &top, &right, &bottom);
    *outX = Real_TruncToInt32(g_DisplayState.gameWidth / Span(g_DisplayState.clientWidth, left, g_DisplayState.gameWidth) *
                               (x - left));
    *outY = Real_TruncToInt32((y - top) * double(g_DisplayState.gameHeight) /
                               Span(g_DisplayState.clientHeight, top, g_DisplayState.gameHeight));
}

void GR_View_Register(int index, float portX, float portY, float portWidth, float portHeight, float viewX,
                      float viewY, float viewWidth, float viewHeight, float angle, int32_t word) {
    if (!ValidIndex(index)) return;
    RegisteredView& v = g_views[index];
    // Registering over an active slot replaces it without counting it twice.
    if (!v.active) ++g_activeCount;
    // The record lists the view rectangle before the port, the reverse of the parameters, so the
    // order of these values matters.
    v = RegisteredView{true, viewX, viewY, viewWidth, viewHeight, portX, portY, portWidth, portHeight, angle, word};
}

void GR_View_Unregister(int index) {
    if (!ValidIndex(index)) return;
    if (g_views[index].active) --g_activeCount;
    // Only the flag is cleared; the old rectangles stay readable through GR_View_Get, whose
    // callers must check active themselves.
    g_views[index].active = false;
}

void GR_View_Clear_All() {
    for (RegisteredView& v : g_views) v.active = false;
    g_activeCount = 0;
}

const RegisteredView* GR_View_Get(int index) { return ValidIndex(index) ? &g_views[index] : nullptr; }

int GR_View_Active_Count() { return g_activeCount; }

void GR_View_Window_To_Room_Index(int index, int x, int y, int* outX, int* outY) {
    if (!ValidIndex(index)) return;
    const RegisteredView& v = g_views[index];
    // On these early returns the outputs are left untouched, so callers must set them beforehand.
    // The size tests also guard the divisions below.
    if (!v.active || v.portWidth == 0 || v.portHeight == 0) return;
    int left, top, right, bottom;
    GR_Application_Get_Position(&left, &top, &right, &bottom);
    const double appW = g_Run_AppSurface.width, appH = g_Run_AppSurface.height;
    // Window pixels become surface pixels, then port pixels. With surface width 640, client width
    // 1280, no border and port scale 1, x 200 gives 100; a port at 0, 640 wide, showing a 320 wide
    // view from 10 then gives room x 60.
    int X = Real_TruncToInt32(appW / Span(g_DisplayState.clientWidth, left, appW) / g_GR_PortScaleX * x);
    int Y = Real_TruncToInt32(appH / Span(g_DisplayState.clientHeight, top, appH) / g_GR_PortScaleY * y);
    X -= Real_TruncToInt32(v.portX);
    Y -= Real_TruncToInt32(v.portY);
    const double fx = double(X) * v.viewWidth / v.portWidth, fy = double(Y) * v.viewHeight / v.portHeight;
    if (std::fabs(v.angle) < 0.01f) {
        *outX = Round(v.viewX + fx);
        *outY = Round(v.viewY + fy);
        return;
    }
    // The turn is about the view's centre and by minus the angle. At 90 degrees a point 10 right
    // of the centre lands 10 below it.
    const double dx = fx - v.viewWidth / 2, dy = fy - v.viewHeight / 2;
    const double r = -v.angle * kPi / 180;
    *outX = Round(v.viewX + v.viewWidth / 2 + dx * std::cos(r) + dy * std::sin(r));
    *outY = Round(v.viewY + v.viewHeight / 2 - dx * std::sin(r) + dy * std::cos(r));
}

void GR_View_Window_To_Room(int x, int y, int* outX, int* outY) {
    int left, top, right, bottom;
    GR_Application_Get_Position(&left, &top, &right, &bottom);
    if (g_activeCount > 0) {
        // Higher slots are tried first, and the first view whose unrotated room rectangle holds
        // the mapped point wins. When none does, the outputs keep the last mapping made, from the
        // lowest active slot with a usable port.
        for (int i = GR_VIEW_SLOTS - 1; i >= 0; --i) {
            const RegisteredView& v = g_views[i];
            if (!v.active) continue;
            GR_View_Window_To_Room_Index(i, x - left, y - top, outX, outY);
            if (v.viewX <= *outX && *outX < v.viewX + v.viewWidth && v.viewY <= *outY &&
                *outY < v.viewY + v.viewHeight)
                return;
        }
        return;
    }
    // With no active view the whole room is stretched over the application area; without a room
    // only the border is taken off.
    double sx = 1, sy = 1;
    if (g_Run_Room != nullptr) {
        sx = g_Run_Room->m_width / Span(g_DisplayState.clientWidth, left, g_Run_Room->m_width);
        sy = g_Run_Room->m_height / Span(g_DisplayState.clientHeight, top, g_Run_Room->m_height);
    }
    *outX = Real_TruncToInt32((x - left) * sx);
    *outY = Real_TruncToInt32((y - top) * sy);
}

// Maps through an active entry: the view being drawn or the mouse's view.
void GR_View_Room_To_Window(int index, float x, float y, int* outX, int* outY) {
    *outX = Round(x);
    *outY = Round(y);
    if (!ValidIndex(index)) return;
    const RegisteredView& v = g_views[index];
    // Here the outputs keep the rounded input set above, unlike GR_View_Window_To_Room_Index,
    // which leaves them alone.
    if (!v.active || v.viewWidth == 0 || v.viewHeight == 0) return;
    const double ox = (double(x) - v.viewX) * v.portWidth / v.viewWidth;
    const double oy = (double(y) - v.viewY) * v.portHeight / v.viewHeight;
    if (std::fabs(v.angle) < 0.01f) {
        *outX = Round(v.portX + ox);
        *outY = Round(v.portY + oy);
        return;
    }
    // Turns the opposite way to GR_View_Window_To_Room_Index: at 90 degrees a point 10 right of
    // the port's centre lands 10 above it.
    const double t = v.angle * kPi / 180;
    const double a = ox - v.portWidth / 2, b = oy - v.portHeight / 2;
    *outX = Round(v.portX + v.portWidth / 2 + a * std::cos(t) + b * std::sin(t));
    *outY = Round(v.portY + v.portHeight / 2 - a * std::sin(t) + b * std::cos(t));
}

void GR_View_Set_Mouse(int index, float x, float y) {
    if (!ValidIndex(index) || !g_views[index].active) return;
    int wx, wy;
    GR_View_Room_To_Window(index, x, y, &wx, &wy);
    GR_Window_Set_Mouse_Position(wx, wy);
}

void GR_Views_Set_Mouse(float x, float y) {
    // The lowest active slot is used, and with none active the mouse stays where it is.
    for (int i = 0; i < GR_VIEW_SLOTS; ++i) {
        if (g_views[i].active) {
            GR_View_Set_Mouse(i, x, y);
            return;
        }
    }
}

int GR_Window_Mouse_Get_X() { return IO_GetWindowMouseX(0); }
int GR_Window_Mouse_Get_Y() { return IO_GetWindowMouseY(0); }

namespace {

void ViewMouse(int view, int* x, int* y) {
    int left, top, right, bottom;
    GR_Application_Get_Position(&left, &top, &right, &bottom);
    // An inactive view answers the area's left edge for both coordinates.
    *x = left;
    *y = left;
    // The borders come off here because the mapping expects a point relative to the application
    // area.
    GR_View_Window_To_Room_Index(view, IO_GetWindowMouseX(0) - left, IO_GetWindowMouseY(0) - top, x, y);
}

}  // namespace

int GR_View_Mouse_Get_X(int view) {
    int x, y;
    ViewMouse(view, &x, &y);
    return x;
}

int GR_View_Mouse_Get_Y(int view) {
    int x, y;
    ViewMouse(view, &x, &y);
    return y;
}

void GR_Mouse_Get_Room(int* x, int* y, int device) {
    if (device < 0 || device > 9) {
        *x = 0;
        *y = 0;
        return;
    }
    const int wx = IO_GetWindowMouseX(device), wy = IO_GetWindowMouseY(device);
    if (g_Run_Room != nullptr) {
        *x = wx;
        *y = wy;
        // The raw window position set above is the fallback: the mapping may write nothing when
        // the active views have empty ports.
        GR_View_Window_To_Room(wx, wy, x, y);
    } else {
        *x = wx;
        *y = wy;
    }
}

int GR_Mouse_Get_Room_X(int device) {
    int x, y;
    GR_Mouse_Get_Room(&x, &y, device);
    return x;
}

int GR_Mouse_Get_Room_Y(int device) {
    int x, y;
    GR_Mouse_Get_Room(&x, &y, device);
    return y;
}

// Alpha is forced on here and stripped by the getter, so scripts get back just the low 24 bits
// they passed.
void GR_Window_Set_Colour(uint32_t colour) { g_windowColour = (colour & 0xFFFFFFu) | 0xFF000000u; }

uint32_t GR_Window_Get_Colour() { return g_windowColour & 0xFFFFFFu; }

void GR_Window_Set_Rectangle(int x, int y, int width, int height) {
    GR_Window_Set_Position(x, y);
    GR_Window_Set_Size(width, height);
    DisplayState& ds = g_DisplayState;
    // Records the requested corner as the window's placement; the size is not stored here.
    ds.keepPosition = ds.placed = true;
    ds.placedX = x;
    ds.placedY = y;
}
