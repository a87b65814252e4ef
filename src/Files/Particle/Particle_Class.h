// The particle engine's records: types (how a particle looks, moves and
// lives), systems (live particles plus their emitters, attractors,
// destroyers, deflectors and changers) and the particles themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Plain records for the particle engine, tied together by index and not by pointer. A particle
// stores the index of its type and its own random draws, while the per-step changes and the look
// are read from the type as it stands, so an edit to a type shows on particles already alive. A
// system owns its particles and region records by value, and the used flag marks a slot as taken
// so that a freed index can be given out again.
struct CParticleType {
    bool used = false;
    int32_t sprite = -1;
    bool animate = true;
    bool stretch = false;
    bool randomFrame = false;
    int32_t shape = 0;
    float sizeMin = 1, sizeMax = 1, sizeIncrease = 0, sizeWiggle = 0;
    float xScale = 1, yScale = 1;
    int32_t lifeMin = 100, lifeMax = 100;
    int32_t deathType = 0, deathNumber = 0;
    int32_t stepType = 0, stepNumber = 0;
    float speedMin = 0, speedMax = 0, speedIncrease = 0, speedWiggle = 0;
    float dirMin = 0, dirMax = 0, dirIncrease = 0, dirWiggle = 0;
    float gravity = 0, gravityDir = 270;
    float angMin = 0, angMax = 0, angIncrease = 0, angWiggle = 0;
    bool angRelative = false;
    int32_t colourMode = 0;
    // The meaning depends on colourMode: up to three colours, or min and max pairs for three
    // channels in modes 3 and 4.
    int32_t colour[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
    float alpha1 = 1, alpha2 = 1, alpha3 = 1;
    bool additive = false;
};

// Particles are kept by value in creation order, oldest first.
struct CParticle {
    bool alive;
    int32_t type;
    int32_t age;
    int32_t life;
    float x, y;
    float xPrevious, yPrevious;
    float speed;
    float direction;
    float orientation;
    int32_t colour;
    float alpha;
    float size;
    int32_t frameBase;
    // Drawn at random for a particle, so that particles of one type and age do not wiggle in step.
    int32_t wigglePhase;
};

struct CParticleEmitter {
    bool used = false;
    int32_t number = 0;
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int32_t distribution = 0;
    int32_t shape = 0;
    int32_t streamType = 0;
};

struct CParticleAttractor {
    bool used = false;
    float x = 0, y = 0;
    float force = 0;
    float distance = 0;
    int32_t kind = 0;
    // True adds the pull to the velocity, so it lasts; false shifts the particle's place for that
    // step alone.
    bool additive = true;
};

struct CParticleDestroyer {
    bool used = false;
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int32_t shape = 0;
};

struct CParticleDeflector {
    bool used = false;
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int32_t kind = 0;
    float friction = 0;
};

struct CParticleChanger {
    bool used = false;
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int32_t shape = 0;
    // No particle is created with type -1, so a new changer does nothing until its types are set.
    int32_t type1 = -1, type2 = -1;
    int32_t kind = 0;
};

struct CParticleSystem {
    bool used = false;
    std::vector<CParticle> particles;
    std::vector<CParticleEmitter> emitters;
    std::vector<CParticleAttractor> attractors;
    std::vector<CParticleDestroyer> destroyers;
    std::vector<CParticleDeflector> deflectors;
    std::vector<CParticleChanger> changers;
    bool oldToNew = true;
    float depth = 0;
    float x = 0, y = 0;
    bool automaticUpdate = true;
    bool automaticDraw = true;
};

// Region shapes, distributions and kinds.
enum : int32_t { PS_SHAPE_RECTANGLE = 0, PS_SHAPE_ELLIPSE = 1, PS_SHAPE_DIAMOND = 2, PS_SHAPE_LINE = 3 };
enum : int32_t { PS_DISTR_LINEAR = 0, PS_DISTR_GAUSSIAN = 1, PS_DISTR_INVGAUSSIAN = 2 };
enum : int32_t { PS_FORCE_CONSTANT = 0, PS_FORCE_LINEAR = 1, PS_FORCE_QUADRATIC = 2 };
enum : int32_t { PS_DEFLECT_VERTICAL = 0, PS_DEFLECT_HORIZONTAL = 1 };
enum : int32_t { PS_CHANGE_ALL = 0, PS_CHANGE_SHAPE = 1, PS_CHANGE_MOTION = 2 };
constexpr int PARTICLE_SHAPE_COUNT = 14;
