// The 3D primitive builder and shapes. One global builder with a fixed
// 1001-vertex array; a primitive longer than its kind's limit is submitted in
// parts, strips and fans carrying their last vertices over.
#include "Files/Graphics/Graphics_3DPrimitive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Shim/D3D9/D3D9Shim.h"

namespace {

// The first count entries of vertices and drawColoured belong together index by index. When entry
// is set, texture and the page size describe the page it lies on, and Add scales texture
// coordinates by them. Begin resets the state for a new primitive; Submit reads the vertices
// without clearing them.
struct Builder {
    VertexXYZNCUV vertices[GR_3D_PRIMITIVE_MAX_VERTICES];
    uint8_t drawColoured[GR_3D_PRIMITIVE_MAX_VERTICES];  // 1: the vertex took the draw colour
    int count = 0;
    int kind = 0;
    int texture = -1;
    int limit = 1000;
    const TPageEntry* entry = nullptr;
    float pageWidth = 1, pageHeight = 1;
};
Builder g_builder;
// While a sink is set, finished parts go to it and nothing reaches the batch.
GR_3D_PrimitiveSink g_sink = nullptr;
void* g_sinkContext = nullptr;

// Line and triangle lists flush at a whole number of lines or triangles.
int LimitOf(int kind) {
    // Indexed by the D3DPT kind, 1 (points) to 6 (fan): 1000 is 500 whole lines and 999 is 333
    // whole triangles.
    static const int limits[] = {0, 1000, 1000, 1000, 999, 1000, 1000};
    // With a limit of 0 each Add flushes first and writes slot 0 again, and Submit drops the
    // result because it checks the kind too.
    return kind >= 0 && kind <= 6 ? limits[kind] : 0;
}

// Vertices in the draw colour have bit 0 (blue's lowest) cleared and a
// vertex's own colour has red's lowest bit set, as games have always seen
// them. The two can still be equal (c_red either way), so which vertices took
// the draw colour is marked apart for the model recordings that re-colour them.
struct Tint {
    uint32_t colour;
    uint8_t drawColoured;
};
Tint DrawColour() { return {GR_Get_Colour_ARGB() & ~1u, 1}; }
// Red is the lowest byte of a game colour, so the bit is set before the conversion to ARGB. Alpha
// is clamped and then cut to a whole number: 0.5 gives 127 and 1.5 gives 255.
Tint OwnColour(int32_t colour, float alpha) {
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    return {Colour_To_ARGB(uint32_t(colour) | 1u, int(a * 255.0f)), 0};
}

void Submit() {
    Builder& b = g_builder;
    if (b.kind < 1 || b.kind > 6 || b.count == 0) return;
    // The sink gets all collected vertices, including those of a part-made last primitive, since
    // the trimming below is for the batch.
    if (g_sink != nullptr) {
        g_sink(g_sinkContext, b.kind, b.count, b.vertices, b.drawColoured);
        return;
    }
    // Only whole primitives go to the batch, where a part-made one would
    // pair with the next request's vertices.
    const int count = Batch_WholeVertices(b.kind, b.count);
    if (count == 0) return;
    // The 36 is the size of one vertex in bytes: position 12, normal 12, colour 4 and texture
    // coordinates 8.
    void* block = Batch_Alloc(b.kind, GR_Texture_Get_Record(b.texture), 36, count);
    // When the batch hands out no block, this part is left undrawn.
    if (block != nullptr) std::memcpy(block, b.vertices, size_t(count) * sizeof(VertexXYZNCUV));
}

// Submits a full builder and starts the next part with the vertices the shape still needs. At 1000
// vertices a line strip keeps 999, a triangle strip 998 and 999, and a fan its centre 0 and 999.
// Points and lists keep none, as their limits end on whole primitives.
void FlushCarryOver() {
    Builder& b = g_builder;
    const int before = b.count;
    int keep[3];
    int kept = 0;
    if (b.kind == D3DPT_LINESTRIP && before >= 1) {
        keep[kept++] = before - 1;
    } else if (b.kind == D3DPT_TRIANGLESTRIP && before >= 2) {
        // An odd count repeats t1 so the next triangles keep their winding.
        keep[kept++] = before - 2;
        if (before % 2 == 1) keep[kept++] = before - 2;
        keep[kept++] = before - 1;
    } else if (b.kind == D3DPT_TRIANGLEFAN && before >= 2) {
        keep[kept++] = 0;
        keep[kept++] = before - 1;
    }
    Submit();
    // The kept vertices go through a local copy because they move to the front of the same array
    // they are read from. Their draw-colour marks move with them, or the marks would no longer
    // match.
    VertexXYZNCUV vertices[3];
    uint8_t marks[3];
    for (int i = 0; i < kept; ++i) vertices[i] = b.vertices[keep[i]], marks[i] = b.drawColoured[keep[i]];
    std::copy(vertices, vertices + kept, b.vertices);
    std::copy(marks, marks + kept, b.drawColoured);
    b.count = kept;
}

void Add(float x, float y, float z, float nx, float ny, float nz, Tint tint, float u, float v, bool mapped) {
    Builder& b = g_builder;
    // The flush waits until one more vertex arrives, so a primitive of exactly its limit goes out
    // as a single part at the end.
    if (b.count >= b.limit) FlushCarryOver();
    if (b.count >= GR_3D_PRIMITIVE_MAX_VERTICES) return;  // a kind whose limit is 0
    // Maps 0..1 across the image onto its rectangle on the page. With sourceX 128, targetWidth 64
    // and a page 512 wide, u = 0.5 becomes (128 + 32) / 512 = 0.3125. Values beyond 0..1 are
    // scaled the same way, not clamped.
    if (mapped && b.entry != nullptr) {
        u = (float(b.entry->sourceX) + u * float(b.entry->targetWidth)) / b.pageWidth;
        v = (float(b.entry->sourceY) + v * float(b.entry->targetHeight)) / b.pageHeight;
    }
    b.drawColoured[b.count] = tint.drawColoured;
    b.vertices[b.count++] = VertexXYZNCUV{x, y, z, nx, ny, nz, tint.colour, u, v};
}

// Every shape flushes the batch around itself and draws with repeat on.
class ShapeFrame {
public:
    // The old repeat setting is read before it is changed, and the flush comes before the switch
    // so that earlier drawing keeps the setting it was queued under.
    ShapeFrame() : m_repeat(GR_Texture_Get_Repeat()) {
        Batch_Flush();
        GR_Texture_Set_Repeat(true);
    }
    // The shape's own vertices must leave the batch while repeat is still on; restoring first
    // would draw them with the caller's setting.
    ~ShapeFrame() {
        Batch_Flush();
        GR_Texture_Set_Repeat(m_repeat);
    }
    // A copy would flush and restore a second time when it is destroyed.
    ShapeFrame(const ShapeFrame&) = delete;
    ShapeFrame& operator=(const ShapeFrame&) = delete;

private:
    bool m_repeat;
};

// Shape vertices take the current draw colour, and their texture coordinates are mapped onto the
// page entry if there is one.
void V(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    Add(x, y, z, nx, ny, nz, DrawColour(), u, v, true);
}

// A unit circle in steps + 1 points, scaled to the ellipse inside the given rectangle. The last
// point repeats the first at a full turn, which closes the outline and lets the seam carry two
// different u values.
struct Ring {
    int steps;
    float c[129], s[129];
    float cx, cy, rx, ry;
    Ring(float x1, float y1, float x2, float y2, int n) {
        // The upper bound keeps index steps within the 129 entries. It also means a shape's
        // longest strip has 2 * 129 = 258 vertices, so no shape is split by the builder's limit.
        steps = std::clamp(n, 3, 128);
        for (int i = 0; i <= steps; ++i) {
            const double angle = 2.0 * M_PI * i / steps;
            c[i] = float(std::cos(angle));
            s[i] = float(std::sin(angle));
        }
        cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    }
    float X(int i) const { return cx + c[i] * rx; }
    float Y(int i) const { return cy + s[i] * ry; }
};

// Runs round the ring backwards, giving it the opposite winding to the cylinder's top fan, so it
// faces down.
void BottomFan(const Ring& r, float z1, int64_t texture) {
    GR_3D_Primitive_Begin(D3DPT_TRIANGLEFAN, texture);
    V(r.cx, r.cy, z1, 0, 0, -1, 0, 0);
    for (int i = r.steps; i >= 0; --i) V(r.X(i), r.Y(i), z1, 0, 0, -1, 0, 0);
    GR_3D_Primitive_End();
}

}  // namespace

// Takes effect at the next submit, even for a primitive already begun. A null sink sends
// primitives to the batch again.
void GR_3D_Set_Primitive_Sink(GR_3D_PrimitiveSink sink, void* context) {
    g_sink = sink;
    g_sinkContext = context;
}

// Starts afresh: vertices from before that were not submitted are dropped. texture is -1 for none,
// a texture number, or a page-entry handle.
void GR_3D_Primitive_Begin(int kind, int64_t texture) {
    Builder& b = g_builder;
    b.count = 0;
    b.kind = kind;
    b.entry = nullptr;
    b.texture = -1;
    b.limit = LimitOf(kind);
    if (texture == -1) return;
    // Clamping comes before the narrowing to int, so a large handle cannot wrap round to a small
    // texture number: 4294967297 would otherwise become 1.
    if (GR_Texture_Exists(int(std::clamp<int64_t>(texture, -2, INT32_MAX)))) {
        b.texture = int(texture);
        return;
    }
    // Only a live page-entry handle is taken, never an arbitrary number as an address.
    const TPageEntry* entry = texture > 16384 ? GR_TPage_From_Handle(texture) : nullptr;
    // A stale handle and an entry whose page has no record both end as a null page and share the
    // error below.
    Texture* page = entry != nullptr ? GR_Texture_Get_Record(entry->texture) : nullptr;
    if (page == nullptr) {
        // The kind and limit are already set and texture is still -1, so vertices added after this
        // report form an untextured primitive.
        Code_Error_Report("Illegal texture supplied.", 1);
        return;
    }
    b.entry = entry;
    b.texture = entry->texture;
    // Add divides by these sizes, so they are fetched together with the entry.
    b.pageWidth = float(Texture_Width(page));
    b.pageHeight = float(Texture_Height(page));
}

// Vertices without texture coordinates pass false for mapped, so their 0, 0 is not moved to the
// page entry's corner. Calls without a normal store a zero one.
void GR_3D_Vertex(float x, float y, float z) { Add(x, y, z, 0, 0, 0, DrawColour(), 0, 0, false); }
void GR_3D_Vertex_Colour(float x, float y, float z, int32_t colour, float alpha) {
    Add(x, y, z, 0, 0, 0, OwnColour(colour, alpha), 0, 0, false);
}
void GR_3D_Vertex_Texture(float x, float y, float z, float u, float v) {
    Add(x, y, z, 0, 0, 0, DrawColour(), u, v, true);
}
void GR_3D_Vertex_Texture_Colour(float x, float y, float z, float u, float v, int32_t colour, float alpha) {
    Add(x, y, z, 0, 0, 0, OwnColour(colour, alpha), u, v, true);
}
void GR_3D_Vertex_Normal(float x, float y, float z, float nx, float ny, float nz) {
    Add(x, y, z, nx, ny, nz, DrawColour(), 0, 0, false);
}
void GR_3D_Vertex_Normal_Colour(float x, float y, float z, float nx, float ny, float nz, int32_t colour, float alpha) {
    Add(x, y, z, nx, ny, nz, OwnColour(colour, alpha), 0, 0, false);
}
void GR_3D_Vertex_Normal_Texture(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    Add(x, y, z, nx, ny, nz, DrawColour(), u, v, true);
}
void GR_3D_Vertex_Normal_Texture_Colour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                        int32_t colour, float alpha) {
    Add(x, y, z, nx, ny, nz, OwnColour(colour, alpha), u, v, true);
}

// Sends what is left since the last automatic flush. The builder keeps its vertices until the next
// Begin, so each End belongs with its own Begin.
void GR_3D_Primitive_End() { Submit(); }

// Six faces of two triangles each, 36 vertices in a single triangle list. Every face has its own
// corners because normals and texture coordinates differ between faces that meet.
void GR_3D_Draw_Block(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                      float vrepeat) {
    ShapeFrame frame;
    GR_3D_Primitive_Begin(D3DPT_TRIANGLELIST, texture);
    struct Face {
        float n[3];
        int axis;  // 0: z face (corners are x, y), 1: y face (x, z), 2: x face (y, z)
        float plane;
        float p[4][2];
    };
    // The order of the rows matters: the loop below picks out the z2 face by its position, index
    // 1.
    const Face faces[] = {
        {{0, 0, -1}, 0, z1, {{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}}},
        {{0, 0, 1}, 0, z2, {{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}}},
        {{0, 1, 0}, 1, y2, {{x1, z1}, {x1, z2}, {x2, z2}, {x2, z1}}},
        {{1, 0, 0}, 2, x2, {{y2, z1}, {y2, z2}, {y1, z2}, {y1, z1}}},
        {{0, -1, 0}, 1, y1, {{x2, z1}, {x2, z2}, {x1, z2}, {x1, z1}}},
        {{-1, 0, 0}, 2, x1, {{y1, z1}, {y1, z2}, {y2, z2}, {y2, z1}}},
    };
    const float uv[4][2] = {{0, 0}, {0, vrepeat}, {hrepeat, vrepeat}, {hrepeat, 0}};
    // The two triangles share the diagonal between corners 0 and 2.
    static const int order[] = {0, 1, 2, 2, 3, 0};
    static const int orderZ2[] = {0, 3, 2, 2, 1, 0};
    for (const Face& f : faces) {
        // The z2 face lists the same corners as the z1 face, so it walks them in reverse to face
        // the other way. The remaining opposite pairs already have their corners listed in
        // opposite directions.
        const int* o = (&f == &faces[1]) ? orderZ2 : order;
        for (int k = 0; k < 6; ++k) {
            const float* p = f.p[o[k]];
            float x, y, z;
            if (f.axis == 0) x = p[0], y = p[1], z = f.plane;
            else if (f.axis == 1) x = p[0], y = f.plane, z = p[1];
            else x = f.plane, y = p[0], z = p[1];
            V(x, y, z, f.n[0], f.n[1], f.n[2], uv[o[k]][0], uv[o[k]][1]);
        }
    }
    GR_3D_Primitive_End();
}

// Top, side and bottom are separate primitives under one frame, because the caps need vertical
// normals and the side horizontal ones.
void GR_3D_Draw_Cylinder(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                         float vrepeat, bool closed, int steps) {
    ShapeFrame frame;
    const Ring r(x1, y1, x2, y2, steps);
    if (closed) {
        GR_3D_Primitive_Begin(D3DPT_TRIANGLEFAN, texture);
        V(r.cx, r.cy, z2, 0, 0, 1, 0, vrepeat);
        for (int i = 0; i <= r.steps; ++i) V(r.X(i), r.Y(i), z2, 0, 0, 1, 0, vrepeat);
        GR_3D_Primitive_End();
    }
    GR_3D_Primitive_Begin(D3DPT_TRIANGLESTRIP, texture);
    for (int i = 0; i <= r.steps; ++i) {
        // The texture runs round the side hrepeat times: with 24 steps and hrepeat 2, step 12 has
        // u = 1 and the closing step 24 has u = 2.
        const float u = float(i) * hrepeat / float(r.steps);
        V(r.X(i), r.Y(i), z2, r.c[i], r.s[i], 0, u, vrepeat);
        V(r.X(i), r.Y(i), z1, r.c[i], r.s[i], 0, u, 0);
    }
    GR_3D_Primitive_End();
    if (closed) BottomFan(r, z1, texture);
}

void GR_3D_Draw_Cone(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                     float vrepeat, bool closed, int steps) {
    ShapeFrame frame;
    const Ring r(x1, y1, x2, y2, steps);
    GR_3D_Primitive_Begin(D3DPT_TRIANGLESTRIP, texture);
    for (int i = 0; i <= r.steps; ++i) {
        const float u = float(i) * hrepeat / float(r.steps);
        // The tip is repeated at every step so that it can carry that step's u; a single shared
        // tip could hold just one.
        V(r.cx, r.cy, z2, 0, 0, 1, u, vrepeat);
        V(r.X(i), r.Y(i), z1, r.c[i], r.s[i], 0, u, 0);
    }
    GR_3D_Primitive_End();
    if (closed) BottomFan(r, z1, texture);
}

void GR_3D_Draw_Ellipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                          float vrepeat, int steps) {
    ShapeFrame frame;
    const Ring r(x1, y1, x2, y2, steps);
    // Half as many bands as steps, rounded up, since they span half a turn: 24 steps give 12 bands
    // and 3 give 2.
    const int rings = (r.steps + 1) / 2;
    const float cz = (z1 + z2) / 2, rz = (z2 - z1) / 2;
    for (int i = 0; i < rings; ++i) {
        // Angles run from 0 at z2 to pi at z1. A band's lower edge uses the same formula as the
        // next one's upper edge, so neighbours meet. At both ends the sine is about 0 and the ring
        // shrinks to the centre line.
        const double a0 = i * M_PI / rings, a1 = (i + 1) * M_PI / rings;
        const float s0 = float(std::sin(a0)), c0 = float(std::cos(a0));
        const float s1 = float(std::sin(a1)), c1 = float(std::cos(a1));
        GR_3D_Primitive_Begin(D3DPT_TRIANGLESTRIP, texture);
        for (int j = 0; j <= r.steps; ++j) {
            const float u = float(j) * hrepeat / float(r.steps);
            V(r.cx + r.c[j] * s0 * r.rx, r.cy + r.s[j] * s0 * r.ry, cz + c0 * rz, r.c[j] * s0, r.s[j] * s0, c0, u,
              float(i) * vrepeat / float(rings));
            V(r.cx + r.c[j] * s1 * r.rx, r.cy + r.s[j] * s1 * r.ry, cz + c1 * rz, r.c[j] * s1, r.s[j] * s1, c1, u,
              float(i + 1) * vrepeat / float(rings));
        }
        GR_3D_Primitive_End();
    }
}

void GR_3D_Draw_Wall(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                     float vrepeat) {
    const float dx = x2 - x1, dy = y2 - y1;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Equal ground points give no direction for a normal, and dividing by len would fail. Leaving
    // before the frame is made also spares the batch two flushes.
    if (len == 0) return;
    ShapeFrame frame;
    // The ground direction turned a quarter: a wall going 3 in x and 4 in y has the normal (0.8,
    // -0.6, 0).
    const float nx = dy / len, ny = -dx / len;
    GR_3D_Primitive_Begin(D3DPT_TRIANGLEFAN, texture);
    V(x1, y1, z1, nx, ny, 0, 0, 0);
    V(x2, y2, z1, nx, ny, 0, hrepeat, 0);
    V(x2, y2, z2, nx, ny, 0, hrepeat, vrepeat);
    V(x1, y1, z2, nx, ny, 0, 0, vrepeat);
    GR_3D_Primitive_End();
}

// z1 is the height along x1 and z2 the height along x2, so different values give a slope in x. The
// normal stays straight up even then.
void GR_3D_Draw_Floor(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                      float vrepeat) {
    ShapeFrame frame;
    GR_3D_Primitive_Begin(D3DPT_TRIANGLEFAN, texture);
    V(x1, y1, z1, 0, 0, 1, 0, 0);
    V(x1, y2, z1, 0, 0, 1, 0, vrepeat);
    V(x2, y2, z2, 0, 0, 1, hrepeat, vrepeat);
    V(x2, y1, z2, 0, 0, 1, hrepeat, 0);
    GR_3D_Primitive_End();
}
