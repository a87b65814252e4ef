// The twelve ready-made effects, built from ordinary particle types and two
// shared systems: one drawn below everything and one above.
#pragma once

#include <cstdint>

enum : int32_t {
    EF_EXPLOSION = 0,
    EF_RING,
    EF_ELLIPSE,
    EF_FIREWORK,
    EF_SMOKE,
    EF_SMOKEUP,
    EF_STAR,
    EF_SPARK,
    EF_FLARE,
    EF_CLOUD,
    EF_RAIN,
    EF_SNOW,
};

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour);
void Effect_Clear();
void Effect_EnsureSystems();
void Effect_CreateTypes();
// 30 over the room speed (or the frame rate) in rooms faster than 30 steps a second, else 1.
double Effect_SpeedFactor();
// The two systems (-1 until made) and the first effect type (-1 until made), for tests.
int32_t Effect_BelowSystem();
int32_t Effect_AboveSystem();
// Forgets the systems and types, as the particle tables are emptied.
void Effect_Reset();
