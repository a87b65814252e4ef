// Drawing the frames of a sprite: the choice of frame, the test that skips a
// sprite lying wholly outside the region being drawn, and the texture-page or
// texture routine that draws it.
#include <algorithm>
#include <cmath>

#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Base/Console.h"
#include "Files/Graphics/Graphics_3D.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Sprite/Sprite_Class.h"

namespace {

// The nearest float to pi, not a double, so angles come out with float accuracy even where the
// sums below run in double.
constexpr float kPi = 3.1415927f;
constexpr uint32_t kWhite = 0xFFFFFF;

// The product and quotient stay in double and are rounded to float once, at the end: 180 degrees
// gives back exactly kPi.
float Radians(float degrees) { return float(double(degrees) * double(kPi) / 180.0); }

// Whether a sprite at (x, y) reaching rx across and ry down can touch the region.
bool Reaches(float rx, float ry, float x, float y) {
    // DrawRegion holds left, top, right, bottom in that order.
    const float left = float(DrawRegion[0]), top = float(DrawRegion[1]);
    const float right = float(DrawRegion[2]), bottom = float(DrawRegion[3]);
    // The differences are taken in double and touching counts. With a left edge of 0 and rx = 20,
    // x = -20 needs a reach of 20 and passes, while x = -21 needs 21 and fails. A NaN position
    // fails the comparisons, so it is not drawn.
    return ry >= double(top) - y && ry >= double(y) - bottom && rx >= double(left) - x && rx >= double(x) - right;
}

}  // namespace

// Takes the result of the draw call as its argument, so each caller wraps its call in this one. A
// failure is only written to the console and the frame goes on. A null name is replaced, because
// %s must not be given a null pointer.
void CSprite::ReportFailedDraw(bool drawn) const {
    if (!drawn) DebugConsole->Output("Error attempting to draw sprite %s\n", m_name != nullptr ? m_name : "");
}

// Gives -1 past the end of the texture array or when there is none. A negative frame is not tested
// for, so callers pass one already brought into range.
int CSprite::FrameTexture(int frame) const {
    return frame < m_numTextures && m_textures != nullptr ? m_textures[frame] : -1;
}

// Gives the page handle where the frames lie on the package's pages, else the sprite's own
// texture. The frame count is checked before WrapFrame, so a sprite without frames is never
// wrapped.
int64_t CSprite::GetTexture(int frame) const {
    if (m_kind != SPRITE_KIND_BITMAP || m_numFrames <= 0) return -1;
    const int f = WrapFrame(frame);
    if (HasPackageEntries()) return GR_TPage_Handle(m_tpe[f]);
    return FrameTexture(f);
}

// The plain draw: scale 1, no rotation, full alpha. The bitmap routines used here take no origin,
// so it is subtracted from the position first; vector sprites get the origin as an argument
// instead.
void CSprite::Draw(int frame, float x, float y) const {
    const CProfileScope marker(16);
    if (m_numFrames <= 0) return;
    const float r = float(m_collisionRadius);
    // One radius serves both directions, so the test is a square about (x, y) whatever the frame's
    // shape. It is left out while a surface is the target or a custom ortho projection is set, and
    // the sprite is then always passed on.
    if (!GR_Surface_Is_Target() && !GR_3D_Get_Custom_Ortho() && !Reaches(r, r, x, y)) return;
    if (m_kind == SPRITE_KIND_SKELETON) {
        if (m_skeleton != nullptr) m_skeleton->Draw(frame, x, y, 1, 1, 0, kWhite, 1);
        return;
    }
    if (m_kind == SPRITE_KIND_VECTOR) {
        DrawVector(frame, float(m_xOrigin), float(m_yOrigin), x, y, 1, 1, 0, kWhite, 1);
        return;
    }
    if (m_kind != SPRITE_KIND_BITMAP) return;
    // The unsigned casts test both ends at once: with 4 frames, 3 is used as it is, while -1
    // becomes 4294967295 and goes to WrapFrame, as 4 does.
    const int f = unsigned(frame) < unsigned(m_numFrames) ? frame : WrapFrame(frame);
    const float px = float(double(x) - m_xOrigin), py = float(double(y) - m_yOrigin);
    ReportFailedDraw(m_tpe != nullptr ? GR_TPage_Draw(m_tpe[f], px, py) : GR_Texture_Draw(FrameTexture(f), px, py));
}

void CSprite::DrawExt(int frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                      float alpha) const {
    const CProfileScope marker(15);
    if (m_numFrames <= 0) return;
    if (!g_GR_3DMode && !GR_3D_Get_Custom_Ortho()) {
        // Rotation can turn the longer side either way, so the larger scaled radius is used for
        // both directions: radius 10 at scales 3 and 1 reaches 30 across and down. The absolute
        // values matter for mirrored sprites, whose negative scale would otherwise give a negative
        // reach.
        const float r = std::max(std::fabs(float(m_collisionRadius) * xscale),
                                 std::fabs(float(m_collisionRadius) * yscale));
        if (!Reaches(r, r, x, y)) return;
    }
    if (m_kind == SPRITE_KIND_SKELETON) {
        if (m_skeleton != nullptr) m_skeleton->Draw(frame, x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    if (m_kind == SPRITE_KIND_VECTOR) {
        DrawVector(frame, float(m_xOrigin), float(m_yOrigin), x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    if (m_kind != SPRITE_KIND_BITMAP) return;
    const int f = WrapFrame(frame);
    // Only the bitmap routines take radians; the skeleton and vector branches above hand the angle
    // on in degrees.
    const float a = Radians(angle);
    ReportFailedDraw(m_tpe != nullptr ? GR_TPage_Draw_Ext(m_tpe[f], float(m_xOrigin), float(m_yOrigin), x, y, xscale,
                                                          yscale, a, colour, alpha)
                                      : GR_Texture_Draw_Ext(FrameTexture(f), float(m_xOrigin), float(m_yOrigin), x, y,
                                                            xscale, yscale, a, colour, alpha));
}

// Neither the origin nor the region test comes in here: (x, y) goes to the page or texture routine
// unchanged. Skeleton and vector sprites draw nothing.
void CSprite::DrawPart(int frame, float left, float top, float width, float height, float x, float y, float xscale,
                       float yscale, uint32_t colour, float alpha) const {
    if (m_numFrames <= 0 || m_kind != SPRITE_KIND_BITMAP) return;
    const int f = WrapFrame(frame);
    ReportFailedDraw(m_tpe != nullptr ? GR_TPage_Draw_Part(m_tpe[f], left, top, width, height, x, y, xscale, yscale,
                                                           0, colour, alpha)
                                      : GR_Texture_Draw_Part(FrameTexture(f), left, top, width, height, x, y, xscale,
                                                             yscale, 0, colour, alpha));
}

void CSprite::DrawGeneral(int frame, float left, float top, float width, float height, float x, float y,
                          float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          float alpha) const {
    if (m_numFrames <= 0 || m_kind != SPRITE_KIND_BITMAP) return;
    if (!GR_Surface_Is_Target() && !GR_3D_Get_Custom_Ortho() &&
        !Reaches(std::fabs(float(m_collisionRadius) * xscale), std::fabs(float(m_collisionRadius) * yscale), x, y))
        return;
    const int f = WrapFrame(frame);
    // The angle arrives in degrees, as in DrawExt, and the four colours are passed on in the order
    // given.
    const float a = Radians(angle);
    ReportFailedDraw(m_tpe != nullptr ? GR_TPage_Draw_General(m_tpe[f], left, top, width, height, x, y, xscale,
                                                              yscale, a, c1, c2, c3, c4, alpha)
                                      : GR_Texture_Draw_General(FrameTexture(f), left, top, width, height, x, y,
                                                                xscale, yscale, a, c1, c2, c3, c4, alpha));
}

void CSprite::DrawStretched(int frame, float x, float y, float width, float height, uint32_t colour,
                            float alpha) const {
    // Sizes of zero or less draw nothing, and the sprite's own size is checked because it is the
    // divisor below.
    if (m_numFrames <= 0 || width <= 0 || height <= 0 || m_width <= 0 || m_height <= 0) return;
    // A 32 x 32 sprite stretched to 64 x 16 gets scales 2 and 0.5. The origin is then passed as 0,
    // so the size is laid out from (x, y) and not around the sprite's origin.
    const float xs = width / float(m_width), ys = height / float(m_height);
    if (m_kind == SPRITE_KIND_VECTOR) {
        DrawVector(frame, 0, 0, x, y, xs, ys, 0, colour, alpha);
        return;
    }
    if (m_kind != SPRITE_KIND_BITMAP) return;
    const int f = WrapFrame(frame);
    ReportFailedDraw(m_tpe != nullptr ? GR_TPage_Draw_Ext(m_tpe[f], 0, 0, x, y, xs, ys, 0, colour, alpha)
                                      : GR_Texture_Draw_Ext(FrameTexture(f), 0, 0, x, y, xs, ys, 0, colour, alpha));
}

void CSprite::DrawTiled(int frame, float x, float y, float xscale, float yscale, bool horizontal, bool vertical,
                        float regionLeft, float regionTop, float regionWidth, float regionHeight, uint32_t colour,
                        float alpha) const {
    // No test against DrawRegion is made here; the area to fill is the region given by the caller,
    // which is handed on to the tiling routine.
    if (m_numFrames <= 0) return;
    if (m_kind == SPRITE_KIND_VECTOR) {
        DrawVectorTiled(frame, x, y, xscale, yscale, regionLeft, regionTop, regionWidth, regionHeight, colour, alpha);
        return;
    }
    if (m_kind != SPRITE_KIND_BITMAP) return;
    const int f = WrapFrame(frame);
    const float xo = float(m_xOrigin), yo = float(m_yOrigin);
    ReportFailedDraw(m_tpe != nullptr
                         ? GR_TPage_Draw_Tiled(m_tpe[f], xo, yo, x, y, xscale, yscale, horizontal, vertical,
                                               regionLeft, regionTop, regionWidth, regionHeight, colour, alpha)
                         : GR_Texture_Draw_Tiled(FrameTexture(f), xo, yo, x, y, xscale, yscale, horizontal, vertical,
                                                 regionLeft, regionTop, regionWidth, regionHeight, colour, alpha));
}

void CSprite::DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      float alpha) const {
    // There is no texture branch, so a sprite without page entries draws nothing. The four points
    // are passed on as they are, with no origin, scale or region test.
    if (m_numFrames <= 0 || m_tpe == nullptr) return;
    const int f = WrapFrame(frame);
    ReportFailedDraw(GR_TPage_Draw_Pos(m_tpe[f], x1, y1, x2, y2, x3, y3, x4, y4, kWhite, alpha));
}
