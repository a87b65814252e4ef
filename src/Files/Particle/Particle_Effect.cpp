// The ready-made effects: each call sets its type's properties for the
// current speed factor and creates its particles; the two effect systems'
// automatic update and draw do the rest.
#include "Files/Particle/Particle_Effect.h"

#include "Files/Base/Common.h"
#include "Files/Code/Code_Operator.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"

namespace {

// Turns one call into a ready-made effect by setting up a particle type and creating coloured
// particles in one of two shared systems. Effect_Create first makes sure the systems and types
// exist, then picks the type for the kind and size, rewrites its properties and creates the
// particles. Lives are divided by the speed factor and speeds multiplied by it, so that an effect
// covers a similar distance in a faster room. The stored indices point into the particle engine's
// tables, so Effect_Reset must run whenever those tables are emptied.
int32_t g_below = -1, g_above = -1;
bool g_typesCreated = false;

// Type indices in creation order.
struct EffectTypes {
    int32_t explosionBurst[3], explosionCore[3];
    int32_t ring[3], ellipse[3], firework[3], smoke[3], smokeUp[3], star[3], spark[3], flare[3], cloud[3];
    int32_t rain, snow;
} g_t;

constexpr int32_t PT_LINE = 3, PT_STAR = 4, PT_RING = 6, PT_FLARE = 8, PT_SPARK = 9, PT_EXPLOSION = 10,
                  PT_SNOW = 13;

struct Sizes {
    double small, medium, large;
    // A size other than 0 or 2 counts as medium.
    double At(int s) const { return s == 0 ? small : (s == 2 ? large : medium); }
};

// Min and max are equal, so the particles start at one fixed size and no random value is drawn for
// it.
void Size1(int32_t t, double size, double increase) { ParticleType_Size(t, float(size), float(size), float(increase), 0); }
void Orient360(int32_t t) { ParticleType_Orientation(t, 0, 360, 0, 0, false); }

}  // namespace

double Effect_SpeedFactor() {
    const int R = Run_RoomSpeed();
    const int F = g_Run_FPS;
    if (R > 30 && F > 30) {
        // The room speed counts while the frame rate nearly keeps up, else the real rate does: 60
        // over 60 gives 30/60 = 0.5, but room speed 60 at 40 frames is a ratio of 1.5 and gives
        // 30/40 = 0.75.
        const double S = double(R) / F < 1.2 ? R : F;
        return 30.0 / S;
    }
    return 1.0;
}

void Effect_CreateTypes() {
    g_typesCreated = true;
    // The order of creation fixes the indices. In an empty table the bursts get 0, 2, 4 and the
    // cores 1, 3, 5, the groups below follow from 6 to 32, then rain is 33 and snow 34.
    for (int s = 0; s < 3; ++s) {
        g_t.explosionBurst[s] = ParticleType_Create();
        g_t.explosionCore[s] = ParticleType_Create();
    }
    for (int32_t* group : {g_t.ring, g_t.ellipse, g_t.firework, g_t.smoke, g_t.smokeUp, g_t.star, g_t.spark,
                           g_t.flare, g_t.cloud})
        for (int s = 0; s < 3; ++s) group[s] = ParticleType_Create();
    g_t.rain = ParticleType_Create();
    g_t.snow = ParticleType_Create();
}

void Effect_EnsureSystems() {
    // Tested anew on each call, since a system may have been destroyed in the meantime; the types
    // are made once until Effect_Reset.
    if (!ParticleSystem_Exists(g_below)) {
        g_below = ParticleSystem_Create();
        ParticleSystem_Depth(g_below, 100000);
    }
    if (!ParticleSystem_Exists(g_above)) {
        g_above = ParticleSystem_Create();
        ParticleSystem_Depth(g_above, -100000);
    }
    if (!g_typesCreated) Effect_CreateTypes();
}

int32_t Effect_BelowSystem() { return g_below; }
int32_t Effect_AboveSystem() { return g_above; }

void Effect_Reset() {
    g_below = g_above = -1;
    g_typesCreated = false;
}

void Effect_Clear() {
    // Before the systems are made the index is -1, which the particle engine ignores.
    ParticleSystem_ClearParticles(g_below);
    ParticleSystem_ClearParticles(g_above);
}

// The type's properties are rewritten on each call, and live particles read their per-step changes
// from the type, so an effect still in the air follows the newest settings too.
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour) {
    Effect_EnsureSystems();
    const int32_t ps = below ? g_below : g_above;
    const int s = size == 0 ? 0 : (size == 2 ? 2 : 1);
    const double f = Effect_SpeedFactor();
    // Converts a life at 30 steps a second to the current speed: 10 steps at factor 0.5 become 20.
    auto L = [f](double n) { return Code_RoundToInt32(n / f); };
    int32_t t;
    switch (kind) {
        case EF_EXPLOSION: {
            t = g_t.explosionBurst[s];
            ParticleType_Shape(t, PT_EXPLOSION);
            Orient360(t);
            Size1(t, Sizes{0.1, 0.3, 0.4}.At(s), Sizes{0.05, 0.1, 0.2}.At(s) * f);
            const double speed = Sizes{2, 4, 7}.At(s), accel = Sizes{-0.1, -0.18, -0.2}.At(s);
            ParticleType_Speed(t, float(speed * f), float(speed * f), float(accel * f), 0);
            ParticleType_Life(t, L(Sizes{10, 12, 15}.At(s)), L(Sizes{15, 17, 20}.At(s)));
            ParticleType_Direction(t, 0, 360, 0, 0);
            ParticleType_Alpha2(t, 0.6f, 0);
            // The effect types stay in the single colour mode, which leaves a particle's colour
            // alone after birth, so the colour given here lasts for its whole life.
            Particle_CreateColour(ps, x, y, t, colour, 20);
            t = g_t.explosionCore[s];
            ParticleType_Shape(t, PT_EXPLOSION);
            Orient360(t);
            Size1(t, Sizes{0.1, 0.3, 0.4}.At(s), Sizes{0.1, 0.2, 0.4}.At(s) * f);
            const int32_t life = L(Sizes{15, 17, 20}.At(s));
            ParticleType_Life(t, life, life);
            ParticleType_Alpha2(t, 0.8f, 0);
            // One black particle without speed stays at the centre while the 20 coloured ones fly
            // outwards.
            Particle_CreateColour(ps, x, y, t, 0, 1);
            break;
        }
        case EF_RING:
        case EF_ELLIPSE: {
            const bool ring = kind == EF_RING;
            t = ring ? g_t.ring[s] : g_t.ellipse[s];
            ParticleType_Shape(t, PT_RING);
            // Starts at nothing and grows: at factor 1 a medium ring gains 0.25 a step, so after
            // 12 steps its size is 3 and its quad 192 pixels wide.
            Size1(t, 0, (ring ? Sizes{0.15, 0.25, 0.4} : Sizes{0.2, 0.35, 0.6}).At(s) * f);
            ParticleType_Alpha2(t, 1, 0);
            ParticleType_Life(t, L(Sizes{10, 13, 18}.At(s)), L(Sizes{12, 15, 20}.At(s)));
            if (!ring) ParticleType_Scale(t, 1, 0.5f);
            Particle_CreateColour(ps, x, y, t, colour, 1);
            break;
        }
        case EF_FIREWORK: {
            t = g_t.firework[1];
            ParticleType_Shape(t, PT_FLARE);
            ParticleType_Size(t, 0.1f, 0.2f, 0, 0);
            ParticleType_Direction(t, 0, 360, 0, 0);
            ParticleType_Alpha2(t, 1, 0.4f);
            ParticleType_Speed(t, float(0.5 * f), float(Sizes{3, 6, 8}.At(s) * f), 0, 0);
            ParticleType_Life(t, L(Sizes{15, 20, 30}.At(s)), L(Sizes{25, 30, 40}.At(s)));
            ParticleType_Gravity(t, float(Sizes{0.1, 0.15, 0.17}.At(s) * f), 270);
            Particle_CreateColour(ps, x, y, t, colour, int32_t(Sizes{75, 150, 250}.At(s)));
            break;
        }
        case EF_SMOKE:
        case EF_SMOKEUP: {
            const bool up = kind == EF_SMOKEUP;
            t = up ? g_t.smokeUp[s] : g_t.smoke[s];
            ParticleType_Shape(t, PT_EXPLOSION);
            ParticleType_Size(t, float(Sizes{0.2, 0.4, 0.4}.At(s)), float(Sizes{0.4, 0.7, 1}.At(s)), float(-0.01 * f), 0);
            ParticleType_Alpha2(t, 0.4f, 0);
            const int32_t life = L(Sizes{25, 30, 50}.At(s));
            ParticleType_Life(t, life, life);
            if (up) {
                ParticleType_Speed(t, float(Sizes{3, 5, 6}.At(s) * f), float(Sizes{4, 6, 7}.At(s) * f), 0, 0);
                // Direction 90 is straight up, as the motion pass subtracts the sine from y.
                ParticleType_Direction(t, 90, 90, 0, 0);
            }
            const int n = int(Sizes{6, 11, 16}.At(s)), w = int(Sizes{10, 30, 60}.At(s));
            for (int i = 0; i < n; ++i) {
                // Scatters the puffs over a square of side w centred on the point.
                const float px = float(x + Random_Int(w) - w / 2);
                const float py = float(y + Random_Int(w) - w / 2);
                Particle_CreateColour(ps, px, py, t, colour, 1);
            }
            break;
        }
        case EF_STAR:
        case EF_SPARK:
        case EF_FLARE: {
            t = kind == EF_STAR ? g_t.star[s] : (kind == EF_SPARK ? g_t.spark[s] : g_t.flare[s]);
            ParticleType_Shape(t, kind == EF_STAR ? PT_STAR : (kind == EF_SPARK ? PT_SPARK : PT_FLARE));
            Orient360(t);
            // The shrinking uses up the size just as life ends: medium loses 0.03 a step for 25
            // steps, which is 0.75.
            Size1(t, Sizes{0.4, 0.75, 1.2}.At(s), Sizes{-0.02, -0.03, -0.04}.At(s) * f);
            const int32_t life = L(Sizes{20, 25, 30}.At(s));
            ParticleType_Life(t, life, life);
            Particle_CreateColour(ps, x, y, t, colour, 1);
            break;
        }
        case EF_CLOUD: {
            t = g_t.cloud[s];
            ParticleType_Shape(t, PT_EXPLOSION);
            ParticleType_Scale(t, 1, 0.5f);
            ParticleType_Alpha3(t, 0, 0.3f, 0);
            ParticleType_Life(t, L(100), L(100));
            Size1(t, Sizes{2, 4, 8}.At(s), 0);
            Particle_CreateColour(ps, x, y, t, colour, 1);
            break;
        }
        case EF_RAIN:
        case EF_SNOW: {
            // Without a room both are 0, which makes the life 0 as well.
            const double W = g_Run_Room ? g_Run_Room->m_width : 0, H = g_Run_Room ? g_Run_Room->m_height : 0;
            const bool rain = kind == EF_RAIN;
            t = rain ? g_t.rain : g_t.snow;
            int n;
            if (rain) {
                ParticleType_Shape(t, PT_LINE);
                ParticleType_Size(t, 0.2f, 0.3f, 0, 0);
                ParticleType_Alpha1(t, 0.4f);
                // Relative with angle 0 turns the line along its own direction of travel.
                ParticleType_Orientation(t, 0, 0, 0, 0, true);
                ParticleType_Speed(t, float(7 * f), float(7 * f), 0, 0);
                ParticleType_Direction(t, 260, 260, 0, 0);
                // Long enough to cross the room: height 480 gives 96 steps at factor 1, and 7
                // pixels a step is 672.
                const int32_t life = Code_RoundToInt32(H * 0.2 / f);
                ParticleType_Life(t, life, life);
                n = int(Sizes{2, 5, 9}.At(s));
            } else {
                ParticleType_Shape(t, PT_SNOW);
                ParticleType_Size(t, 0.1f, 0.25f, 0, 0);
                ParticleType_Alpha1(t, 0.6f);
                Orient360(t);
                ParticleType_Speed(t, float(2.5 * f), float(3 * f), 0, 0);
                ParticleType_Direction(t, 240, 300, 0, 20);
                const int32_t life = Code_RoundToInt32(H * 0.5 / f);
                ParticleType_Life(t, life, life);
                n = int(Sizes{1, 3, 7}.At(s));
            }
            for (int i = 0; i < n; ++i) {
                // x and y of the call play no part here. Rain at direction 260 drifts left as it
                // falls, and the extra fifth of the width fills the right side.
                const float px = float(Random_Real(1) * 1.2 * W - (rain ? 0 : 60));
                const float py = float(Random_Real(20) - 30);
                Particle_CreateColour(ps, px, py, t, colour, 1);
            }
            break;
        }
        default: break;
    }
}
