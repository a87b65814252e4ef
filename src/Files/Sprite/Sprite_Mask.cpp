// Bounding boxes, collision masks and the per-pixel collision tests of a
// sprite. Which pixels collide depends on the exact float, double, floor and
// truncation steps below; games rely on them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Files/Base/Console.h"
#include "Files/Code/Value.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Texture.h"
#include "Files/Sprite/Sprite_Vector.h"
#include "Platform/MemoryManager.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kAngleEpsilon = 0.0001f;

// Frame pixel (u, v) is byte v * width + u: in a frame 16 wide, (3, 2) is byte 35. The sum is in
// 64 bits so it cannot overflow, and a mask smaller than the frame reads as clear past its end.
// Only the value 1 counts as solid.
bool Solid(const SpriteMask* mask, int width, int height, int64_t u, int64_t v) {
    if (u < 0 || u >= width || v < 0 || v >= height) return false;
    const int64_t at = v * width + u;
    return at < mask->size && mask->bytes[at] == 1;
}

// The sine and cosine of an instance angle, turned to the frame's y-down sense.
void SinCos(float angle, float* s, float* c) {
    // Rounding to float leaves small remainders: 90 degrees gives s = -1 but c about -0.00000004,
    // not 0. The later steps carry that remainder, so exact values put in here would move pixels
    // on the edge.
    const float r = float(double(-angle) * double(kPi) / 180.0);
    *s = float(std::sin(double(r)));
    *c = float(std::cos(double(r)));
}

// Maps room pixels to frame pixels for one placed frame of the point,
// rectangle, ellipse and line tests.
struct Sampler {
    const CSprite* sprite;
    const SpriteMask* mask;
    // A reference, so the place passed in must outlive the sampler.
    const SpritePlace& at;
    float s = 0, c = 1;
    bool fast;  // no scale, no rotation: exact integers

    Sampler(const CSprite* sp, const SpritePlace& place, bool allowFast)
        : sprite(sp), mask(sp->MaskForFrame(place.frame)), at(place) {
        SinCos(place.angle, &s, &c);
        // The scales must be exactly 1, but the angle may be off by less than 0.0001 degrees. An
        // angle of 360 is not reduced and takes the general way.
        fast = allowFast && place.xscale == 1 && place.yscale == 1 && std::fabs(place.angle) < kAngleEpsilon;
    }
    bool Pixel(int px, int py) const {
        // With the origin at 8 and the sprite placed at 100, room column 95 is frame column 8 -
        // 100 + 95 = 3.
        if (fast)
            return Solid(mask, sprite->m_width, sprite->m_height, int64_t(sprite->m_xOrigin) - at.x + px,
                         int64_t(sprite->m_yOrigin) - at.y + py);
        return General(float(double(px) - at.x), float(double(py) - at.y));
    }
    // Undoes the placing in reverse: rotation first, then scale, then the origin. At 90 degrees,
    // scale 1 and origin (8, 8), a room pixel 5 above the place (dx = 0, dy = -5) gives u = 13 and
    // v = 8. The sums run in double and are rounded to float before the floor, which decides
    // pixels on an edge.
    bool General(float dx, float dy) const {
        const float u = float((double(dx) * c + double(dy) * s) / at.xscale + sprite->m_xOrigin);
        const float v = float((double(dy) * c - double(dx) * s) / at.yscale + sprite->m_yOrigin);
        return Inside(std::floor(u), std::floor(v));
    }
    bool Inside(float u, float v) const {
        // Written as a negated test so that NaN is turned away as well. It must come before the
        // casts, since converting an infinite or too large float to int is undefined; a scale of 0
        // can lead to either.
        if (!(u >= 0 && v >= 0 && u < float(sprite->m_width) && v < float(sprite->m_height))) return false;
        return Solid(mask, sprite->m_width, sprite->m_height, int(u), int(v));
    }
};

// The overlap of two inclusive rectangles; false when empty.
bool Overlap(const int32_t* a, const int32_t* b, int32_t out[4]) {
    out[0] = std::max(a[0], b[0]);
    out[1] = std::max(a[1], b[1]);
    out[2] = std::min(a[2], b[2]);
    out[3] = std::min(a[3], b[3]);
    // Edges are inclusive, so 0..9 and 9..20 share column 9 and overlap. The output is written
    // even when the answer is false.
    return out[0] <= out[2] && out[1] <= out[3];
}

}  // namespace

// --- bounding box ------------------------------------------------------------------

void CSprite::ComputeBoundingBox() {
    // Runs ahead of the returns below, so the radius is renewed even for a manual box, which is
    // otherwise left alone.
    ComputeCollisionRadius();
    if (m_bboxMode == SPRITE_BBOX_MANUAL) return;
    // An opaque sprite gets the whole frame in automatic mode too. The box is inclusive: a width
    // of 32 ends at 31.
    if (m_bboxMode == SPRITE_BBOX_FULL || !m_transparent) {
        m_bbox[0] = 0;
        m_bbox[1] = 0;
        m_bbox[2] = m_width - 1;
        m_bbox[3] = m_height - 1;
        return;
    }
    if (m_numFrames == 0) {
        m_bbox[0] = m_bbox[1] = m_bbox[2] = m_bbox[3] = 0;
        return;
    }
    if (m_kind == SPRITE_KIND_VECTOR) {
        if (m_vector == nullptr) return;
        // The bounds are ordered differently from m_bbox, which is left, top, right, bottom; hence
        // the crossed indices 1 and 2.
        const float* b = m_vector->bounds;  // left, right, top, bottom
        m_bbox[0] = Real_TruncToInt32(b[0]);
        m_bbox[1] = Real_TruncToInt32(b[2]);
        m_bbox[2] = Real_TruncToInt32(b[1]);
        m_bbox[3] = Real_TruncToInt32(b[3]);
        return;
    }
    if (m_kind != SPRITE_KIND_BITMAP) return;
    // Frames on the package's pages have no pixels here: they take the box
    // kept from the package. Widening nothing would turn the box inside out.
    if (m_numBitmaps == 0) {
        if (!HasPackageEntries()) return;
        // The pages are read only until ReadPackageBox has settled the box; later calls copy the
        // kept one.
        if (!m_packageBoxKnown) ReadPackageBox();
        std::memcpy(m_bbox, m_packageBox, sizeof m_bbox);
        return;
    }
    // Starts inside out so that the first frame sets its sides: for 32 x 32 it is 31, 31, 0, 0,
    // and a frame solid in columns 4 to 10 narrows it to 4 and 10. Further frames can only widen
    // it.
    int32_t box[4] = {m_width - 1, m_height - 1, 0, 0};
    for (int i = 0; i < m_numBitmaps; ++i) {
        if (m_bitmaps[i] == nullptr) continue;
        // The array belongs to the caller and is freed at the end of each round.
        int* b = m_bitmaps[i]->GetBoundingBox();
        box[0] = std::min(box[0], int32_t(b[0]));
        box[1] = std::min(box[1], int32_t(b[1]));
        box[2] = std::max(box[2], int32_t(b[2]));
        box[3] = std::max(box[3], int32_t(b[3]));
        delete[] b;
    }
    std::memcpy(m_bbox, box, sizeof box);
}

// The box of the solid pixels of every frame on the package's pages, read
// from the part of each frame its page holds. Until the pages can be read (no
// device yet, a page that failed to decode, which was reported then) the whole
// frame stands in, as the collision tests count a sprite without masks, and
// the next automatic box tries again. A frame larger than any image is damage
// that no retry mends: the whole frame stands in for good, said once.
bool CSprite::ReadPackageBox() {
    // Collected locally and copied to m_packageBox only after the last frame, so a read that stops
    // halfway leaves no partial box. If no frame has a solid pixel, this inside-out start is what
    // is stored.
    int32_t box[4] = {m_width - 1, m_height - 1, 0, 0};
    for (int f = 0; f < m_numFrames; ++f) {
        if (m_tpe[f] == nullptr) continue;
        if (!TPageEntry_FrameFits(m_tpe[f])) {
            DebugConsole->Output("Sprite %s: frame %d claims a %d x %d frame, larger than any image: the whole "
                                 "frame stands in for its box\n",
                                 m_name != nullptr ? m_name : "", f, TPageEntry_Field(m_tpe[f], TPE_FRAME_W),
                                 TPageEntry_Field(m_tpe[f], TPE_FRAME_H));
            const int32_t whole[4] = {0, 0, m_width - 1, m_height - 1};
            std::memcpy(m_packageBox, whole, sizeof m_packageBox);
            // Marked as known although the result is false; this is what stops the retries and
            // keeps the message from repeating.
            m_packageBoxKnown = true;
            return false;
        }
        int32_t b[4];
        const int read = TPageEntry_ReadSolidBox(m_tpe[f], b);
        // The known flag stays unset here, so the next automatic box starts again from the first
        // frame.
        if (read < 0) return false;
        if (read == 0) continue;  // a clear frame adds nothing
        box[0] = std::min(box[0], b[0]);
        box[1] = std::min(box[1], b[1]);
        box[2] = std::max(box[2], b[2]);
        box[3] = std::max(box[3], b[3]);
    }
    std::memcpy(m_packageBox, box, sizeof box);
    m_packageBoxKnown = true;
    return true;
}

void CSprite::SetBoundingBoxMode(int mode) {
    // Modes out of range are ignored, and setting the present mode again does not recompute the
    // box.
    if (mode < SPRITE_BBOX_AUTOMATIC || mode > SPRITE_BBOX_MANUAL || mode == m_bboxMode) return;
    m_bboxMode = mode;
    ComputeBoundingBox();
}

void CSprite::SetBoundingBox(const int32_t rect[4]) {
    // The rectangle is ignored in the other modes, so the manual mode has to be set first. The
    // order is left, top, right, bottom.
    if (m_bboxMode != SPRITE_BBOX_MANUAL) return;
    std::memcpy(m_bbox, rect, sizeof m_bbox);
}

void CSprite::SetPrecise(bool precise) {
    if (precise == m_precise) return;
    m_precise = precise;
    // CreateMask serves both directions: it frees the old masks first and builds new ones only if
    // MasksWanted agrees, so turning precise off leaves the sprite without any.
    if (m_kind == SPRITE_KIND_BITMAP) CreateMask();
}

// --- masks -------------------------------------------------------------------------

bool CSprite::MasksWanted() const {
    // Masks are built from the sprite's own bitmaps, so frames on the package's pages are left
    // out. Without masks, the tests below count the sprite as solid.
    return m_precise && m_transparent && m_kind == SPRITE_KIND_BITMAP && m_numFrames >= 1 && m_numBitmaps != 0 &&
           !HasPackageEntries();
}

void CSprite::CreateMask() {
    FreeMasks();
    if (!MasksWanted()) return;
    AllocMasks(m_numFrames);
    for (int f = 0; f < m_numFrames; ++f) BuildFrameMask(f);
    m_hasMasks = true;
}

// A frame with no valid bitmap gets a mask of size 0, and Solid then finds no pixel in it: such a
// frame does not collide, unlike a sprite with no masks. At least one byte is allocated even then.
void CSprite::BuildFrameMask(int f) {
    const CBitmap32* bitmap = f < m_numBitmaps ? m_bitmaps[f] : nullptr;
    if (bitmap != nullptr && !bitmap->IsValid()) bitmap = nullptr;
    const int w = bitmap != nullptr ? bitmap->GetWidth() : 0;
    const int h = bitmap != nullptr ? bitmap->GetHeight() : 0;
    const size_t pixels = size_t(w) * size_t(h);
    SpriteMask& mask = m_masks[f];
    mask.size = int32_t(pixels);
    mask.bytes = static_cast<uint8_t*>(MEM_ALLOC(pixels > 0 ? pixels : 1));
    // Alpha is the top byte, so the comparison asks whether it is above 0: 0x01000000 is solid,
    // 0x00FFFFFF is clear.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mask.bytes[size_t(y) * size_t(w) + size_t(x)] = bitmap->Pixel(x, y) > 0x00FFFFFFu;
}

// Builds one mask of the given shape and then adds the solid pixels of previous, if there is one.
// The target's old bytes are freed first, so previous must not be the same mask as target.
void CSprite::BuildShapeMask(const SpriteMask* previous, SpriteMask* target, const CBitmap32* bitmap, int width,
                             int height, const int32_t box[4], int kind, uint32_t tolerance) {
    // Negative sizes count as 0 before the multiplication, which would otherwise wrap to a huge
    // size.
    const size_t pixels = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    MemoryManager::Free(target->bytes);
    target->size = int32_t(pixels);
    target->bytes = static_cast<uint8_t*>(MEM_ALLOC(pixels > 0 ? pixels : 1));
    std::memset(target->bytes, 0, pixels);
    // A bitmap that is missing or of another size leaves the mask clear. To require an alpha above
    // 128 the tolerance has to be 0x80000000; a tolerance of 128 already lets alpha 1 through, as
    // 0x01000000 is greater.
    if (kind == SPRITE_MASK_PRECISE) {
        // The alpha byte stays in place, so the tolerance compares against alpha x 2^24.
        if (bitmap != nullptr && bitmap->GetWidth() == width && bitmap->GetHeight() == height)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    target->bytes[size_t(y) * size_t(width) + size_t(x)] =
                        (bitmap->Pixel(x, y) & 0xFF000000u) > tolerance;
    } else if (kind >= SPRITE_MASK_RECTANGLE && kind <= SPRITE_MASK_DIAMOND) {
        // The sums are in 64 bits so that far-apart corners cannot overflow. The added half lets
        // the outermost pixels count: a box of 0 to 10 has centre 5 and radius 5.5, so column 0
        // lies at -0.91 and is inside.
        const int32_t cx = int32_t((int64_t(box[0]) + box[2]) / 2), cy = int32_t((int64_t(box[1]) + box[3]) / 2);
        const float rx = float(cx - box[0]) + 0.5f, ry = float(cy - box[1]) + 0.5f;
        // Only the loop is clipped to the frame. Centre and radii come from the full box, so a
        // shape reaching past the edge is cut off and not squeezed.
        const int x0 = std::max(box[0], 0), x1 = std::min(box[2], width - 1);
        const int y0 = std::max(box[1], 0), y1 = std::min(box[3], height - 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                bool solid = true;
                if (kind != SPRITE_MASK_RECTANGLE) {
                    // A box turned inside out can give a radius below zero; nothing is marked
                    // then.
                    if (!(rx > 0 && ry > 0)) continue;
                    const float ex = float(x - cx) / rx, ey = float(y - cy) / ry;
                    // At ex = ey = 0.6 the ellipse sum is 0.72 and the pixel is solid, while the
                    // diamond sum is 1.2 and it is clear.
                    solid = kind == SPRITE_MASK_ELLIPSE ? ex * ex + ey * ey < 1 : std::fabs(ex) + std::fabs(ey) < 1;
                }
                if (solid) target->bytes[size_t(y) * size_t(width) + size_t(x)] = 1;
            }
    }
    if (previous != nullptr && previous->size == target->size)
        for (size_t p = 0; p < pixels; ++p)
            if (previous->bytes[p] == 1) target->bytes[p] = 1;
}

void CSprite::SetCollisionMask(bool separate, int boxMode, const int32_t rect[4], int kind, uint32_t tolerance) {
    if (m_kind != SPRITE_KIND_BITMAP) return;
    FreeMasks();
    m_builtFromFrames = false;
    // Sprites on the package's pages end here: their masks are freed, but their box is not
    // changed.
    if (HasPackageEntries()) return;
    AllocMasks(m_numFrames);
    // Automatic is treated like full here: the whole frame, without a search for solid pixels.
    // m_bboxMode itself is not changed.
    if (boxMode == SPRITE_BBOX_AUTOMATIC || boxMode == SPRITE_BBOX_FULL) {
        m_bbox[0] = 0;
        m_bbox[1] = 0;
        m_bbox[2] = m_width - 1;
        m_bbox[3] = m_height - 1;
    } else if (boxMode == SPRITE_BBOX_MANUAL) {
        std::memcpy(m_bbox, rect, sizeof m_bbox);
    }
    for (int f = 0; f < m_numMasks; ++f) {
        const CBitmap32* bitmap = f < m_numBitmaps ? m_bitmaps[f] : nullptr;
        BuildShapeMask(nullptr, &m_masks[f], bitmap, m_width, m_height, m_bbox, kind, tolerance);
        // Frame 0 is complete by the time later frames reach this step, and each of them takes on
        // its solid pixels: frame 2 ends up with its own and those of frame 0.
        if (!separate && f > 0) {
            SpriteMask& mask = m_masks[f];
            for (int32_t p = 0; p < mask.size && p < m_masks[0].size; ++p)
                if (m_masks[0].bytes[p] == 1) mask.bytes[p] = 1;
        }
    }
    m_hasMasks = m_numMasks > 0;
}

// --- precise tests ----------------------------------------------------------------

bool CSprite::CollisionPoint(const SpritePlace& at, int px, int py) const {
    if (m_numFrames <= 0) return false;
    // Without masks the answer is yes for any point, even one outside the box, so the caller must
    // have tested the box already. The other tests below that sample masks in this way do the
    // same.
    if (!m_hasMasks || m_numMasks == 0) return true;
    const Sampler s(this, at, false);
    // Skips the rotation and rounds only once. Pixel would round the distance to float first and
    // the result again, which can fall on the other side of a pixel edge. At scale 2, room columns
    // 10 and 11 from the place both read frame column 5, with the origin at 0.
    if (std::fabs(at.angle) < kAngleEpsilon) {
        const float u = float((double(px) - at.x) / at.xscale + m_xOrigin);
        const float v = float((double(py) - at.y) / at.yscale + m_yOrigin);
        return s.Inside(std::floor(u), std::floor(v));
    }
    return s.Pixel(px, py);
}

bool CSprite::CollisionRectangle(const SpritePlace& at, const int32_t rect[4]) const {
    if (m_numFrames <= 0) return false;
    if (!m_hasMasks || m_numMasks == 0) return true;
    int32_t o[4];
    if (!Overlap(at.bbox, rect, o)) return false;
    const Sampler s(this, at, true);
    // The counters are 64-bit so that the loop still ends when the last column is the largest
    // int32.
    for (int64_t x = o[0]; x <= o[2]; ++x)
        for (int64_t y = o[1]; y <= o[3]; ++y)
            if (s.Pixel(int(x), int(y))) return true;
    return false;
}

bool CSprite::CollisionEllipse(const SpritePlace& at, const int32_t rect[4]) const {
    if (m_numFrames <= 0) return false;
    if (!m_hasMasks || m_numMasks == 0) return true;
    int32_t o[4];
    if (!Overlap(at.bbox, rect, o)) return false;
    // Centre and radii come from the whole rectangle and not from the overlap, so the ellipse
    // keeps its shape where the box cuts it. A rectangle of 0 to 10 has centre 5 and radius 5.
    const float cx = float(int32_t((int64_t(rect[0]) + rect[2]) / 2));
    const float cy = float(int32_t((int64_t(rect[1]) + rect[3]) / 2));
    // A rectangle one pixel across has radius 0 there: take it as half a pixel.
    float rx = float(int32_t((int64_t(rect[2]) - rect[0]) / 2));
    float ry = float(int32_t((int64_t(rect[3]) - rect[1]) / 2));
    if (rx == 0) rx = 0.5f;
    if (ry == 0) ry = 0.5f;
    const Sampler s(this, at, true);
    for (int64_t x = o[0]; x <= o[2]; ++x)
        for (int64_t y = o[1]; y <= o[3]; ++y) {
            const float ex = (float(x) - cx) / rx, ey = (float(y) - cy) / ry;
            // A pixel exactly on the rim, where the sum is 1, is still tested.
            if (ex * ex + ey * ey > 1) continue;
            if (s.Pixel(int(x), int(y))) return true;
        }
    return false;
}

bool CSprite::CollisionLine(const SpritePlace& at, int x1, int y1, int x2, int y2) const {
    if (m_numFrames <= 0) return false;
    if (!m_hasMasks || m_numMasks == 0) return true;
    // Upright, level and single-point lines are one-pixel-wide rectangles. Taking them out here
    // also means neither span is 0 below, so the slopes have no zero divisor.
    if (x1 == x2 || y1 == y2) {
        const int32_t rect[4] = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        return CollisionRectangle(at, rect);
    }
    const Sampler s(this, at, false);
    const int64_t spanX = std::abs(int64_t(x2) - x1), spanY = std::abs(int64_t(y2) - y1);
    // Steps along the longer axis, so the line has one sample per column and no gaps. From (0, 0)
    // to (10, 4) the slope is 0.4, and column 5 samples row 2.
    if (spanX >= spanY) {
        // Swapping both ends lets the loop count upwards and leaves the slope as it was.
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const float slope = float(double(y2) - y1) / float(double(x2) - x1);
        // Only the stepping axis is clipped to the box; samples off the frame on the other axis
        // are turned away in Inside.
        for (int64_t xi = std::max(at.bbox[0], x1); xi <= std::min(at.bbox[2], x2); ++xi) {
            const float dy = float((double(xi) - x1) * slope + y1 - at.y);
            if (s.General(float(double(xi) - at.x), dy)) return true;
        }
    } else {
        // The same walk with the axes exchanged, for lines taller than they are wide.
        if (y1 > y2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const float slope = float(double(x2) - x1) / float(double(y2) - y1);
        for (int64_t yi = std::max(at.bbox[1], y1); yi <= std::min(at.bbox[3], y2); ++yi) {
            const float dx = float((double(yi) - y1) * slope + x1 - at.x);
            if (s.General(dx, float(double(yi) - at.y))) return true;
        }
    }
    return false;
}

namespace {

// One side of the sprite-against-sprite test: frame pixels by truncation.
struct SpriteSide {
    const CSprite* sprite;
    const SpriteMask* mask;  // null: every pixel of the frame is solid
    const SpritePlace& at;
    float ix, iy, s = 0, c = 1;

    SpriteSide(const CSprite* sp, const SpritePlace& place) : sprite(sp), mask(nullptr), at(place) {
        // The mask stays null for a sprite without masks, and Hit then accepts each pixel within
        // the frame; a sprite with masks can so be tested against one without.
        if (sp->m_hasMasks && sp->m_numMasks > 0) mask = sp->MaskForFrame(place.frame);
        // The scale is kept as a float reciprocal and multiplied in later, whereas Sampler
        // divides. The two can round differently, so they are not interchangeable.
        ix = 1.0f / place.xscale;
        iy = 1.0f / place.yscale;
        SinCos(place.angle, &s, &c);
    }
    bool Hit(int64_t u, int64_t v) const {
        if (u < 0 || u >= sprite->m_width || v < 0 || v >= sprite->m_height) return false;
        return mask == nullptr || Solid(mask, sprite->m_width, sprite->m_height, u, v);
    }
    bool Integer(int px, int py) const {
        return Hit(int64_t(sprite->m_xOrigin) - at.x + px, int64_t(sprite->m_yOrigin) - at.y + py);
    }
    bool Scaled(int px, int py) const {
        return HitReal((double(px) - at.x) * ix + sprite->m_xOrigin, (double(py) - at.y) * iy + sprite->m_yOrigin);
    }
    bool Rotated(int px, int py) const {
        const double dx = double(px) - at.x, dy = double(py) - at.y;
        return HitReal((dx * c + dy * s) * ix + sprite->m_xOrigin, (dy * c - dx * s) * iy + sprite->m_yOrigin);
    }
    bool HitReal(double u, double v) const {
        // Truncation goes towards zero, so u = -0.5 becomes column 0 and can hit, where the floor
        // in Sampler gives -1 and misses. The range test comes before the casts and turns away NaN
        // and infinity, which a scale of 0 can produce.
        const double tu = std::trunc(u), tv = std::trunc(v);
        if (!(tu >= 0 && tv >= 0 && tu < sprite->m_width && tv < sprite->m_height)) return false;
        return Hit(int64_t(tu), int64_t(tv));
    }
};

}  // namespace

bool CSprite::CollisionSprite(const SpritePlace& at, const CSprite* other, const SpritePlace& otherAt) const {
    const CProfileScope marker(3);
    // Must precede the two sides below, whose constructor reads through the sprite pointer.
    if (other == nullptr || m_numFrames <= 0 || other->m_numFrames <= 0) return false;
    const SpriteSide a(this, at), b(other, otherAt);
    int32_t o[4];
    if (!Overlap(at.bbox, otherAt.bbox, o)) return false;
    const bool unrotated = at.angle == 0 && otherAt.angle == 0;
    // One path serves both sprites: 0 for whole-number offsets, 1 when either is scaled, 2 when
    // either is rotated. The angle is compared with exactly 0 here, without the small allowance of
    // the other tests.
    const int path = unrotated && a.ix == 1 && a.iy == 1 && b.ix == 1 && b.iy == 1 ? 0 : unrotated ? 1 : 2;
    for (int64_t x = o[0]; x <= o[2]; ++x)
        for (int64_t y = o[1]; y <= o[3]; ++y) {
            const int px = int(x), py = int(y);
            const bool mine = path == 0 ? a.Integer(px, py) : path == 1 ? a.Scaled(px, py) : a.Rotated(px, py);
            // The other sprite is sampled only where this one is solid, and the first shared solid
            // pixel ends the search.
            if (!mine) continue;
            const bool theirs = path == 0 ? b.Integer(px, py) : path == 1 ? b.Scaled(px, py) : b.Rotated(px, py);
            if (theirs) return true;
        }
    return false;
}
