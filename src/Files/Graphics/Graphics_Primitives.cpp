// Draw colour, alpha and the untextured 2D shapes. Each shape asks the
// batcher for one block of the right primitive type and fills it in place.
#include "Files/Graphics/Graphics_Primitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_3D.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Shim/D3D9/D3D9Shim.h"

namespace {

// Turns drawing calls into vertices written straight into blocks of the batcher. Colours come in
// script order (0xBBGGRR) and are packed to ARGB with the current alpha. The simple forms pass the
// draw colour on to the forms that take colours, and curves are drawn from shared sine and cosine
// tables. The user-built primitive works apart from these: a begin resets one static buffer, the
// vertex calls fill it, and the end copies it into the batch. The draw alpha is held twice, as its
// own byte and in the top byte of the draw colour, so each setter of alpha has to update both.
uint32_t g_drawColour = 0xFF000000u;
int g_drawAlpha = 255;
int g_circlePrecision = GR_CIRCLE_PRECISION_DEFAULT;
float g_circleCos[66];
float g_circleSin[66];
bool g_circleReady = false;

// Fills entries 0 to n inclusive. Entry n lands back on the angle of entry 0, so a loop over i and
// i + 1 closes the circle without wrapping its index. At the highest precision, 64, that takes 65
// entries.
void BuildCircleTables() {
    for (int i = 0; i <= g_circlePrecision; ++i) {
        const double a = i * 2.0 * 3.1415927 / g_circlePrecision;
        g_circleCos[i] = static_cast<float>(std::cos(a));
        g_circleSin[i] = static_cast<float>(std::sin(a));
    }
    g_circleReady = true;
}

// Covers a curve drawn before any precision was set; later changes of precision rebuild the tables
// themselves.
void EnsureCircleTables() {
    if (!g_circleReady) BuildCircleTables();
}

float OffX() { return g_GR_PixelOffsetX; }
float OffY() { return g_GR_PixelOffsetY; }

uint32_t ARGB(uint32_t colour) { return Colour_To_ARGB(colour, g_drawAlpha); }

// The stride of 16 has to match VertexXYZC: three floats and a colour word. The result can be
// null, so callers test it before writing.
VertexXYZC* Alloc16(uint32_t primitive, int count) {
    return static_cast<VertexXYZC*>(Batch_Alloc(static_cast<int>(primitive), nullptr, 16, count));
}
// As above with two more floats for texture coordinates, hence 24 bytes. These shapes pass no
// texture, so V24 leaves the coordinates at zero.
VertexXYZCUV* Alloc24(uint32_t primitive, int count) {
    return static_cast<VertexXYZCUV*>(Batch_Alloc(static_cast<int>(primitive), nullptr, 24, count));
}

VertexXYZCUV V24(float x, float y, uint32_t colour) { return {x, y, GR_3D_Get_Depth(), colour, 0.0f, 0.0f}; }

// A whole-number right or bottom edge moves just inside the next pixel, so
// the rasteriser's top-left rule still covers the last pixel.
float NudgeWhole(float v) { return std::floor(v) == v ? v + 0.01f : v; }

}  // namespace

// --- colours ----------------------------------------------------------------

uint32_t Colour_Make_RGB(int r, int g, int b) {
    return (uint32_t(r) & 0xFF) | (uint32_t(g) & 0xFF) << 8 | (uint32_t(b) & 0xFF) << 16;
}

// Swaps the red and blue bytes and puts the alpha on top; whatever was in the top byte of colour
// is dropped. Script red 0x0000FF with alpha 255 becomes 0xFFFF0000.
uint32_t Colour_To_ARGB(uint32_t colour, int alphaByte) {
    return (uint32_t(alphaByte) & 0xFF) << 24 | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

// Truncates rather than rounds: 0.5 gives 127.5 and so 127, which GR_Get_Alpha then reports as
// about 0.498.
int Colour_Alpha_To_Byte(double alpha) {
    if (!(alpha >= 0.0)) return 0;  // NaN too
    if (alpha > 1.0) return 255;
    return static_cast<int>(alpha * 255.0);
}

uint32_t Colour_Set_Alpha_Byte(uint32_t argb, int alphaByte) {
    return (argb & 0x00FFFFFFu) | (uint32_t(alphaByte) & 0xFF) << 24;
}

// Blends each of the three low bytes on its own, so the order of red and blue doesn't matter as
// long as a and b agree. The top byte of the result is 0. From 0x000000 to 0x0000FF at t = 0.5 the
// low byte is 127.5, rounded to 128. The clamp keeps a t outside 0..1 from spilling into the next
// channel.
uint32_t Colour_Lerp(uint32_t a, uint32_t b, double t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double v = std::round(((b >> shift) & 0xFF) * t + ((a >> shift) & 0xFF) * (1.0 - t));
        out |= static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)) << shift;
    }
    return out;
}

// Uses the alpha given, not the draw alpha. NaN fails both comparisons and leaves the alpha at 0.
uint32_t Colour_MakeARGB(uint32_t colour, double alpha) {
    const double scaled = alpha * 255.0;
    int a = 0;
    if (scaled > 255.0) a = 255;
    else if (scaled > 0.0) a = static_cast<int>(scaled);
    return Colour_To_ARGB(colour, a);
}

uint32_t Colour_Make_ARGB_Bytes(int r, int g, int b, int a) {
    return (uint32_t(a) & 0xFF) << 24 | (uint32_t(r) & 0xFF) << 16 | (uint32_t(g) & 0xFF) << 8 | (uint32_t(b) & 0xFF);
}

// --- draw colour and alpha --------------------------------------------------

void GR_Set_Colour(uint32_t colour) { g_drawColour = Colour_To_ARGB(colour, g_drawAlpha); }

// Rewrites the top byte of the stored colour as well, since some shapes use g_drawColour directly
// while others repack through g_drawAlpha.
void GR_Set_Alpha(double alpha) {
    g_drawAlpha = Colour_Alpha_To_Byte(alpha);
    g_drawColour = Colour_Set_Alpha_Byte(g_drawColour, g_drawAlpha);
}

// The red and blue swap undoes itself, so this gives back the script order. The alpha stays in the
// top byte, which is why callers that want a plain colour mask it off.
uint32_t GR_Get_Colour() {
    return (g_drawColour & 0xFF000000u) | (g_drawColour & 0xFF) << 16 | (g_drawColour & 0xFF00) |
           (g_drawColour >> 16 & 0xFF);
}

double GR_Get_Alpha() { return g_drawAlpha / 255.0; }
int GR_Get_Alpha_Byte() { return g_drawAlpha; }

void GR_Set_Colour_RGB(int r, int g, int b) { g_drawColour = Colour_Make_ARGB_Bytes(r, g, b, g_drawAlpha); }

void GR_Set_Colour_RGBA(int r, int g, int b, double alpha) {
    // The alpha byte has to be stored first, because the next line packs it into the draw colour.
    g_drawAlpha = Colour_Alpha_To_Byte(alpha);
    g_drawColour = Colour_Make_ARGB_Bytes(r, g, b, g_drawAlpha);
}

int GR_Get_Colour_Red() { return int(g_drawColour >> 16 & 0xFF); }
int GR_Get_Colour_Green() { return int(g_drawColour >> 8 & 0xFF); }
int GR_Get_Colour_Blue() { return int(g_drawColour & 0xFF); }
uint32_t GR_Get_Colour_ARGB() { return g_drawColour; }

void GR_Primitives_Reset() {
    g_drawColour = 0xFF000000u;
    g_drawAlpha = 255;
    // Goes through the setter so that the tables are rebuilt along with the precision.
    GR_Set_Circle_Precision_Default();
}

// The flags 7 are target, depth and stencil together; depth is cleared to 1.0 and stencil to 0.
void GR_Draw_Clear(uint32_t colour) { D3D_Clear(colour, 1.0f, 0, 7); }

void GR_Draw_Clear_Alpha(uint32_t colour, double alpha) {
    // Only the top byte is replaced. Red and blue are not swapped, because the clear takes
    // 0xAABBGGRR, unlike vertex colours.
    GR_Draw_Clear((colour & 0x00FFFFFFu) | uint32_t(Colour_Alpha_To_Byte(alpha)) << 24);
}

// --- points and lines -------------------------------------------------------

void GR_Draw_Point(float x, float y) { GR_Draw_Point_Colour(x, y, GR_Get_Colour() & 0xFFFFFF); }

void GR_Draw_Point_Colour(float x, float y, uint32_t colour) {
    VertexXYZC* v = Alloc16(D3DPT_POINTLIST, 1);
    if (v == nullptr) return;
    v[0] = {x + OffX(), y + OffY(), GR_3D_Get_Depth(), ARGB(colour)};
}

void GR_Draw_Line(float x1, float y1, float x2, float y2) {
    // The draw colour goes back to script order here because the callee converts it again and adds
    // the current alpha.
    const uint32_t c = GR_Get_Colour() & 0xFFFFFF;
    GR_Draw_Line_Colour(x1, y1, x2, y2, c, c);
}

void GR_Draw_Line_Colour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2) {
    VertexXYZC* v = Alloc16(D3DPT_LINELIST, 2);
    if (v == nullptr) return;
    const float z = GR_3D_Get_Depth();
    v[0] = {x1 + OffX(), y1 + OffY(), z, ARGB(c1)};
    v[1] = {x2 + OffX(), y2 + OffY(), z, ARGB(c2)};
}

void GR_Draw_Line_Width(float x1, float y1, float x2, float y2, float width) {
    const uint32_t c = GR_Get_Colour() & 0xFFFFFF;
    GR_Draw_Line_Width_Colour(x1, y1, x2, y2, width, c, c);
}

void GR_Draw_Line_Width_Colour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2) {
    const float dx = x2 - x1, dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Rejects a zero length, which would divide by zero below, and also NaN.
    if (!(length > 0.0f)) return;
    // Half the width along the line's normal. For (0,0) to (10,0) with width 4 this is (0, 2), so
    // the long edges lie at y = 2 and y = -2.
    const float nx = width / 2 * -dy / length, ny = width / 2 * dx / length;
    const float ax = x1 + OffX(), ay = y1 + OffY(), bx = x2 + OffX(), by = y2 + OffY();
    VertexXYZC* v = Alloc16(D3DPT_TRIANGLEFAN, 4);
    if (v == nullptr) return;
    const float z = GR_3D_Get_Depth();
    // The corners go round the edge of the quad, as a fan needs; taking both ends of one side
    // first and then the other side backwards keeps it from crossing itself.
    v[0] = {ax + nx, ay + ny, z, ARGB(c1)};
    v[1] = {bx + nx, by + ny, z, ARGB(c2)};
    v[2] = {bx - nx, by - ny, z, ARGB(c2)};
    v[3] = {ax - nx, ay - ny, z, ARGB(c1)};
}

// --- triangles and rectangles -----------------------------------------------

void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
    const uint32_t c = GR_Get_Colour() & 0xFFFFFF;
    GR_Draw_Triangle_Colour(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void GR_Draw_Triangle_Colour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                             uint32_t c3, bool outline) {
    VertexXYZCUV* v = Alloc24(outline ? D3DPT_LINESTRIP : D3DPT_TRIANGLELIST, outline ? 4 : 3);
    if (v == nullptr) return;
    v[0] = V24(x1, y1, ARGB(c1));
    v[1] = V24(x2, y2, ARGB(c2));
    v[2] = V24(x3, y3, ARGB(c3));
    // A strip doesn't close itself, so the outline repeats its first point as a fourth vertex.
    if (outline) v[3] = v[0];
}

void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline) {
    // Ordered corners let the code below treat x2 and y2 as the right and bottom edges.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const uint32_t c = g_drawColour;
    if (outline) {
        const float ox = OffX(), oy = OffY();
        VertexXYZCUV* v = Alloc24(D3DPT_LINESTRIP, 5);
        if (v == nullptr) return;
        v[0] = V24(x1 + ox, y1 + oy, c);
        v[1] = V24(x2 + ox, y1 + oy, c);
        v[2] = V24(x2 + ox, y2 + oy, c);
        v[3] = V24(x1 + ox, y2 + oy, c);
        v[4] = v[0];
        // Line ends leave out their last pixel: the points set the corners.
        VertexXYZCUV* p = Alloc24(D3DPT_POINTLIST, 4);
        if (p == nullptr) return;
        for (int i = 0; i < 4; ++i) p[i] = v[i];
        return;
    }
    const float r = x2 + OffX(), b = y2 + OffY();
    VertexXYZCUV* v = Alloc24(D3DPT_TRIANGLELIST, 6);
    if (v == nullptr) return;
    v[0] = V24(x1, y1, c);
    v[1] = V24(r, y1, c);
    v[2] = V24(r, b, c);
    v[3] = V24(r, b, c);
    v[4] = V24(x1, b, c);
    v[5] = V24(x1, y1, c);
}

void GR_Draw_Rectangle_Colour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                              uint32_t c4, bool outline) {
    float right = x2 + OffX(), bottom = y2 + OffY();
    // Only the coordinates are swapped, not the colours: c1 is at the top left whichever way round
    // the corners were given.
    if (x1 > right) std::swap(x1, right);
    if (y1 > bottom) std::swap(y1, bottom);
    right = NudgeWhole(right);
    bottom = NudgeWhole(bottom);
    // Five vertices serve both kinds. The last closes the outline's strip; in the fan it only adds
    // a triangle without area.
    VertexXYZCUV* v = Alloc24(outline ? D3DPT_LINESTRIP : D3DPT_TRIANGLEFAN, 5);
    if (v == nullptr) return;
    v[0] = V24(x1, y1, ARGB(c1));
    v[1] = V24(right, y1, ARGB(c2));
    v[2] = V24(right, bottom, ARGB(c3));
    v[3] = V24(x1, bottom, ARGB(c4));
    v[4] = v[0];
}

// --- circles, ellipses, rounded rectangles ----------------------------------

void GR_Set_Circle_Precision(int n) {
    // The tables hold 66 entries, so 64 is the limit. Rounding down to a multiple of 4 lets the
    // rounded rectangle cut the circle into equal quarters: 30 becomes 28, with 7 steps a corner.
    n = std::clamp(n, 4, 64);
    g_circlePrecision = n - n % 4;
    BuildCircleTables();
}

void GR_Set_Circle_Precision_Default() { GR_Set_Circle_Precision(GR_CIRCLE_PRECISION_DEFAULT); }
int GR_Get_Circle_Precision() { return g_circlePrecision; }

void GR_Build_Ellipse(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline) {
    EnsureCircleTables();
    const int n = g_circlePrecision;
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    // Absolute values make the radii independent of the order of the corners.
    const float rx = std::fabs(x1 - x2) / 2, ry = std::fabs(y1 - y2) / 2;
    auto rim = [&](int i) { return V24(cx + rx * g_circleCos[i], cy + ry * g_circleSin[i], edge); };
    if (outline) {
        VertexXYZCUV* v = Alloc24(D3DPT_LINESTRIP, n + 1);
        if (v == nullptr) return;
        for (int i = 0; i <= n; ++i) v[i] = rim(i);
        return;
    }
    // Each step is a separate triangle of the centre and two neighbouring rim points, so 24 steps
    // take 72 vertices, where the outline takes 25. The centre's own colour gives the gradient.
    VertexXYZCUV* v = Alloc24(D3DPT_TRIANGLELIST, n * 3);
    if (v == nullptr) return;
    for (int i = 0; i < n; ++i) {
        v[i * 3] = V24(cx, cy, centre);
        v[i * 3 + 1] = rim(i);
        v[i * 3 + 2] = rim(i + 1);
    }
}

void GR_Draw_Circle(float x, float y, float r, bool outline) {
    GR_Build_Ellipse(x - r, y - r, x + r, y + r, g_drawColour, g_drawColour, outline);
}

void GR_Draw_Circle_Colour(float x, float y, float r, uint32_t c1, uint32_t c2, bool outline) {
    GR_Build_Ellipse(x - r, y - r, x + r, y + r, ARGB(c1), ARGB(c2), outline);
}

void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline) {
    GR_Build_Ellipse(x1, y1, x2, y2, g_drawColour, g_drawColour, outline);
}

void GR_Draw_Ellipse_Colour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline) {
    GR_Build_Ellipse(x1, y1, x2, y2, ARGB(c1), ARGB(c2), outline);
}

void GR_Build_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre, uint32_t edge,
                        bool outline) {
    EnsureCircleTables();
    const int n = g_circlePrecision;
    const float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
    // rx and ry are the full width and height of a corner's arc, not its radii, so they may be as
    // large as the whole side.
    rx = std::min(rx, w);
    ry = std::min(ry, h);
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    // Distance from the middle to each arc's centre. With w = 100 and rx = 20 it is 40, and the
    // arc's radius of 10 reaches the edge at 50.
    const float ox = w / 2 - rx / 2, oy = h / 2 - ry / 2;
    // One centre, four arcs of n / 4 + 1 points and one closing point: 1 + 28 + 1 = 30 for n = 24.
    const int count = n + 6;
    VertexXYZCUV* v = Alloc24(outline ? D3DPT_LINESTRIP : D3DPT_TRIANGLEFAN, count);
    if (v == nullptr) return;
    int k = 0;
    v[k++] = V24(cx, cy, centre);
    const float sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};  // bottom-right, bottom-left, top-left, top-right
    // Both ends of a quarter are included, so neighbouring corners use the same table entry around
    // different centres; the line between those two points is the straight side.
    for (int corner = 0; corner < 4; ++corner)
        for (int i = corner * n / 4; i <= (corner + 1) * n / 4; ++i)
            v[k++] = V24(cx + sx[corner] * ox + rx / 2 * g_circleCos[i], cy + sy[corner] * oy + ry / 2 * g_circleSin[i],
                         edge);
    v[k++] = v[1];
    // An outline must not start at the centre, so that slot becomes a copy of the first rim point
    // and the first segment has no length.
    if (outline) v[0] = v[1];
}

void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline) {
    GR_Draw_RoundRect_Colour(x1, y1, x2, y2, rx, ry, GR_Get_Colour() & 0xFFFFFF, GR_Get_Colour() & 0xFFFFFF, outline);
}

void GR_Draw_RoundRect_Colour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t c1, uint32_t c2,
                              bool outline) {
    // Sorted before the nudge, so that it is the right and bottom edges that move.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    GR_Build_RoundRect(x1, y1, NudgeWhole(x2), NudgeWhole(y2), rx, ry, ARGB(c1), ARGB(c2), outline);
}

// --- arrows, buttons, bars --------------------------------------------------

void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size) {
    const float dx = x2 - x1, dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0.0f)) return;
    // Keeps the head from reaching back past the start of the line.
    size = std::min(size, length);
    const uint32_t c = g_drawColour;
    VertexXYZC* line = Alloc16(D3DPT_LINELIST, 2);
    if (line == nullptr) return;
    const float z = GR_3D_Get_Depth();
    line[0] = {x1 + OffX(), y1 + OffY(), z, c};
    line[1] = {x2 + OffX(), y2 + OffY(), z, c};
    // The vector from the head's base to its tip. The base corners lie a third of the size to each
    // side: for (0,0) to (30,0) with size 9 they are (21, 3) and (21, -3).
    const float a = size * dx / length, b = size * dy / length;
    VertexXYZCUV* head = Alloc24(D3DPT_TRIANGLELIST, 3);
    if (head == nullptr) return;
    head[0] = V24(x2 - a - b / 3, y2 - b + a / 3, c);
    head[1] = V24(x2, y2, c);
    head[2] = V24(x2 - a + b / 3, y2 - b - a / 3, c);
}

void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up) {
    // The light half covers the top left and the dark half the bottom right; swapping them makes
    // the button look pressed.
    uint32_t light = ARGB(0xFFFFFF), dark = ARGB(0x808080);
    if (!up) std::swap(light, dark);
    VertexXYZCUV* v = Alloc24(D3DPT_TRIANGLELIST, 6);
    if (v == nullptr) return;
    v[0] = V24(x1, y1, light);
    v[1] = V24(x2, y1, light);
    v[2] = V24(x1, y2, light);
    v[3] = V24(x1, y2, dark);
    v[4] = V24(x2, y1, dark);
    v[5] = V24(x2, y2, dark);
    // The face, in the draw colour, covers all but a border of 2 units, so it has to be drawn
    // after the two triangles.
    float l = x1 + 2, r = x2 - 2, t = y1 + 2, b = y2 - 2;
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    GR_Draw_Rectangle(l, t, r, b, false);
}

void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, double amount, uint32_t back, uint32_t minColour,
                       uint32_t midColour, uint32_t maxColour, int direction, bool showBack, bool showBorder) {
    // The background uses the full rectangle, so it comes before the corners are moved below, and
    // it shows even when the amount is 0.
    if (showBack) {
        GR_Draw_Rectangle_Colour(x1, y1, x2, y2, back, back, back, back, false);
        if (showBorder) GR_Draw_Rectangle_Colour(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    if (!(amount > 0.0)) return;  // NaN draws no bar either
    amount = std::min(amount, 100.0);
    const double f = amount / 100.0;
    // Moves one edge so that the bar grows from the opposite one: 1 from the right, 2 from the
    // top, 3 from the bottom, anything else from the left. From x 0 to 200 with amount 25, the
    // default case sets x2 to 50.
    switch (direction) {
        case 1: x1 = static_cast<float>(x2 - (x2 - x1) * f); break;
        case 2: y2 = static_cast<float>(y1 + (y2 - y1) * f); break;
        case 3: y1 = static_cast<float>(y2 - (y2 - y1) * f); break;
        default: x2 = static_cast<float>(x1 + (x2 - x1) * f); break;
    }
    // Two blends meet at the middle colour: 25 lies halfway between minimum and middle, 75 halfway
    // between middle and maximum.
    const uint32_t c = amount <= 50.0 ? Colour_Lerp(minColour, midColour, amount / 50.0)
                                      : Colour_Lerp(midColour, maxColour, (amount - 50.0) / 50.0);
    GR_Draw_Rectangle_Colour(x1, y1, x2, y2, c, c, c, c, false);
    // The corners have changed by now, so this border surrounds the filled part, not the whole
    // bar.
    if (showBorder) GR_Draw_Rectangle_Colour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

// --- the user-built primitive -----------------------------------------------

namespace {

// State kept between begin and end. entry is set only for a page-entry handle and then says how
// coordinates are mapped; texture is -1 when untextured.
struct UserPrimitive {
    int kind = 0;
    int texture = -1;
    const TPageEntry* entry = nullptr;
    float pageWidth = 1, pageHeight = 1;  // the page texture as allocated
    int count = 0;
    VertexXYZCUV vertices[GR_PRIMITIVE_MAX_VERTICES];
};

UserPrimitive g_primitive;

// Only coordinates the game gave are mapped through the page entry; a vertex
// without them is (0, 0) of the page itself.
void AddVertex(float x, float y, uint32_t colour, float u, float v, bool mapped) {
    // Vertices past the limit are dropped without a message, which keeps the writes inside the
    // array.
    if (g_primitive.count >= GR_PRIMITIVE_MAX_VERTICES) return;
    if (mapped && g_primitive.entry) {
        // Turns a fraction of the entry into a fraction of the page. With targetWidth 32, sourceX
        // 64 and a page 256 wide, u = 0.5 becomes (16 + 64) / 256 = 0.3125.
        u = (g_primitive.entry->targetWidth * u + g_primitive.entry->sourceX) / g_primitive.pageWidth;
        v = (g_primitive.entry->targetHeight * v + g_primitive.entry->sourceY) / g_primitive.pageHeight;
    }
    // Depth is taken as each vertex is added, so a change between two vertices affects only the
    // later ones.
    g_primitive.vertices[g_primitive.count++] = VertexXYZCUV{x, y, GR_3D_Get_Depth(), colour, u, v};
}

}  // namespace

void GR_Primitive_Begin(int kind, int64_t texture) {
    // Everything from the last primitive is cleared before the texture is looked at, so a refused
    // texture leaves this one empty and untextured.
    g_primitive.count = 0;
    g_primitive.kind = kind;
    g_primitive.entry = nullptr;
    g_primitive.texture = -1;
    if (texture == -1) return;
    // The clamp comes before the narrowing to int, where a large number could otherwise turn into
    // a valid id: 4294967296 would become 0.
    if (GR_Texture_Exists(int(std::clamp<int64_t>(texture, -2, INT32_MAX)))) {
        // With a plain texture id entry stays null, so the coordinates given are used unchanged.
        g_primitive.texture = int(texture);
        return;
    }
    // Only a live page-entry handle is taken; any other number is refused,
    // never used as an address.
    const TPageEntry* entry = texture > 16384 ? GR_TPage_From_Handle(texture) : nullptr;
    Texture* page = entry ? GR_Texture_Get_Record(entry->texture) : nullptr;
    if (!page) {
        Code_Error_Report("Illegal texture supplied.", 1);
        return;
    }
    g_primitive.entry = entry;
    g_primitive.texture = entry->texture;
    // The size comes from the texture's record, because the coordinates must be fractions of the
    // texture as allocated.
    g_primitive.pageWidth = float(Texture_Width(page));
    g_primitive.pageHeight = float(Texture_Height(page));
}

void GR_Primitive_Vertex(float x, float y) { AddVertex(x, y, g_drawColour, 0, 0, false); }

void GR_Primitive_Vertex_Colour(float x, float y, uint32_t colour, double alpha) {
    AddVertex(x, y, Colour_To_ARGB(colour, Colour_Alpha_To_Byte(alpha)), 0, 0, false);
}

void GR_Primitive_Vertex_Texture(float x, float y, float u, float v) { AddVertex(x, y, g_drawColour, u, v, true); }

void GR_Primitive_Vertex_Texture_Colour(float x, float y, float u, float v, uint32_t colour, double alpha) {
    AddVertex(x, y, Colour_To_ARGB(colour, Colour_Alpha_To_Byte(alpha)), u, v, true);
}

void GR_Primitive_End() {
    // Kinds outside 1..6 are no Direct3D primitive type and draw nothing.
    if (g_primitive.kind < 1 || g_primitive.kind > 6) return;
    // Vertices that make no whole primitive draw nothing; in the batch they
    // would pair with the next request's and shift every shape after.
    const int count = Batch_WholeVertices(g_primitive.kind, g_primitive.count);
    if (count == 0) return;
    // The page may have been freed since the begin.
    Texture* texture = GR_Texture_Get_Record(g_primitive.texture);
    void* block = Batch_Alloc(g_primitive.kind, texture, 24, count);
    // Copies only the whole primitives. The buffer and its count are left as they are until the
    // next begin.
    if (block) std::memcpy(block, g_primitive.vertices, sizeof(VertexXYZCUV) * size_t(count));
}

// Counts every vertex stored since the last begin, including any that the end left out.
int GR_Primitive_Get_Count() { return g_primitive.count; }
