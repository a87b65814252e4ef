// The particle engine: the type and system tables with their handle rules,
// the region records of each system, particle creation, the step update,
// drawing, the depth queries of room drawing and the shape textures.
#pragma once

#include <cstdint>

#include "Files/Particle/Particle_Class.h"

// Life cycle.
void Particle_Clear();
void Particle_CreateTextures();
void Particle_Shutdown();

// Types.
int32_t ParticleType_Create();
// The handle is passed by value, so the caller's variable still holds the old number afterwards;
// ParticleType_Exists tells whether a kept number still names a type in use.
void ParticleType_Destroy(int32_t type);
bool ParticleType_Exists(int32_t type);
void ParticleType_Clear(int32_t type);
// The record of a type in use, or null.
CParticleType* ParticleType_Get(int32_t type);
void ParticleType_Shape(int32_t type, int32_t shape);
// Three adjacent bools follow the sprite number, so a swapped pair compiles silently; the order is
// animate, stretch, random.
void ParticleType_Sprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_Size(int32_t type, float min, float max, float increase, float wiggle);
void ParticleType_Scale(int32_t type, float xscale, float yscale);
// Both bounds are whole numbers, unlike the float ranges of size and speed: a bound of 2.5 reaches
// the function as 2.
void ParticleType_Life(int32_t type, int32_t min, int32_t max);
// The count comes before the type here and in ParticleType_Death, while Particle_Create and
// ParticleEmitter_Burst take the type first. Both are int32_t, so the compiler accepts either
// order.
void ParticleType_Step(int32_t type, int32_t number, int32_t stepType);
void ParticleType_Death(int32_t type, int32_t number, int32_t deathType);
void ParticleType_Speed(int32_t type, float min, float max, float increase, float wiggle);
void ParticleType_Direction(int32_t type, float min, float max, float increase, float wiggle);
// Takes the same four floats as ParticleType_Direction, plus the relative flag, which has no
// default and must be given.
void ParticleType_Orientation(int32_t type, float min, float max, float increase, float wiggle, bool relative);
void ParticleType_Gravity(int32_t type, float amount, float direction);
void ParticleType_Colour1(int32_t type, int32_t c1);
void ParticleType_Colour2(int32_t type, int32_t c1, int32_t c2);
void ParticleType_Colour3(int32_t type, int32_t c1, int32_t c2, int32_t c3);
// Has the same parameter list as ParticleType_Colour2, so only the name chosen at the call
// separates the two.
void ParticleType_ColourMix(int32_t type, int32_t c1, int32_t c2);
// Bounds go in pairs by channel, not as a low colour and a high colour: red 10 to 20, green 30 to
// 40 and blue 50 to 60 is passed as 10, 20, 30, 40, 50, 60.
void ParticleType_ColourRGB(int32_t type, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                            int32_t bmax);
void ParticleType_ColourHSV(int32_t type, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                            int32_t vmax);
void ParticleType_Alpha1(int32_t type, float alpha);
void ParticleType_Alpha2(int32_t type, float start, float end);
void ParticleType_Alpha3(int32_t type, float a1, float a2, float a3);
void ParticleType_Blend(int32_t type, bool additive);
void ParticleType_FreeAll();

// Systems and particles.
int32_t ParticleSystem_Create();
void ParticleSystem_Destroy(int32_t system);
bool ParticleSystem_Exists(int32_t system);
void ParticleSystem_Clear(int32_t system);
// The record of a system in use, or null.
CParticleSystem* ParticleSystem_Get(int32_t system);
void ParticleSystem_DrawOrder(int32_t system, bool oldToNew);
void ParticleSystem_Depth(int32_t system, float depth);
void ParticleSystem_Position(int32_t system, float x, float y);
void ParticleSystem_AutomaticUpdate(int32_t system, bool on);
void ParticleSystem_AutomaticDraw(int32_t system, bool on);
void ParticleSystem_Update(int32_t system);
void ParticleSystem_Draw(int32_t system);
void ParticleSystem_UpdateAll();
float ParticleSystem_MaxDrawDepth();
// Takes a depth and gives back a depth, with no cursor in the signature, so a caller going through
// several depths carries the current one itself.
float ParticleSystem_NextDrawDepth(float depth);
void ParticleSystem_DrawAtDepth(float depth);
void ParticleSystem_ClearParticles(int32_t system);
int32_t ParticleSystem_ParticleCount(int32_t system);
void ParticleSystem_FreeAll();
// Returns nothing, so a caller gets no handle to the new particles; they are reached through their
// system.
void Particle_Create(int32_t system, float x, float y, int32_t type, int32_t n);
// The colour sits between the type and the count. A call changed over from Particle_Create must
// insert it there, not append it, since the three are int32_t and a wrong order still compiles.
void Particle_CreateColour(int32_t system, float x, float y, int32_t type, int32_t colour, int32_t n);

// Simulation helpers, visible for tests.
float Particle_RandomInRange(float min, float max, int32_t distribution);
// Works on a record the caller supplies, so the pointer must refer to an existing CParticle.
void Particle_Init(float x, float y, int32_t type, CParticle* particle);
void Particle_UpdateColour(CParticle* particle);

// Region records: the same five operations per kind.
int32_t ParticleEmitter_Create(int32_t system);
// An emitter is named by its system and its index together; the index alone does not say which
// system it belongs to.
void ParticleEmitter_Destroy(int32_t system, int32_t index);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t index);
void ParticleEmitter_Clear(int32_t system, int32_t index);
// The bounds are ordered by axis, not by corner: the rectangle from (10, 20) to (30, 40) is passed
// as 10, 30, 20, 40.
void ParticleEmitter_Region(int32_t system, int32_t index, float xmin, float xmax, float ymin, float ymax,
                            int32_t shape, int32_t distribution);
void ParticleEmitter_Burst(int32_t system, int32_t index, int32_t type, int32_t n);
void ParticleEmitter_Stream(int32_t system, int32_t index, int32_t type, int32_t n);

int32_t ParticleAttractor_Create(int32_t system);
void ParticleAttractor_Destroy(int32_t system, int32_t index);
void ParticleAttractor_DestroyAll(int32_t system);
bool ParticleAttractor_Exists(int32_t system, int32_t index);
void ParticleAttractor_Clear(int32_t system, int32_t index);
// An attractor is placed by a single point, where the other kinds of record take a rectangle.
void ParticleAttractor_Position(int32_t system, int32_t index, float x, float y);
// An int and a bool convert into each other, so swapping the last two arguments compiles: kind 2
// with additive false would arrive as kind 0 with additive true.
void ParticleAttractor_Force(int32_t system, int32_t index, float force, float distance, int32_t kind, bool additive);

int32_t ParticleDestroyer_Create(int32_t system);
void ParticleDestroyer_Destroy(int32_t system, int32_t index);
void ParticleDestroyer_DestroyAll(int32_t system);
bool ParticleDestroyer_Exists(int32_t system, int32_t index);
void ParticleDestroyer_Clear(int32_t system, int32_t index);
// Takes a shape like the emitter's region, but no distribution.
void ParticleDestroyer_Region(int32_t system, int32_t index, float xmin, float xmax, float ymin, float ymax,
                              int32_t shape);

int32_t ParticleDeflector_Create(int32_t system);
void ParticleDeflector_Destroy(int32_t system, int32_t index);
void ParticleDeflector_DestroyAll(int32_t system);
bool ParticleDeflector_Exists(int32_t system, int32_t index);
void ParticleDeflector_Clear(int32_t system, int32_t index);
// Takes neither shape nor distribution, only the four bounds in the same axis order.
void ParticleDeflector_Region(int32_t system, int32_t index, float xmin, float xmax, float ymin, float ymax);
void ParticleDeflector_Kind(int32_t system, int32_t index, int32_t kind);
void ParticleDeflector_Friction(int32_t system, int32_t index, float friction);

int32_t ParticleChanger_Create(int32_t system);
void ParticleChanger_Destroy(int32_t system, int32_t index);
void ParticleChanger_DestroyAll(int32_t system);
bool ParticleChanger_Exists(int32_t system, int32_t index);
void ParticleChanger_Clear(int32_t system, int32_t index);
void ParticleChanger_Region(int32_t system, int32_t index, float xmin, float xmax, float ymin, float ymax,
                            int32_t shape);
// Both arguments are plain type numbers, so the compiler cannot notice the pair being given in
// reverse.
void ParticleChanger_Types(int32_t system, int32_t index, int32_t type1, int32_t type2);
void ParticleChanger_Kind(int32_t system, int32_t index, int32_t kind);
