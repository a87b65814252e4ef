// Drawing a frame of a vector sprite: its display list in order, each shape's
// triangles straight into the batcher, and clip masks through the stencil.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Files/Graphics/Graphics_3D.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Shader.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Vector.h"

namespace {

// Shape coordinates are in twentieths of a pixel, so 200 units become 10 pixels. DrawVector
// multiplies by this on the way to the screen and divides the origin by it.
constexpr float kTwip = 0.05f;
// Triangle indices are 16 bits wide, so 65536 points let any index land inside g_placed.
constexpr int kMaxPoints = 65536;
constexpr int kTriangleList = 4;
// Batch requests are cut to this many triangles so a huge path never asks for one huge buffer.
constexpr size_t kTrianglesPerAlloc = 4096;

// Render-state ids of the drawing core's state manager.
enum {
    RS_ZWRITE = 4,
    RS_COLOURWRITE = 24,
    RS_STENCIL_ENABLE = 25,
    RS_STENCIL_PASS = 28,
    RS_STENCIL_FUNC = 29,
    RS_STENCIL_REF = 30,
};
enum { CMP_EQUAL = 3, CMP_ALWAYS = 8 };
enum { STENCIL_KEEP = 1, STENCIL_INCR = 7, STENCIL_DECR = 8 };
enum { SAMPLER_ADDRESS_U = 2, SAMPLER_ADDRESS_V = 3 };
enum { ADDRESS_WRAP = 0, ADDRESS_CLAMP = 1 };

// Points of the path being drawn, placed once and shared by its triangles.
float g_placed[kMaxPoints * 2];

struct DrawContext {
    Matrix4 placement;  // the sprite's placement P
    uint32_t multiplier;  // the draw colour and alpha as ARGB
    // The caller's write states as DrawVector found them; StencilTesting puts them back after each
    // mask has been drawn with both off.
    int32_t colourWrite, zWrite;
};

// Points are row vectors, with the translation in m[12] and m[13]. The matrix products in this
// unit therefore apply their first operand first.
void Transform(const Matrix4& m, float x, float y, float* ox, float* oy) {
    *ox = m.m[0] * x + m.m[4] * y + m.m[12];
    *oy = m.m[1] * x + m.m[5] * y + m.m[13];
}

// Overwrites g_placed from the start, so each path must be sent before the next one is placed.
// DrawEntry keeps to this by sending straight after every call.
void PlacePoints(const Matrix4& m, const std::vector<float>& points) {
    const size_t n = std::min(points.size() / 2, size_t(kMaxPoints));
    for (size_t i = 0; i < n; ++i) Transform(m, points[2 * i], points[2 * i + 1], &g_placed[2 * i], &g_placed[2 * i + 1]);
}

uint32_t Byte(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

// Each byte times its draw multiplier, then the entry's colour transform.
uint32_t SolidColour(uint32_t colour, uint32_t multiplier, const VectorEntry& e) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        // The shift divides by 256 rather than 255, so a full byte under a full multiplier gives
        // 255 * 255 >> 8 = 254.
        const int64_t c = (int64_t(Byte(colour, i * 8)) * Byte(multiplier, i * 8)) >> 8;
        // A colourMul of 256 leaves the value unchanged and 128 halves it. The 64-bit product
        // keeps a large factor from overflowing, and the clamp below stops a sum outside 0..255
        // from spilling into the neighbouring channels.
        const int64_t v = e.colourAdd[i] + ((int64_t(e.colourMul[i]) * c) >> 8);
        out |= uint32_t(std::clamp<int64_t>(v, 0, 255)) << (i * 8);
    }
    return out;
}

// Lines take the draw multiplier but not the entry's colour transform. No clamp is needed, as a
// product of two bytes shifted by 8 is at most 254.
uint32_t LineColour(uint32_t colour, uint32_t multiplier) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) out |= ((Byte(colour, i * 8) * Byte(multiplier, i * 8)) >> 8) << (i * 8);
    return out;
}

// Untextured triangles; under a shader they carry (0, 0) on the white texture.
void SendSolid(const std::vector<uint16_t>& triangles, uint32_t colour) {
    const float z = GR_3D_Get_Depth();
    const bool shader = Shader_GetCurrent() != nullptr;
    // Steps by whole triangles: 10000 triangles are 30000 indices, sent as 12288, 12288 and 5424
    // vertices. The byte sizes passed to Batch_Alloc, 24 and 16, must match the vertex structs
    // written into the buffer.
    for (size_t first = 0; first < triangles.size(); first += kTrianglesPerAlloc * 3) {
        const size_t count = std::min(triangles.size() - first, kTrianglesPerAlloc * 3);
        if (shader) {
            auto* v = static_cast<VertexXYZCUV*>(
                Batch_Alloc(kTriangleList, GR_D3D_Get_White_Texture(), 24, int(count)));
            // A refused batch request drops the rest of this path; pieces already filled stay in
            // the batch.
            if (v == nullptr) return;
            for (size_t i = 0; i < count; ++i) {
                const uint16_t p = triangles[first + i];
                v[i] = VertexXYZCUV{g_placed[2 * p], g_placed[2 * p + 1], z, colour, 0.0f, 0.0f};
            }
        } else {
            auto* v = static_cast<VertexXYZC*>(Batch_Alloc(kTriangleList, nullptr, 16, int(count)));
            if (v == nullptr) return;
            for (size_t i = 0; i < count; ++i) {
                const uint16_t p = triangles[first + i];
                v[i] = VertexXYZC{g_placed[2 * p], g_placed[2 * p + 1], z, colour};
            }
        }
    }
}

// Textured triangles: u, v from the texture matrix on the shape's own points.
void SendTextured(const VectorPath& path, Texture* texture, const Matrix4& uv, uint32_t colour) {
    const float z = GR_3D_Get_Depth();
    const std::vector<uint16_t>& triangles = path.triangles;
    for (size_t first = 0; first < triangles.size(); first += kTrianglesPerAlloc * 3) {
        const size_t count = std::min(triangles.size() - first, kTrianglesPerAlloc * 3);
        auto* v = static_cast<VertexXYZCUV*>(Batch_Alloc(kTriangleList, texture, 24, int(count)));
        if (v == nullptr) return;
        for (size_t i = 0; i < count; ++i) {
            const uint16_t p = triangles[first + i];
            float u, w;
            // Texture coordinates come from the unplaced points, so the fill moves, scales and
            // turns with the shape. The points are read directly, so each index must be below the
            // path's own point count.
            Transform(uv, path.points[2 * p], path.points[2 * p + 1], &u, &w);
            v[i] = VertexXYZCUV{g_placed[2 * p], g_placed[2 * p + 1], z, colour, u, w};
        }
    }
}

void SetAddress(int mode) {
    g_RenderStateManager.SetSamplerState(0, SAMPLER_ADDRESS_U, mode);
    g_RenderStateManager.SetSamplerState(0, SAMPLER_ADDRESS_V, mode);
}

void DrawFill(const VectorData& data, const VectorFill& fill, const VectorPath& path, const VectorEntry& e,
              const DrawContext& ctx) {
    if (fill.kind == VECTOR_FILL_SOLID) {
        SendSolid(path.triangles, SolidColour(fill.colour, ctx.multiplier, e));
    } else if (fill.kind == VECTOR_FILL_GRADIENT) {
        Texture* texture = GR_Texture_Get_Record(fill.texture);
        if (texture == nullptr) return;
        // Gradient space runs -16384..16384 across the texture.
        Matrix4 u, uv;
        Matrix4::Identity(&u);
        // Maps gradient space to 0..1: -16384 gives 0, 0 gives 0.5 and 16384 gives 1. Clamped
        // addressing then extends the end colours beyond that range.
        u.m[0] = u.m[5] = 1.0f / 32768.0f;
        u.m[12] = u.m[13] = 0.5f;
        Matrix4::Multiply(&uv, &fill.matrix, &u);
        SetAddress(ADDRESS_CLAMP);
        // Gradient and bitmap fills are tinted by the draw multiplier alone; the entry's colourMul
        // and colourAdd reach solid fills only.
        SendTextured(path, texture, uv, ctx.multiplier);
    } else if (fill.kind == VECTOR_FILL_BITMAP) {
        if (fill.bitmapItem < 0 || size_t(fill.bitmapItem) >= data.items.size()) return;
        const VectorItem& bitmap = data.items[size_t(fill.bitmapItem)];
        if (bitmap.kind != VECTOR_ITEM_BITMAP) return;
        const TextureEntry* entry = GR_Texture_Get_Entry(bitmap.texture);
        if (entry == nullptr || entry->texture == nullptr || entry->width <= 0 || entry->height <= 0) return;
        // Over the texture as made (rounded up to a power of two), so that
        // one image pixel is one texel whatever the image's own size.
        Matrix4 s, uv;
        Matrix4::Identity(&s);
        // The fill matrix yields bitmap pixels, which the texel size turns into texture
        // coordinates: with a texel width of 1/128, pixel 64 becomes 0.5.
        s.m[0] = entry->texelWidth;
        s.m[5] = entry->texelHeight;
        Matrix4::Multiply(&uv, &fill.matrix, &s);
        SetAddress(fill.repeat == 0 || fill.repeat == 2 ? ADDRESS_WRAP : ADDRESS_CLAMP);
        SendTextured(path, entry->texture, uv, ctx.multiplier);
    }
}

// Draws shape items only; a bitmap item appears through a shape's bitmap fill. An entry that is
// skipped here is skipped alike when its mask is raised and when it is lowered, so the stencil
// count stays balanced.
void DrawEntry(const VectorData& data, const VectorEntry& e, const DrawContext& ctx) {
    if (e.visible == 0 || e.item < 0 || size_t(e.item) >= data.items.size()) return;
    const VectorItem& item = data.items[size_t(e.item)];
    if (item.kind != VECTOR_ITEM_SHAPE || item.groups.empty()) return;
    Matrix4 m;
    // The entry's own matrix applies first, then the sprite's placement.
    Matrix4::Multiply(&m, &e.matrix, &ctx.placement);
    for (const VectorStyleGroup& g : item.groups)
        for (const VectorPath& path : g.paths) {
            if (path.fill >= 0 && !path.triangles.empty() && size_t(path.fill) < g.fills.size()) {
                PlacePoints(m, path.points);
                DrawFill(data, g.fills[size_t(path.fill)], path, e, ctx);
            }
            // The line follows the fill so that the outline lies on top. It has its own point
            // list, which replaces the fill's points in g_placed.
            if (path.line >= 0 && !path.lineTriangles.empty() && size_t(path.line) < g.lineColours.size()) {
                PlacePoints(m, path.linePoints);
                SendSolid(path.lineTriangles, LineColour(g.lineColours[size_t(path.line)], ctx.multiplier));
            }
        }
}

// Makes the following draws change only the stencil: every pixel passes the stencil comparison, op
// raises or lowers the count, and colour and depth stay untouched.
void StencilWriting(int op) {
    g_RenderStateManager.SetRenderState(RS_STENCIL_FUNC, CMP_ALWAYS);
    g_RenderStateManager.SetRenderState(RS_STENCIL_PASS, op);
    g_RenderStateManager.SetRenderState(RS_COLOURWRITE, 0);
    g_RenderStateManager.SetRenderState(RS_ZWRITE, 0);
}

// Lets later draws through only where the stencil equals the number of active masks. With two
// masks, only pixels covered by both hold 2, so nested masks intersect.
void StencilTesting(int reference, const DrawContext& ctx) {
    g_RenderStateManager.SetRenderState(RS_STENCIL_REF, reference);
    g_RenderStateManager.SetRenderState(RS_STENCIL_FUNC, CMP_EQUAL);
    g_RenderStateManager.SetRenderState(RS_STENCIL_PASS, STENCIL_KEEP);
    g_RenderStateManager.SetRenderState(RS_COLOURWRITE, ctx.colourWrite);
    g_RenderStateManager.SetRenderState(RS_ZWRITE, ctx.zWrite);
}

}  // namespace

// Builds the placement, then walks the display list, raising and lowering masks in the stencil as
// depths pass. The counts rely on the stencil being zero under the sprite on entry, since nothing
// here clears it.
void CSprite::DrawVector(int frame, float xOrigin, float yOrigin, float x, float y, float xscale, float yscale,
                         float angle, uint32_t colour, float alpha) const {
    if (m_vector == nullptr || m_vector->items.empty() || m_vector->frames.empty()) return;
    const int count = int(m_vector->frames.size());
    int f = frame % count;
    // The remainder keeps the sign of frame, so with 5 frames -1 becomes 4.
    if (f < 0) f += count;
    const VectorFrame& vf = m_vector->frames[size_t(f)];

    // The order matters: saved[4] and saved[5] are read below as the colour-write and depth-write
    // states.
    static const int kSaved[] = {RS_STENCIL_REF, RS_STENCIL_ENABLE, RS_STENCIL_FUNC, RS_STENCIL_PASS, RS_COLOURWRITE,
                                 RS_ZWRITE};
    int32_t saved[6];
    for (int i = 0; i < 6; ++i) saved[i] = g_RenderStateManager.GetRenderState(kSaved[i]);
    const int32_t savedU = g_RenderStateManager.GetSamplerState(0, SAMPLER_ADDRESS_U);
    const int32_t savedV = g_RenderStateManager.GetSamplerState(0, SAMPLER_ADDRESS_V);

    DrawContext ctx;
    ctx.multiplier = Colour_MakeARGB(colour, alpha);
    ctx.colourWrite = saved[4];
    ctx.zWrite = saved[5];
    Matrix4 step;
    Matrix4::Identity(&ctx.placement);
    // The origin is moved to zero in shape units before scaling and rotation, so both act about
    // it; an origin of 10 pixels is a shift of -200. The position is added last and is therefore
    // neither scaled nor turned.
    ctx.placement.m[12] = -xOrigin / kTwip;
    ctx.placement.m[13] = -yOrigin / kTwip;
    Matrix4::Identity(&step);
    step.m[0] = kTwip * xscale;
    step.m[5] = kTwip * yscale;
    Matrix4::Multiply(&ctx.placement, &ctx.placement, &step);
    Matrix4::RotationZ(&step, angle);
    Matrix4::Multiply(&ctx.placement, &ctx.placement, &step);
    Matrix4::Identity(&step);
    step.m[12] = x;
    step.m[13] = y;
    Matrix4::Multiply(&ctx.placement, &ctx.placement, &step);

    // Active clip masks: each raised the stencil by one where it covers.
    std::vector<const VectorEntry*> masks;
    for (const VectorEntry& e : vf.entries) {
        // Ends the masks whose clipDepth lies below this entry's depth: a mask with clipDepth 3
        // still clips depth 3 and ends at depth 4. Drawing it again with the opposite operation
        // removes its count. Going backwards keeps the indices still to visit valid after an
        // erase.
        for (size_t i = masks.size(); i-- > 0;) {
            if (masks[i]->clipDepth >= e.depth) continue;
            StencilWriting(STENCIL_DECR);
            DrawEntry(*m_vector, *masks[i], ctx);
            masks.erase(masks.begin() + std::ptrdiff_t(i));
            // Needed even when no mask remains, because it also turns colour and depth writing
            // back on for the entry about to be drawn.
            StencilTesting(int(masks.size()), ctx);
        }
        if (e.clipDepth > 0) {
            g_RenderStateManager.SetRenderState(RS_STENCIL_ENABLE, 1);
            StencilWriting(STENCIL_INCR);
            // Pushed before the draw below, so the stencil stays enabled for it and the test
            // afterwards counts this mask too. The pointer stays valid because the frame's entries
            // do not change during the loop.
            masks.push_back(&e);
        }
        if (masks.empty()) g_RenderStateManager.SetRenderState(RS_STENCIL_ENABLE, 0);
        DrawEntry(*m_vector, e, ctx);
        if (e.clipDepth > 0) StencilTesting(int(masks.size()), ctx);
    }
    // Masks still active at the end of the list are lowered too, so their counts do not affect
    // whatever is drawn next.
    for (size_t i = masks.size(); i-- > 0;) {
        StencilWriting(STENCIL_DECR);
        DrawEntry(*m_vector, *masks[i], ctx);
    }

    for (int i = 0; i < 6; ++i) g_RenderStateManager.SetRenderState(kSaved[i], saved[i]);
    g_RenderStateManager.SetSamplerState(0, SAMPLER_ADDRESS_U, savedU);
    g_RenderStateManager.SetSamplerState(0, SAMPLER_ADDRESS_V, savedV);
}

// Tiles cover the region in both directions whatever the tiling flags say.
void CSprite::DrawVectorTiled(int frame, float x, float y, float xscale, float yscale, float regionLeft,
                              float regionTop, float regionWidth, float regionHeight, uint32_t colour,
                              float alpha) const {
    if (xscale == 0 || yscale == 0) return;
    const float tw = std::fabs(xscale) * float(m_width), th = std::fabs(yscale) * float(m_height);
    float ox = float(m_xOrigin) * xscale, oy = float(m_yOrigin) * yscale;
    // For a mirrored tile the origin is measured from the other edge: width 32, origin 8 and scale
    // -1 give -8 + 32 = 24.
    if (ox < 0) ox += tw;
    if (oy < 0) oy += th;
    // A remainder that is never negative for a positive tile size: -5 over 32 gives 27. A size of
    // zero skips the division, and the size check below then returns.
    auto pmod = [](float a, float b) { return b <= 0 ? a : a - std::floor(a / b) * b; };
    float dx = pmod(x - regionLeft - ox, tw), dy = pmod(y - regionTop - oy, th);
    // Starts the first tile at or before the region's edge: an offset of 8 with 32-pixel tiles
    // becomes -24.
    if (dx > 0) dx -= tw;
    if (dy > 0) dy -= th;
    if (tw <= 0 || th <= 0) return;
    // The extra tile makes up for that early start: a width of 100 needs 4 tiles of 32, plus 1,
    // and from -24 they reach 136. The counts stay doubles so that huge values can be rejected
    // before the conversion to int.
    const double columns = std::ceil(double(regionWidth) / tw) + 1, rows = std::ceil(double(regionHeight) / th) + 1;
    // A region too many tiles across is a mistake, not a draw to attempt.
    if (!(columns > 0 && rows > 0 && columns * rows <= 1 << 20)) return;
    // Adding ox and oy puts each tile's origin where DrawVector expects it. Tiles at the borders
    // are drawn whole and may extend past the region.
    for (int i = 0; i < int(rows); ++i)
        for (int j = 0; j < int(columns); ++j)
            DrawVector(frame, float(m_xOrigin), float(m_yOrigin), ox + regionLeft + dx + float(j) * tw,
                       oy + regionTop + dy + float(i) * th, xscale, yscale, 0, colour, alpha);
}
