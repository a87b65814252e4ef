// The particle engine: type and system tables (slots reused lowest first),
// region records, particle creation and bursts, the seven-pass step update,
// drawing through the vertex batcher, and the 15 shape textures.
#include "Files/Particle/Particle_Main.h"

#include "Files/Particle/Particle_Effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Files/Base/Common.h"
#include "Files/Base/Console.h"
#include "Files/Debug/Profiler.h"
#include "Files/Graphics/Graphics_3D.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Files/Platform/EmbeddedImages.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Support/Support_Colour.h"
#include "Shim/D3D9/D3D9Shim.h"

namespace {

// The particle cap was met and said so (once a game).
bool g_capTold = false;

// Records are held by pointer, so growing the table moves no record and a CParticleType reference
// stays good while new types are made. A slot's record is reset in place when its type is
// destroyed, never removed, so the indices of the other types do not shift.
std::vector<std::unique_ptr<CParticleType>> g_types;
std::vector<std::unique_ptr<CParticleSystem>> g_systems;
// Slots below PARTICLE_SHAPE_COUNT belong to the shapes of the same number; the extra last slot
// holds a plain white texture.
Texture* g_shapeTextures[PARTICLE_SHAPE_COUNT + 1] = {};

// Stands in for a type whose record went away (freed table) under live particles.
const CParticleType kDefaultType{};

constexpr double kPi = double(3.1415927f);
inline double Rad(double degrees) { return degrees * kPi / 180.0; }

// Triangle wave over a phase in [0, 4): -1 up to 1 and back.
inline float Tri(float p) { return (p > 2 ? 4 - p : p) - 1; }

inline const CParticleType& TypeOf(int32_t type) {
    const CParticleType* t = ParticleType_Get(type);
    return t ? *t : kDefaultType;
}

// The first free record of a region array, or a new one appended.
template <typename R>
int32_t TakeSlot(std::vector<R>& records) {
    // Filling the lowest hole first keeps the indices of the other records unchanged. With records
    // 0 and 2 in use, the next index handed out is 1.
    size_t i = 0;
    while (i < records.size() && records[i].used) ++i;
    if (i == records.size()) records.emplace_back();
    // Wipes what an earlier owner left in the slot. This must come before the used flag is set,
    // since a default record has it false.
    records[i] = R{};
    records[i].used = true;
    return int32_t(i);
}

// The common lookup for the region records: null for a missing system, an index out of range or a
// slot not in use, so that the setters below ignore such calls. The pointer goes into a vector
// held by value, so it is good only until that vector grows or is cleared.
template <typename R>
R* Slot(std::vector<R> CParticleSystem::*member, int32_t system, int32_t index) {
    CParticleSystem* s = ParticleSystem_Get(system);
    if (!s) return nullptr;
    std::vector<R>& records = s->*member;
    if (index < 0 || size_t(index) >= records.size() || !records[size_t(index)].used) return nullptr;
    return &records[size_t(index)];
}

// Puts contents and settings back to their defaults but leaves the used flag to the caller:
// ParticleSystem_Create sets it, ParticleSystem_Destroy drops it and ParticleSystem_Clear keeps
// it.
void ClearSystemRecord(CParticleSystem* s) {
    s->particles.clear();
    // Gives the particle memory back, which clear alone would not do.
    s->particles.shrink_to_fit();
    s->emitters.clear();
    s->attractors.clear();
    s->destroyers.clear();
    s->deflectors.clear();
    s->changers.clear();
    s->oldToNew = true;
    s->depth = 0;
    s->x = s->y = 0;
    s->automaticUpdate = true;
    s->automaticDraw = true;
}

// Emission from step and death numbers: a negative n is one particle with chance 1 in -n.
void Emit(int32_t system, float x, float y, int32_t type, int32_t n) {
    if (n > 0) {
        Particle_Create(system, x, y, type, n);
    } else if (n < 0) {
        // For n = -4 the draw is scaled to 0 up to 4 and cut to a whole number, so 0 comes up one
        // time in four.
        if (int64_t(Random_Real(1) * -double(n)) == 0) Particle_Create(system, x, y, type, 1);
    }
}

// Keeps the live particles in order.
void Compact(std::vector<CParticle>& ps) {
    // Moves survivors down over the dead in a single pass, so the order from oldest to newest, on
    // which drawing relies, is kept.
    size_t out = 0;
    for (size_t i = 0; i < ps.size(); ++i)
        if (ps[i].alive) {
            if (out != i) ps[out] = ps[i];
            ++out;
        }
    ps.resize(out);
}

// Inside the region's shape, given the particle is inside its closed rectangle.
bool InsideShape(float x, float y, float xmin, float xmax, float ymin, float ymax, int32_t shape) {
    if (shape != PS_SHAPE_ELLIPSE && shape != PS_SHAPE_DIAMOND) return true;
    // Scales the position so that the centre is 0 and the edges are -1 and 1. In a region from 0
    // to 100, the point 75, 75 gives 0.5, 0.5: inside the ellipse (0.5 in all) and exactly on the
    // diamond's edge (1). The width and height must not be 0, which the callers check first.
    const double nx = (double(x) - (double(xmin) + xmax) / 2) * 2 / (double(xmax) - xmin);
    const double ny = (double(y) - (double(ymin) + ymax) / 2) * 2 / (double(ymax) - ymin);
    if (shape == PS_SHAPE_ELLIPSE) return nx * nx + ny * ny <= 1;
    return std::fabs(nx) + std::fabs(ny) <= 1;
}

inline bool InRect(const CParticle& p, float xmin, float xmax, float ymin, float ymax) {
    return p.x >= xmin && p.x <= xmax && p.y >= ymin && p.y <= ymax;
}

// Ages the particles and lets them emit through their type's step or death numbers. The dead stay
// in the array until the final Compact, so they still count towards the system's cap; this is what
// ends the loop when a type keeps emitting itself.
void UpdateLife(int32_t index, CParticleSystem* s) {
    // Particles appended here are aged by this same pass.
    for (size_t i = 0; i < s->particles.size(); ++i) {
        CParticle& p = s->particles[i];
        ++p.age;
        // Copied because Emit may append to the same array and move it, after which p must not be
        // touched. The type reference is not affected by that.
        const float x = p.x, y = p.y;
        const CParticleType& t = TypeOf(p.type);
        if (p.age >= p.life) {
            p.alive = false;
            Emit(index, x, y, t.deathType, t.deathNumber);
        } else {
            Emit(index, x, y, t.stepType, t.stepNumber);
        }
    }
    Compact(s->particles);
}

// Moves each particle by one step. The type's increases come first, then gravity and attractors
// bend the velocity, and the wiggles are added last without being stored. The previous position is
// kept for ApplyDeflectors.
void UpdateMotion(CParticleSystem* s) {
    const bool anyAttractor = !s->attractors.empty();
    for (CParticle& p : s->particles) {
        const CParticleType& t = TypeOf(p.type);
        p.xPrevious = p.x;
        p.yPrevious = p.y;
        p.speed += t.speedIncrease;
        if (p.speed < 0) p.speed = 0;
        p.direction += t.dirIncrease;
        p.orientation += t.angIncrease;
        double sx = 0, sy = 0;
        // The trip through x and y components is made just for particles that feel a force; the
        // others keep speed and direction as they are, without wrapping the direction.
        if (t.gravity != 0 || anyAttractor) {
            double vx = p.speed * std::cos(Rad(p.direction));
            // Directions run anticlockwise in degrees while y grows downwards, hence the minus
            // sign here and in the gravity and movement below.
            double vy = -p.speed * std::sin(Rad(p.direction));
            if (t.gravity != 0) {
                vx += t.gravity * std::cos(Rad(t.gravityDir));
                vy += -t.gravity * std::sin(Rad(t.gravityDir));
            }
            for (const CParticleAttractor& a : s->attractors) {
                if (!a.used) continue;
                const double dx = double(a.x) - p.x, dy = double(a.y) - p.y;
                const double r = std::sqrt(dx * dx + dy * dy);
                // Beyond its distance an attractor has no pull. A particle exactly on it is
                // skipped because the division by r below would fail, and a new attractor, with
                // force and distance 0, does nothing.
                if (r > a.distance || r == 0 || a.force == 0 || a.distance == 0) continue;
                double fx = a.force * dx / r, fy = a.force * dy / r;
                if (a.kind == PS_FORCE_LINEAR || a.kind == PS_FORCE_QUADRATIC) {
                    // The pull fades to 0 at the rim. At 25 of a distance of 100 the linear factor
                    // is 0.75 and the quadratic one 0.5625; the constant kind has no fading.
                    double k = (a.distance - r) / a.distance;
                    if (a.kind == PS_FORCE_QUADRATIC) k *= k;
                    fx *= k;
                    fy *= k;
                }
                // An additive pull joins the velocity and so carries over into later steps.
                // Otherwise it goes to sx and sy, which move the particle in this step without
                // changing its speed or direction.
                if (a.additive) {
                    vx += fx;
                    vy += fy;
                } else {
                    sx += fx;
                    sy += fy;
                }
            }
            p.speed = float(std::sqrt(vx * vx + vy * vy));
            double dir = p.direction;
            if (vx != 0) {
                const double deg = std::atan2(vy, vx) * 180.0 / kPi;
                // Turns the screen angle back into a direction from 0 to 360: vx 1, vy -1 is -45
                // degrees and gives 45, while vx 1, vy 1 is 45 degrees and gives 315. When both
                // components are 0 the old direction stays.
                dir = deg <= 0 ? -deg : 360 - deg;
            } else if (vy > 0) {
                dir = 270;
            } else if (vy < 0) {
                dir = 90;
            }
            // Wraps into 0 up to 360, also for a kept direction that had grown out of range: 370
            // becomes 10 and -30 becomes 330.
            dir -= std::floor(dir / 360) * 360;
            p.direction = float(dir);
        }
        // The wiggles bend this step's movement only.
        const float d = p.direction + t.dirWiggle * Tri(float((p.age + 3 * p.wigglePhase) % 24) / 6);
        // The speed wiggle repeats every 20 steps and the direction wiggle every 24, with phases
        // scaled differently, so the two do not run together.
        const float v = p.speed + t.speedWiggle * Tri(float((p.age + 4 * p.wigglePhase) % 20) / 5);
        p.x = float(p.x + std::cos(Rad(d)) * v + sx);
        p.y = float(p.y - std::sin(Rad(d)) * v + sy);
    }
}

// Mirrors the last step of particles that ended up inside a deflector and takes friction off their
// speed. It needs the previous position from UpdateMotion, so it must run after that and before
// anything else moves the particle.
void ApplyDeflectors(CParticleSystem* s) {
    for (const CParticleDeflector& f : s->deflectors) {
        // A new deflector has an empty rectangle and is passed over until its region is set. A
        // region with min above max is passed over too.
        if (!f.used || !(f.xMin < f.xMax) || !(f.yMin < f.yMax)) continue;
        for (CParticle& p : s->particles) {
            if (!InRect(p, f.xMin, f.xMax, f.yMin, f.yMax)) continue;
            if (f.kind == PS_DEFLECT_HORIZONTAL) {
                // Reverses the sideways part of the movement: 30 becomes 150, and 200 becomes -20
                // and then 340.
                p.direction = 180 - p.direction;
                if (p.direction < 0) p.direction += 360;
                // Reflects about the previous position: a particle that went from 100 to 104 is
                // put at 96.
                p.x = p.xPrevious - (p.x - p.xPrevious);
            } else {
                // Reverses the up and down part: 30 becomes 330.
                p.direction = 360 - p.direction;
                p.y = p.yPrevious - (p.y - p.yPrevious);
            }
            p.speed -= f.friction;
            if (p.speed < 0) p.speed = 0;
        }
    }
}

// Turns particles of type1 inside the region into type2. The changers run in index order over the
// same particles, so a later changer already sees the type an earlier one gave and may change it
// again within the step.
void ApplyChangers(CParticleSystem* s) {
    for (const CParticleChanger& c : s->changers) {
        if (!c.used || !(c.xMin < c.xMax) || !(c.yMin < c.yMax)) continue;
        // A missing target type would leave particles of no type: no change at all.
        if (!ParticleType_Exists(c.type2)) continue;
        for (CParticle& p : s->particles) {
            if (p.type != c.type1 || !InRect(p, c.xMin, c.xMax, c.yMin, c.yMax)) continue;
            if (!InsideShape(p.x, p.y, c.xMin, c.xMax, c.yMin, c.yMax, c.shape)) continue;
            CParticle fresh;
            // Fills the whole record, since type2 was found to exist above; Particle_Init leaves
            // it untouched for a missing type. The draws are made for the partial kinds as well,
            // so they use up the same random values as a full change.
            Particle_Init(p.x, p.y, c.type2, &fresh);
            if (c.kind == PS_CHANGE_ALL) {
                // A full change is a rebirth: age goes back to 0 and a new life is drawn. The two
                // partial kinds below keep the age and life of the old particle.
                p = fresh;
                continue;
            }
            p.type = c.type2;
            // The shape kind takes the look and keeps the movement; any other kind takes speed and
            // direction and keeps the look.
            if (c.kind == PS_CHANGE_SHAPE) {
                p.colour = fresh.colour;
                p.alpha = fresh.alpha;
                p.size = fresh.size;
                p.frameBase = fresh.frameBase;
                p.orientation = fresh.orientation;
            } else {
                p.speed = fresh.speed;
                p.direction = fresh.direction;
            }
        }
    }
}

// Marks the particles inside each region as dead and removes them in one Compact at the end. No
// death emission happens here, as that belongs to UpdateLife.
void ApplyDestroyers(CParticleSystem* s) {
    for (const CParticleDestroyer& d : s->destroyers) {
        if (!d.used || !(d.xMin < d.xMax) || !(d.yMin < d.yMax)) continue;
        // A line has no inside, so it destroys nothing, and neither does a shape number out of
        // range. InsideShape would otherwise take the whole rectangle for these.
        if (d.shape == PS_SHAPE_LINE || d.shape < 0 || d.shape > PS_SHAPE_LINE) continue;
        for (CParticle& p : s->particles)
            if (InRect(p, d.xMin, d.xMax, d.yMin, d.yMax) &&
                InsideShape(p.x, p.y, d.xMin, d.xMax, d.yMin, d.yMax, d.shape))
                p.alive = false;
    }
    Compact(s->particles);
}

// Brings size, colour and alpha up to the age set by UpdateLife. It runs after the changers, so a
// particle with a new type is already shown with that type's values.
void UpdateLook(CParticleSystem* s) {
    for (CParticle& p : s->particles) {
        const CParticleType& t = TypeOf(p.type);
        p.size += t.sizeIncrease;
        if (p.size < 0) p.size = 0;
        Particle_UpdateColour(&p);
        if (p.life >= 1) {
            // f runs from 0 to 2 over the life, with the middle alpha at 1. At age 25 of 100 it is
            // 0.5, halfway from alpha1 to alpha2; at age 75 it is 1.5, halfway from alpha2 to
            // alpha3.
            const float f = 2.0f * float(p.age) / float(p.life);
            p.alpha = f < 1 ? (1 - f) * t.alpha1 + f * t.alpha2 : (2 - f) * t.alpha2 + (f - 1) * t.alpha3;
        } else {
            p.alpha = t.alpha2;
        }
    }
}

// Packs the alpha into the top byte and swaps the lowest and third bytes of the colour. Colour
// 0x0000FF with alpha 0.5 gives 0x7FFF0000, as 127.5 is cut to 127. Alpha below 0 or above 1 is
// held to the range of a byte.
inline uint32_t VertexColour(int32_t colour, float alpha) {
    const double a = double(alpha) * 255;
    const uint32_t a8 = a >= 256 ? 255u : (a <= 0 ? 0u : uint32_t(int32_t(a)));
    const uint32_t c = uint32_t(colour);
    return (a8 << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Draws one particle; false stops the drawing of the system.
bool DrawParticle(const CParticle& p, float ox, float oy, bool* additive) {
    // Also keeps the division by life in the stretched animation below from meeting 0.
    if (p.life < 1) return false;
    const CParticleType& t = TypeOf(p.type);
    // A sprite that exists wins over the shape; once the sprite is gone the particle falls back to
    // the type's shape.
    CSprite* sprite = Sprite_Exists(t.sprite) ? Sprite_Get(t.sprite) : nullptr;
    Texture* texture = nullptr;
    if (sprite) {
        if (sprite->m_numFrames <= 0) return false;
    } else {
        if (t.shape < 0 || t.shape >= PARTICLE_SHAPE_COUNT) return false;
        texture = g_shapeTextures[t.shape];
        // A shape whose texture could not be made draws nothing.
        if (!texture) return true;
    }
    float angle = p.orientation;
    if (t.angRelative) angle += p.direction;
    angle += t.angWiggle * Tri(float((p.age + 2 * p.wigglePhase) % 16) * 0.25f);
    const float size = p.size + t.sizeWiggle * Tri(float((p.age + p.wigglePhase) % 16) * 0.25f);
    // additive holds the blend mode now in force, so the mode is switched just where neighbouring
    // particles differ and not for each particle.
    if (t.additive != *additive) {
        GR_Set_Blend_Mode(t.additive ? 1 : 0);
        *additive = t.additive;
    }
    if (sprite) {
        int frame = p.frameBase;
        if (t.animate) {
            // Stretching spreads the frames over the life: 8 frames at age 50 of 100 gives frame
            // 4. Otherwise one frame passes per step. The 64-bit product keeps many frames times a
            // great age from overflowing.
            frame = t.stretch ? int(int64_t(sprite->m_numFrames) * p.age / p.life) + p.frameBase : p.frameBase + p.age;
        }
        sprite->DrawExt(frame, p.x + ox, p.y + oy, t.xScale * size, t.yScale * size, angle, uint32_t(p.colour),
                        p.alpha);
        return true;
    }
    auto* v = static_cast<VertexXYZCUV*>(Batch_Alloc(D3DPT_TRIANGLELIST, texture, 24, 6));
    if (!v) return true;
    // The centre is cut to whole pixels for shapes; the sprite path above passes the exact
    // position.
    const float cx = std::trunc(p.x + ox), cy = std::trunc(p.y + oy);
    // Half of a 64 pixel texture, so size 1 and scale 1 draw it at its own size.
    const float hw = 32 * t.xScale * size, hh = 32 * t.yScale * size;
    const float z = GR_3D_Get_Depth();
    const uint32_t colour = VertexColour(p.colour, p.alpha);
    float x[4], y[4];  // top-left, top-right, bottom-right, bottom-left
    const float offx[4] = {-hw, hw, hw, -hw}, offy[4] = {-hh, -hh, hh, hh};
    // With next to no angle the sines and cosines are skipped.
    if (std::fabs(angle) < 0.01f) {
        for (int i = 0; i < 4; ++i) {
            x[i] = cx + offx[i];
            y[i] = cy + offy[i];
        }
    } else {
        const double a = Rad(angle), ca = std::cos(a), sa = std::sin(a);
        for (int i = 0; i < 4; ++i) {
            // A positive angle turns anticlockwise on screen: at 90 degrees the top-left corner
            // lands at the bottom left.
            x[i] = float(cx + ca * offx[i] + sa * offy[i]);
            y[i] = float(cy - sa * offx[i] + ca * offy[i]);
        }
    }
    static const float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
    // Two triangles that share the diagonal from top-left to bottom-right; the six entries match
    // the six vertices asked of Batch_Alloc.
    static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const int c = kOrder[i];
        v[i] = VertexXYZCUV{x[c], y[c], z, colour, kU[c], kV[c]};
    }
    return true;
}

}  // namespace

// ---- Life cycle ----

void Particle_Clear() {
    // Once the tables are empty, the indices kept by the effects would point at nothing or at
    // someone else's types, so Effect_Reset has to go with them.
    ParticleSystem_FreeAll();
    ParticleType_FreeAll();
    Effect_Reset();
}

namespace {
void FreeShapeTextures() {
    for (Texture*& t : g_shapeTextures) {
        if (t) Texture_Free(t);
        t = nullptr;
    }
}
}  // namespace

void Particle_CreateTextures() {
    // Makes a second call possible without leaking the textures of the first.
    FreeShapeTextures();
    // The embedded images are counted from 1 and the shapes from 0.
    for (int k = 0; k < PARTICLE_SHAPE_COUNT; ++k) g_shapeTextures[k] = EmbeddedImages_CreateTexture(k + 1);
    // Four header words followed by 64 by 64 white pixels, one word each: 4100 words, or 16400
    // bytes.
    std::vector<uint32_t> raw(4 + 64 * 64, 0xFFFFFFFFu);
    const uint32_t header[4] = {0x20574152u /* "RAW " */, 64, 64, 0};
    std::memcpy(raw.data(), header, sizeof header);
    g_shapeTextures[PARTICLE_SHAPE_COUNT] = Texture_LoadFromMemory(raw.data(), raw.size() * 4, nullptr, 0, 1);
    // A failed texture is reported and left null. DrawParticle then leaves out particles of that
    // shape and goes on with the rest.
    for (int k = 0; k <= PARTICLE_SHAPE_COUNT; ++k)
        if (!g_shapeTextures[k]) DebugConsole->Output("Particle shape texture %d could not be made\n", k);
}

void Particle_Shutdown() {
    Particle_Clear();
    FreeShapeTextures();
}

// ---- Types ----

CParticleType* ParticleType_Get(int32_t type) {
    // Negative, too large and freed indices give null alike. The setters rely on this and do
    // nothing for a missing type.
    if (type < 0 || size_t(type) >= g_types.size() || !g_types[size_t(type)]->used) return nullptr;
    return g_types[size_t(type)].get();
}

// Reuses the lowest free slot, so an index can come back with a different type. Live particles
// that still carry the index then follow the new type.
int32_t ParticleType_Create() {
    size_t i = 0;
    while (i < g_types.size() && g_types[i]->used) ++i;
    if (i == g_types.size()) g_types.push_back(std::make_unique<CParticleType>());
    *g_types[i] = CParticleType{};
    g_types[i]->used = true;
    return int32_t(i);
}

void ParticleType_Destroy(int32_t type) {
    // The default record has used false, so this single assignment frees the slot. Particles alive
    // with this type keep running on kDefaultType.
    if (CParticleType* t = ParticleType_Get(type)) *t = CParticleType{};
}

bool ParticleType_Exists(int32_t type) { return ParticleType_Get(type) != nullptr; }

void ParticleType_Clear(int32_t type) {
    if (CParticleType* t = ParticleType_Get(type)) {
        *t = CParticleType{};
        // The assignment also dropped the used flag; without this line the type would be gone and
        // not merely reset.
        t->used = true;
    }
}

#define WITH_TYPE                          \
    CParticleType* t = ParticleType_Get(type); \
    if (!t) return;

void ParticleType_Shape(int32_t type, int32_t shape) {
    WITH_TYPE
    t->shape = shape;
    // A sprite takes precedence in DrawParticle, so it must be removed for the shape to show.
    t->sprite = -1;
}
void ParticleType_Sprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool random) {
    WITH_TYPE
    t->sprite = sprite;
    t->animate = animate;
    t->stretch = stretch;
    t->randomFrame = random;
}
void ParticleType_Size(int32_t type, float min, float max, float increase, float wiggle) {
    WITH_TYPE
    t->sizeMin = min, t->sizeMax = max, t->sizeIncrease = increase, t->sizeWiggle = wiggle;
}
void ParticleType_Scale(int32_t type, float xscale, float yscale) {
    WITH_TYPE
    t->xScale = xscale, t->yScale = yscale;
}
void ParticleType_Life(int32_t type, int32_t min, int32_t max) {
    WITH_TYPE
    t->lifeMin = min, t->lifeMax = max;
}
void ParticleType_Step(int32_t type, int32_t number, int32_t stepType) {
    WITH_TYPE
    t->stepNumber = number, t->stepType = stepType;
}
void ParticleType_Death(int32_t type, int32_t number, int32_t deathType) {
    WITH_TYPE
    t->deathNumber = number, t->deathType = deathType;
}
void ParticleType_Speed(int32_t type, float min, float max, float increase, float wiggle) {
    WITH_TYPE
    t->speedMin = min, t->speedMax = max, t->speedIncrease = increase, t->speedWiggle = wiggle;
}
void ParticleType_Direction(int32_t type, float min, float max, float increase, float wiggle) {
    WITH_TYPE
    t->dirMin = min, t->dirMax = max, t->dirIncrease = increase, t->dirWiggle = wiggle;
}
void ParticleType_Orientation(int32_t type, float min, float max, float increase, float wiggle, bool relative) {
    WITH_TYPE
    t->angMin = min, t->angMax = max, t->angIncrease = increase, t->angWiggle = wiggle, t->angRelative = relative;
}
void ParticleType_Gravity(int32_t type, float amount, float direction) {
    WITH_TYPE
    t->gravity = amount, t->gravityDir = direction;
}
void ParticleType_Colour1(int32_t type, int32_t c1) {
    WITH_TYPE
    t->colourMode = 0, t->colour[0] = c1;
}
void ParticleType_Colour2(int32_t type, int32_t c1, int32_t c2) {
    WITH_TYPE
    t->colourMode = 1, t->colour[0] = c1, t->colour[1] = c2;
}
void ParticleType_Colour3(int32_t type, int32_t c1, int32_t c2, int32_t c3) {
    WITH_TYPE
    t->colourMode = 2, t->colour[0] = c1, t->colour[1] = c2, t->colour[2] = c3;
}
void ParticleType_ColourMix(int32_t type, int32_t c1, int32_t c2) {
    WITH_TYPE
    t->colourMode = 5, t->colour[0] = c1, t->colour[1] = c2;
}
void ParticleType_ColourRGB(int32_t type, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                            int32_t bmax) {
    WITH_TYPE
    t->colourMode = 3;
    // These modes use the six colour fields as three min and max pairs, in the order in which
    // Particle_UpdateColour reads them. Going back to a plain colour mode needs its colours set
    // again, which its setter does.
    const int32_t c[6] = {rmin, rmax, gmin, gmax, bmin, bmax};
    std::memcpy(t->colour, c, sizeof c);
}
void ParticleType_ColourHSV(int32_t type, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                            int32_t vmax) {
    WITH_TYPE
    t->colourMode = 4;
    const int32_t c[6] = {hmin, hmax, smin, smax, vmin, vmax};
    std::memcpy(t->colour, c, sizeof c);
}
void ParticleType_Alpha1(int32_t type, float alpha) {
    WITH_TYPE
    t->alpha1 = t->alpha2 = t->alpha3 = alpha;
}
void ParticleType_Alpha2(int32_t type, float start, float end) {
    // The middle alpha is the mean, which makes the three-point fade a straight line: 0.6 to 0
    // passes through 0.3 at half the life.
    WITH_TYPE
    t->alpha1 = start, t->alpha3 = end, t->alpha2 = (start + end) * 0.5f;
}
void ParticleType_Alpha3(int32_t type, float a1, float a2, float a3) {
    WITH_TYPE
    t->alpha1 = a1, t->alpha2 = a2, t->alpha3 = a3;
}
void ParticleType_Blend(int32_t type, bool additive) {
    WITH_TYPE
    t->additive = additive;
}
#undef WITH_TYPE

void ParticleType_FreeAll() { g_types.clear(); }

// ---- Random values, initialisation, colour ----

float Particle_RandomInRange(float min, float max, int32_t distribution) {
    // An empty or reversed range gives min without drawing a random number. Fixed values therefore
    // do not advance the random sequence.
    const double range = double(max) - double(min);
    if (!(range > 0)) return min;
    if (distribution != PS_DISTR_GAUSSIAN && distribution != PS_DISTR_INVGAUSSIAN)
        return float(min + Random_Real(1) * range);
    double t;
    // Draws t evenly between -3 and 3 and keeps it with a chance that falls off as a bell curve
    // around 0; rejected values are drawn again. The number of random draws therefore varies from
    // call to call.
    do {
        t = (Random_Real(1) - 0.5) * 6;
    } while (!(Random_Real(1) < std::exp(-t * t / 2)));
    // t of -3 maps to min, 0 to the middle and 3 to max, so values crowd in the middle.
    if (distribution == PS_DISTR_GAUSSIAN) return float(min + (t + 3) / 6 * range);
    // Moves the lower half of the bell to the upper end: t = 1 gives 1/6 of the range and t = -1
    // becomes 5 and gives 5/6. Values crowd at both ends and are rare in the middle.
    if (t < 0) t += 6;
    return float(min + t / 6 * range);
}

void Particle_UpdateColour(CParticle* p) {
    const CParticleType& t = TypeOf(p->type);
    const uint32_t c1 = uint32_t(t.colour[0]), c2 = uint32_t(t.colour[1]), c3 = uint32_t(t.colour[2]);
    // After birth just the two and three colour modes change the colour. The early return protects
    // the random colours, which would flicker if drawn again each step, and a colour given through
    // Particle_CreateColour.
    if (p->age > 0 && p->life > 0) {
        if (t.colourMode == 1) {
            double f = double(p->age) / p->life;
            if (f > 1) f = 1;
            p->colour = int32_t(Colour_Merge(c1, c2, f));
        } else if (t.colourMode == 2) {
            // Runs from 0 to 2 with the second colour at 1: age 75 of 100 gives 1.5, a blend of
            // the second and third colours with weight 0.5.
            const double f = 2.0 * p->age / p->life;
            if (f > 2) p->colour = int32_t(c3);
            else if (f >= 1) p->colour = int32_t(Colour_Merge(c2, c3, f - 1));
            else p->colour = int32_t(Colour_Merge(c1, c2, f));
        }
        return;
    }
    // The birth colour. Modes 1 and 2 fall to the default and start with their first colour; mode
    // 5 picks one random mix of its two.
    switch (t.colourMode) {
        case 3: {
            const int r = int(Particle_RandomInRange(float(t.colour[0]), float(t.colour[1]), 0));
            const int g = int(Particle_RandomInRange(float(t.colour[2]), float(t.colour[3]), 0));
            const int b = int(Particle_RandomInRange(float(t.colour[4]), float(t.colour[5]), 0));
            RGBTriple rgb;
            RGBTriple_Set(&rgb, r, g, b);
            p->colour = int32_t(RGBTriple_ToColour(&rgb));
            break;
        }
        case 4: {
            const int h = int(Particle_RandomInRange(float(t.colour[0]), float(t.colour[1]), 0));
            const int s = int(Particle_RandomInRange(float(t.colour[2]), float(t.colour[3]), 0));
            const int v = int(Particle_RandomInRange(float(t.colour[4]), float(t.colour[5]), 0));
            HSVTriple hsv;
            HSVTriple_Set(&hsv, h, s, v);
            p->colour = int32_t(HSVTriple_ToColour(&hsv));
            break;
        }
        case 5: p->colour = int32_t(Colour_Merge(c1, c2, Random_Real(1))); break;
        default: p->colour = int32_t(c1); break;
    }
}

// Gives a particle its birth values, with the random ones drawn from the type's ranges. The order
// of the draws decides which random number goes where, so moving a line changes what a seeded game
// shows. A missing type leaves the record as it was.
void Particle_Init(float x, float y, int32_t type, CParticle* p) {
    const CParticleType* t = ParticleType_Get(type);
    if (!t) return;
    p->alive = true;
    p->type = type;
    p->x = p->xPrevious = x;
    p->y = p->yPrevious = y;
    p->speed = Particle_RandomInRange(t->speedMin, t->speedMax, 0);
    p->direction = Particle_RandomInRange(t->dirMin, t->dirMax, 0);
    p->orientation = Particle_RandomInRange(t->angMin, t->angMax, 0);
    p->life = int32_t(Particle_RandomInRange(float(t->lifeMin), float(t->lifeMax), 0));
    p->age = 0;
    // Needs type, life and age to be set already: age 0 is what selects the birth colour.
    Particle_UpdateColour(p);
    p->alpha = t->alpha1;
    p->size = Particle_RandomInRange(t->sizeMin, t->sizeMax, 0);
    // An offset added to the frame number for the whole life, so particles with a random frame
    // start at different pictures.
    p->frameBase = t->randomFrame ? Random_Int(10000) : 0;
    p->wigglePhase = Random_Int(100000);
}

// ---- Systems ----

CParticleSystem* ParticleSystem_Get(int32_t system) {
    // The pointer stays good while other systems are created, as the table holds pointers;
    // ParticleSystem_FreeAll ends it.
    if (system < 0 || size_t(system) >= g_systems.size() || !g_systems[size_t(system)]->used) return nullptr;
    return g_systems[size_t(system)].get();
}

int32_t ParticleSystem_Create() {
    size_t i = 0;
    while (i < g_systems.size() && g_systems[i]->used) ++i;
    if (i == g_systems.size()) g_systems.push_back(std::make_unique<CParticleSystem>());
    // Covers both a fresh record and a reused one, so a new system starts with the same settings
    // either way.
    ClearSystemRecord(g_systems[i].get());
    g_systems[i]->used = true;
    return int32_t(i);
}

void ParticleSystem_Destroy(int32_t system) {
    if (CParticleSystem* s = ParticleSystem_Get(system)) {
        ClearSystemRecord(s);
        s->used = false;
    }
}

bool ParticleSystem_Exists(int32_t system) { return ParticleSystem_Get(system) != nullptr; }

void ParticleSystem_Clear(int32_t system) {
    // Resets depth, position, draw order and the automatic flags as well as the contents. To drop
    // just the particles, ParticleSystem_ClearParticles is the one to call.
    if (CParticleSystem* s = ParticleSystem_Get(system)) ClearSystemRecord(s);
}

void ParticleSystem_DrawOrder(int32_t system, bool oldToNew) {
    if (CParticleSystem* s = ParticleSystem_Get(system)) s->oldToNew = oldToNew;
}
void ParticleSystem_Depth(int32_t system, float depth) {
    if (CParticleSystem* s = ParticleSystem_Get(system)) s->depth = depth;
}
void ParticleSystem_Position(int32_t system, float x, float y) {
    if (CParticleSystem* s = ParticleSystem_Get(system)) s->x = x, s->y = y;
}
void ParticleSystem_AutomaticUpdate(int32_t system, bool on) {
    if (CParticleSystem* s = ParticleSystem_Get(system)) s->automaticUpdate = on;
}
void ParticleSystem_AutomaticDraw(int32_t system, bool on) {
    if (CParticleSystem* s = ParticleSystem_Get(system)) s->automaticDraw = on;
}

void ParticleSystem_ClearParticles(int32_t system) {
    // Keeps the memory for the next particles, as well as the emitters and settings.
    if (CParticleSystem* s = ParticleSystem_Get(system)) s->particles.clear();
}

int32_t ParticleSystem_ParticleCount(int32_t system) {
    CParticleSystem* s = ParticleSystem_Get(system);
    return s ? int32_t(s->particles.size()) : 0;
}

void ParticleSystem_FreeAll() {
    g_systems.clear();
    // Lets the notice about the cap appear once more after the systems are emptied.
    g_capTold = false;
}

namespace {

// The most particles one system holds: a count of billions would end the
// process for want of memory. The first cut says so on the console.
constexpr size_t kMaxParticles = size_t(1) << 20;

// How many of n new particles the system still has room for.
int32_t ParticleRoom(const CParticleSystem* s, int32_t n, const char* routine) {
    // With 1048570 particles present the room is 6, so a request for 10 returns 6 and the notice
    // counts 4 not made. Zero and negative requests pass through unchanged, and the loops of the
    // callers then do nothing.
    const size_t room = s->particles.size() < kMaxParticles ? kMaxParticles - s->particles.size() : 0;
    if (n <= 0 || size_t(n) <= room) return n;
    if (!g_capTold) {
        Console_Notice("%s :: a particle system holds at most %zu particles; %zu of %d not made\n", routine,
                             kMaxParticles, size_t(n) - room, int(n));
        g_capTold = true;
    }
    return int32_t(room);
}

// Appends n particles; the colour, when given, replaces each new one's birth colour.
void CreateParticles(int32_t system, float x, float y, int32_t type, int32_t n, const int32_t* colour) {
    CParticleSystem* s = ParticleSystem_Get(system);
    // System and type are checked before the array is touched, as Particle_Init would leave the
    // new particle without values for a missing type.
    if (!s) {
        DebugConsole->Output("part_particles_create :: particle system does not exist!\n");
        return;
    }
    if (!ParticleType_Exists(type)) {
        DebugConsole->Output("part_particles_create :: particle type does not exist!\n");
        return;
    }
    n = ParticleRoom(s, n, "part_particles_create");
    for (int32_t i = 0; i < n; ++i) {
        // Grows in blocks of at least 100 slots, never one particle at a time.
        if (s->particles.size() == s->particles.capacity())
            s->particles.reserve(s->particles.capacity() + std::max<size_t>(100, s->particles.capacity() / 2));
        CParticle& p = s->particles.emplace_back();
        Particle_Init(x, y, type, &p);
        // Must follow Particle_Init, which sets the type's own colour. For types with two or three
        // colours it lasts until the next UpdateLook.
        if (colour) p.colour = *colour;
    }
}

}  // namespace

void Particle_Create(int32_t system, float x, float y, int32_t type, int32_t n) {
    CreateParticles(system, x, y, type, n, nullptr);
}

void Particle_CreateColour(int32_t system, float x, float y, int32_t type, int32_t colour, int32_t n) {
    CreateParticles(system, x, y, type, n, &colour);
}

// Runs one step. Movement comes before the region passes, which test the new position, and
// deflectors come before destroyers, so a particle bounced out of a destroyer's region in time
// survives. The emitters come last: their particles are first shown at their birthplace with age
// 0, while those emitted in UpdateLife are aged and moved at once.
void ParticleSystem_Update(int32_t system) {
    CParticleSystem* s = ParticleSystem_Get(system);
    if (!s) return;
    UpdateLife(system, s);
    UpdateMotion(s);
    if (!s->deflectors.empty()) ApplyDeflectors(s);
    if (!s->changers.empty()) ApplyChangers(s);
    if (!s->destroyers.empty()) ApplyDestroyers(s);
    UpdateLook(s);
    // A burst may append emitters' particles only; the emitter array itself stays put.
    for (size_t i = 0; i < s->emitters.size(); ++i) {
        const CParticleEmitter& e = s->emitters[i];
        // A negative number passes this test on purpose: ParticleEmitter_Burst takes it as a
        // chance.
        if (e.used && e.number != 0) ParticleEmitter_Burst(system, int32_t(i), e.streamType, e.number);
    }
}

void ParticleSystem_UpdateAll() {
    CProfileScope scope(PROFILE_PARTICLES);
    for (size_t i = 0; i < g_systems.size(); ++i)
        if (g_systems[i]->used && g_systems[i]->automaticUpdate) ParticleSystem_Update(int32_t(i));
}

void ParticleSystem_Draw(int32_t system) {
    CParticleSystem* s = ParticleSystem_Get(system);
    if (!s) return;
    const bool interpolation = GR_Texture_Get_Interpolation();
    bool additive = false;
    const size_t n = s->particles.size();
    for (size_t k = 0; k < n; ++k) {
        // Particles lie oldest first, so counting from the back puts the oldest on top.
        const CParticle& p = s->particles[s->oldToNew ? k : n - 1 - k];
        if (!DrawParticle(p, s->x, s->y, &additive)) break;
    }
    // The last particle may have left additive blending on; whatever is drawn next expects the
    // normal mode.
    GR_Set_Blend_Mode(0);
    GR_Texture_Set_Interpolation(interpolation);
}

// Start of a walk over the systems from the greatest depth to the least. The result -1e9 means
// that no system draws itself.
float ParticleSystem_MaxDrawDepth() {
    float best = -1e9f;
    bool any = false;
    for (const auto& s : g_systems)
        if (s->used && s->automaticDraw && (!any || s->depth > best)) best = s->depth, any = true;
    return any ? best : -1e9f;
}

// The next step of that walk: the greatest depth strictly below the given one. With systems at 10,
// 5 and 5, a call with 10 gives 5, and a call with 5 gives -1e9.
float ParticleSystem_NextDrawDepth(float depth) {
    float best = -1e9f;
    bool any = false;
    for (const auto& s : g_systems)
        if (s->used && s->automaticDraw && s->depth < depth && (!any || s->depth > best)) best = s->depth, any = true;
    return any ? best : -1e9f;
}

// Systems that share a depth are drawn in order of their index. Those with automatic drawing off
// are left out here and can still be drawn through ParticleSystem_Draw.
void ParticleSystem_DrawAtDepth(float depth) {
    for (size_t i = 0; i < g_systems.size(); ++i) {
        const CParticleSystem& s = *g_systems[i];
        if (s.used && s.automaticDraw && std::fabs(double(s.depth) - depth) < 0.01) ParticleSystem_Draw(int32_t(i));
    }
}

// ---- Emitters ----

int32_t ParticleEmitter_Create(int32_t system) {
    CParticleSystem* s = ParticleSystem_Get(system);
    return s ? TakeSlot(s->emitters) : -1;
}
void ParticleEmitter_Destroy(int32_t system, int32_t index) {
    // The default record is marked unused, so the slot becomes free without moving the emitters
    // behind it.
    if (auto* r = Slot(&CParticleSystem::emitters, system, index)) *r = CParticleEmitter{};
}
void ParticleEmitter_DestroyAll(int32_t system) {
    // Empties the array itself, so the next emitter created gets index 0 again.
    if (CParticleSystem* s = ParticleSystem_Get(system)) s->emitters.clear();
}
bool ParticleEmitter_Exists(int32_t system, int32_t index) {
    return Slot(&CParticleSystem::emitters, system, index) != nullptr;
}
void ParticleEmitter_Clear(int32_t system, int32_t index) {
    // Back to an empty region and no stream, but the index still belongs to the caller.
    if (auto* r = Slot(&CParticleSystem::emitters, system, index)) *r = CParticleEmitter{}, r->used = true;
}
void ParticleEmitter_Region(int32_t system, int32_t index, float xmin, float xmax, float ymin, float ymax,
                            int32_t shape, int32_t distribution) {
    if (auto* r = Slot(&CParticleSystem::emitters, system, index)) {
        r->xMin = xmin, r->xMax = xmax, r->yMin = ymin, r->yMax = ymax;
        r->shape = shape, r->distribution = distribution;
    }
}
void ParticleEmitter_Stream(int32_t system, int32_t index, int32_t type, int32_t n) {
    // The number is worked off on each update: 0 stops the stream, and -5 means one particle in
    // about every fifth step.
    if (auto* r = Slot(&CParticleSystem::emitters, system, index)) r->streamType = type, r->number = n;
}

// Creates n particles at random places in the emitter's region, or for a negative n one particle
// with a chance of 1 in -n. The emitter's stored stream is neither used nor changed.
void ParticleEmitter_Burst(int32_t system, int32_t index, int32_t type, int32_t n) {
    CParticleEmitter* e = Slot(&CParticleSystem::emitters, system, index);
    if (!e) return;
    if (n < 0) {
        if (Random_Int(-n) != 0) return;
        n = 1;
    }
    if (n == 0) return;
    // A missing type still has its places drawn, each reported by Particle_Create,
    // so the game's random sequence runs on as it would.
    const CParticleEmitter em = *e;  // the particle array may move; the emitter stays as it was
    // Cannot be null here, as Slot has already found the emitter through the same system.
    CParticleSystem* s = ParticleSystem_Get(system);
    if (ParticleType_Exists(type)) {
        n = ParticleRoom(s, n, "part_emitter_burst");
        // Makes room once for the whole burst, so the array does not have to grow again and again
        // in the loop.
        if (s->particles.size() + size_t(n) >= s->particles.capacity())
            s->particles.reserve(s->particles.size() + size_t(n));
    } else {
        n = int32_t(std::min<size_t>(size_t(n), kMaxParticles));  // nothing is made; the reports stay bounded
    }
    for (int32_t i = 0; i < n; ++i) {
        float u, v;
        // Draws places in the unit square until one lies inside the shape; for rectangles and
        // lines the first draw is taken.
        for (;;) {
            u = Particle_RandomInRange(0, 1, em.distribution);
            v = Particle_RandomInRange(0, 1, em.distribution);
            if (em.distribution == PS_DISTR_INVGAUSSIAN && em.shape != PS_SHAPE_LINE) {
                // Particles gather along the edges rather than in the corners.
                if (Random_Real(1) < 0.5) u = float(Random_Real(1));
                else v = float(Random_Real(1));
            }
            if (em.shape == PS_SHAPE_ELLIPSE) {
                // A circle of radius 0.5 around the middle of the unit square, 0.25 being the
                // radius squared. Scaling it to the region below makes the ellipse.
                if ((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) <= 0.25f) break;
            } else if (em.shape == PS_SHAPE_DIAMOND) {
                if (std::fabs(u - 0.5f) + std::fabs(v - 0.5f) <= 0.5f) break;
            } else {
                break;
            }
        }
        // Equal fractions place the particle on the diagonal from xMin, yMin to xMax, yMax.
        if (em.shape == PS_SHAPE_LINE) v = u;
        // Scales the fraction to the region: u = 0.25 between 100 and 300 gives 150. A region with
        // min above max works here, unlike in the region passes.
        Particle_Create(system, em.xMin + (em.xMax - em.xMin) * u, em.yMin + (em.yMax - em.yMin) * v, type, 1);
    }
}

// ---- Attractors ----

int32_t ParticleAttractor_Create(int32_t system) {
    CParticleSystem* s = ParticleSystem_Get(system);
    return s ? TakeSlot(s->attractors) : -1;
}
void ParticleAttractor_Destroy(int32_t system, int32_t index) {
    if (auto* r = Slot(&CParticleSystem::attractors, system, index)) *r = CParticleAttractor{}, r->used = false;
}
void ParticleAttractor_DestroyAll(int32_t system) {
    if (CParticleSystem* s = ParticleSystem_Get(system)) s->attractors.clear();
}
bool ParticleAttractor_Exists(int32_t system, int32_t index) {
    return Slot(&CParticleSystem::attractors, system, index) != nullptr;
}
void ParticleAttractor_Clear(int32_t system, int32_t index) {
    if (auto* r = Slot(&CParticleSystem::attractors, system, index)) *r = CParticleAttractor{}, r->used = true;
}
// Relative to the same coordinates as the particles; the system's own position is added later,
// when drawing, and plays no part in the pull.
void ParticleAttractor_Position(int32_t system, int32_t index, float x, float y) {
    if (auto* r = Slot(&CParticleSystem::attractors, system, index)) r->x = x, r->y = y;
}
// A negative force pushes particles away, since it turns the pull around.
void ParticleAttractor_Force(int32_t system, int32_t index, float force, float distance, int32_t kind, bool additive) {
    if (auto* r = Slot(&CParticleSystem::attractors, system, index))
        r->force = force, r->distance = distance, r->kind = kind, r->additive = additive;
}

// ---- Destroyers ----

int32_t ParticleDestroyer_Create(int32_t system) {
    CParticleSystem* s = ParticleSystem_Get(system);
    return s ? TakeSlot(s->destroyers) : -1;
}
void ParticleDestroyer_Destroy(int32_t system, int32_t index) {
    if (auto* r = Slot(&CParticleSystem::destroyers, system, index)) *r = CParticleDestroyer{};
}
void ParticleDestroyer_DestroyAll(int32_t system) {
    if (CParticleSystem* s = ParticleSystem_Get(system)) s->destroyers.clear();
}
bool ParticleDestroyer_Exists(int32_t system, int32_t index) {
    return Slot(&CParticleSystem::destroyers, system, index) != nullptr;
}
void ParticleDestroyer_Clear(int32_t system, int32_t index) {
    if (auto* r = Slot(&CParticleSystem::destroyers, system, index)) *r = CParticleDestroyer{}, r->used = true;
}
// Has no effect until min is below max on both axes. The rectangle's edges count as inside, and a
// line shape destroys nothing.
void ParticleDestroyer_Region(int32_t system, int32_t index, float xmin, float xmax, float ymin, float ymax,
                              int32_t shape) {
    if (auto* r = Slot(&CParticleSystem::destroyers, system, index))
        r->xMin = xmin, r->xMax = xmax, r->yMin = ymin, r->yMax = ymax, r->shape = shape;
}

// ---- Deflectors ----

int32_t ParticleDeflector_Create(int32_t system) {
    CParticleSystem* s = ParticleSystem_Get(system);
    return s ? TakeSlot(s->deflectors) : -1;
}
void ParticleDeflector_Destroy(int32_t system, int32_t index) {
    if (auto* r = Slot(&CParticleSystem::deflectors, system, index)) *r = CParticleDeflector{};
}
void ParticleDeflector_DestroyAll(int32_t system) {
    if (CParticleSystem* s = ParticleSystem_Get(system)) s->deflectors.clear();
}
bool ParticleDeflector_Exists(int32_t system, int32_t index) {
    return Slot(&CParticleSystem::deflectors, system, index) != nullptr;
}
void ParticleDeflector_Clear(int32_t system, int32_t index) {
    if (auto* r = Slot(&CParticleSystem::deflectors, system, index)) *r = CParticleDeflector{}, r->used = true;
}
// The region is always a plain rectangle, as ApplyDeflectors tests no shape.
void ParticleDeflector_Region(int32_t system, int32_t index, float xmin, float xmax, float ymin, float ymax) {
    if (auto* r = Slot(&CParticleSystem::deflectors, system, index))
        r->xMin = xmin, r->xMax = xmax, r->yMin = ymin, r->yMax = ymax;
}
// PS_DEFLECT_HORIZONTAL reverses sideways movement; any other value is treated as vertical.
void ParticleDeflector_Kind(int32_t system, int32_t index, int32_t kind) {
    if (auto* r = Slot(&CParticleSystem::deflectors, system, index)) r->kind = kind;
}
// Taken off the speed in each step that a particle is found inside, and the speed stops at 0. A
// negative value speeds particles up.
void ParticleDeflector_Friction(int32_t system, int32_t index, float friction) {
    if (auto* r = Slot(&CParticleSystem::deflectors, system, index)) r->friction = friction;
}

// ---- Changers ----

int32_t ParticleChanger_Create(int32_t system) {
    CParticleSystem* s = ParticleSystem_Get(system);
    return s ? TakeSlot(s->changers) : -1;
}
void ParticleChanger_Destroy(int32_t system, int32_t index) {
    if (auto* r = Slot(&CParticleSystem::changers, system, index)) *r = CParticleChanger{};
}
void ParticleChanger_DestroyAll(int32_t system) {
    if (CParticleSystem* s = ParticleSystem_Get(system)) s->changers.clear();
}
bool ParticleChanger_Exists(int32_t system, int32_t index) {
    return Slot(&CParticleSystem::changers, system, index) != nullptr;
}
void ParticleChanger_Clear(int32_t system, int32_t index) {
    if (auto* r = Slot(&CParticleSystem::changers, system, index)) *r = CParticleChanger{}, r->used = true;
}
// A shape other than ellipse or diamond, a line included, covers the whole rectangle here.
void ParticleChanger_Region(int32_t system, int32_t index, float xmin, float xmax, float ymin, float ymax,
                            int32_t shape) {
    if (auto* r = Slot(&CParticleSystem::changers, system, index))
        r->xMin = xmin, r->xMax = xmax, r->yMin = ymin, r->yMax = ymax, r->shape = shape;
}
// type2 is looked up on each step, so the changer rests while that type does not exist and works
// again once the index is back in use.
void ParticleChanger_Types(int32_t system, int32_t index, int32_t type1, int32_t type2) {
    if (auto* r = Slot(&CParticleSystem::changers, system, index)) r->type1 = type1, r->type2 = type2;
}
// Values other than PS_CHANGE_ALL and PS_CHANGE_SHAPE act as the motion kind.
void ParticleChanger_Kind(int32_t system, int32_t index, int32_t kind) {
    if (auto* r = Slot(&CParticleSystem::changers, system, index)) r->kind = kind;
}
