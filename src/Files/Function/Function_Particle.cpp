// The particle built-ins: each converts its arguments and calls one
// operation of the particle engine, which owns the tables and checks handles.
#include "Files/Function/Function_Particle.h"

#include <cstdint>

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Common.h"
#include "Files/Particle/Particle_Effect.h"
#include "Files/Particle/Particle_Main.h"

// Exposes the particle engine to scripts as named built-in routines. The macros stamp out one
// small function per routine: arguments are read by position through I, R and B, handed to a
// single engine call, and the answer goes back through the result value. InitParticleFunctions
// then pairs each function with its script name and argument count, so a new routine needs both a
// macro line and a table row. The bodies refer to result and args by those exact names, while the
// two instances and the passed count stay unnamed, so a particle routine cannot see who called it
// or how many arguments came.
#define ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args)

namespace {

// Reads the argument at zero-based position i as a 32-bit integer; handles, counts and colours
// come in this way. There is no check here that the position exists, so a routine must not read
// past the count it is registered with: F_PartEmitterRegion reads positions 0 to 7 and is
// registered with 8.
inline int32_t I(const VMValue* a, int i) { return Arg_Int(a, i); }
inline float R(const VMValue* a, int i) { return float(Arg_Real(a, i)); }
inline bool B(const VMValue* a, int i) { return Arg_Flag(a, i); }

// Routines with no result of their own answer real 0.
#define VOID_ROUTINE(name, call) \
    ROUTINE(name) {              \
        Result_Real(result, 0);  \
        call;                    \
    }
// Here the engine call supplies the answer, so it runs first and its value is widened to double
// for the script; VOID_ROUTINE instead stores its 0 before making the call. Existence tests spell
// out 1 or 0 as the value. A routine without arguments passes (void(args), call): the comma
// discards args, which keeps the parameter used, and yields the call's value. The outer
// parentheses are needed, since without them the preprocessor would take the comma as the start of
// another macro argument.
#define REAL_ROUTINE(name, expr) \
    ROUTINE(name) { Result_Real(result, double(expr)); }

// Types.
REAL_ROUTINE(F_PartTypeCreate, (void(args), ParticleType_Create()))
VOID_ROUTINE(F_PartTypeDestroy, ParticleType_Destroy(I(args, 0)))
REAL_ROUTINE(F_PartTypeExists, ParticleType_Exists(I(args, 0)) ? 1 : 0)
VOID_ROUTINE(F_PartTypeClear, ParticleType_Clear(I(args, 0)))
VOID_ROUTINE(F_PartTypeShape, ParticleType_Shape(I(args, 0), I(args, 1)))
VOID_ROUTINE(F_PartTypeSprite, ParticleType_Sprite(I(args, 0), I(args, 1), B(args, 2), B(args, 3), B(args, 4)))
VOID_ROUTINE(F_PartTypeSize, ParticleType_Size(I(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4)))
VOID_ROUTINE(F_PartTypeScale, ParticleType_Scale(I(args, 0), R(args, 1), R(args, 2)))
VOID_ROUTINE(F_PartTypeLife, ParticleType_Life(I(args, 0), I(args, 1), I(args, 2)))
VOID_ROUTINE(F_PartTypeStep, ParticleType_Step(I(args, 0), I(args, 1), I(args, 2)))
VOID_ROUTINE(F_PartTypeDeath, ParticleType_Death(I(args, 0), I(args, 1), I(args, 2)))
VOID_ROUTINE(F_PartTypeSpeed, ParticleType_Speed(I(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4)))
VOID_ROUTINE(F_PartTypeDirection,
             ParticleType_Direction(I(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4)))
VOID_ROUTINE(F_PartTypeOrientation,
             ParticleType_Orientation(I(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4), B(args, 5)))
VOID_ROUTINE(F_PartTypeGravity, ParticleType_Gravity(I(args, 0), R(args, 1), R(args, 2)))
VOID_ROUTINE(F_PartTypeColourMix, ParticleType_ColourMix(I(args, 0), I(args, 1), I(args, 2)))
VOID_ROUTINE(F_PartTypeColourRGB, ParticleType_ColourRGB(I(args, 0), I(args, 1), I(args, 2), I(args, 3),
                                                         I(args, 4), I(args, 5), I(args, 6)))
VOID_ROUTINE(F_PartTypeColourHSV, ParticleType_ColourHSV(I(args, 0), I(args, 1), I(args, 2), I(args, 3),
                                                         I(args, 4), I(args, 5), I(args, 6)))
VOID_ROUTINE(F_PartTypeColour1, ParticleType_Colour1(I(args, 0), I(args, 1)))
VOID_ROUTINE(F_PartTypeColour2, ParticleType_Colour2(I(args, 0), I(args, 1), I(args, 2)))
VOID_ROUTINE(F_PartTypeColour3, ParticleType_Colour3(I(args, 0), I(args, 1), I(args, 2), I(args, 3)))
VOID_ROUTINE(F_PartTypeAlpha1, ParticleType_Alpha1(I(args, 0), R(args, 1)))
VOID_ROUTINE(F_PartTypeAlpha2, ParticleType_Alpha2(I(args, 0), R(args, 1), R(args, 2)))
VOID_ROUTINE(F_PartTypeAlpha3, ParticleType_Alpha3(I(args, 0), R(args, 1), R(args, 2), R(args, 3)))
VOID_ROUTINE(F_PartTypeBlend, ParticleType_Blend(I(args, 0), B(args, 1)))

// Systems and particles.
REAL_ROUTINE(F_PartSystemCreate, (void(args), ParticleSystem_Create()))
VOID_ROUTINE(F_PartSystemDestroy, ParticleSystem_Destroy(I(args, 0)))
REAL_ROUTINE(F_PartSystemExists, ParticleSystem_Exists(I(args, 0)) ? 1 : 0)
VOID_ROUTINE(F_PartSystemClear, ParticleSystem_Clear(I(args, 0)))
VOID_ROUTINE(F_PartSystemDrawOrder, ParticleSystem_DrawOrder(I(args, 0), B(args, 1)))
VOID_ROUTINE(F_PartSystemDepth, ParticleSystem_Depth(I(args, 0), R(args, 1)))
VOID_ROUTINE(F_PartSystemPosition, ParticleSystem_Position(I(args, 0), R(args, 1), R(args, 2)))
VOID_ROUTINE(F_PartSystemAutomaticUpdate, ParticleSystem_AutomaticUpdate(I(args, 0), B(args, 1)))
VOID_ROUTINE(F_PartSystemAutomaticDraw, ParticleSystem_AutomaticDraw(I(args, 0), B(args, 1)))
VOID_ROUTINE(F_PartSystemUpdate, ParticleSystem_Update(I(args, 0)))
VOID_ROUTINE(F_PartSystemDrawit, ParticleSystem_Draw(I(args, 0)))
VOID_ROUTINE(F_PartParticlesCreate, Particle_Create(I(args, 0), R(args, 1), R(args, 2), I(args, 3), I(args, 4)))
VOID_ROUTINE(F_PartParticlesCreateColour,
             Particle_CreateColour(I(args, 0), R(args, 1), R(args, 2), I(args, 3), I(args, 4), I(args, 5)))
VOID_ROUTINE(F_PartParticlesClear, ParticleSystem_ClearParticles(I(args, 0)))
REAL_ROUTINE(F_PartParticlesCount, ParticleSystem_ParticleCount(I(args, 0)))

// Regions: create, destroy, destroy_all, exists and clear per kind.
#define REGION_ROUTINES(Kind, Engine)                                                        \
    REAL_ROUTINE(F_Part##Kind##Create, Engine##_Create(I(args, 0)))                          \
    VOID_ROUTINE(F_Part##Kind##Destroy, Engine##_Destroy(I(args, 0), I(args, 1)))            \
    VOID_ROUTINE(F_Part##Kind##DestroyAll, Engine##_DestroyAll(I(args, 0)))                  \
    REAL_ROUTINE(F_Part##Kind##Exists, Engine##_Exists(I(args, 0), I(args, 1)) ? 1 : 0)      \
    VOID_ROUTINE(F_Part##Kind##Clear, Engine##_Clear(I(args, 0), I(args, 1)))
REGION_ROUTINES(Emitter, ParticleEmitter)
REGION_ROUTINES(Attractor, ParticleAttractor)
REGION_ROUTINES(Destroyer, ParticleDestroyer)
REGION_ROUTINES(Deflector, ParticleDeflector)
REGION_ROUTINES(Changer, ParticleChanger)

VOID_ROUTINE(F_PartEmitterRegion, ParticleEmitter_Region(I(args, 0), I(args, 1), R(args, 2), R(args, 3), R(args, 4),
                                                         R(args, 5), I(args, 6), I(args, 7)))
VOID_ROUTINE(F_PartEmitterBurst, ParticleEmitter_Burst(I(args, 0), I(args, 1), I(args, 2), I(args, 3)))
VOID_ROUTINE(F_PartEmitterStream, ParticleEmitter_Stream(I(args, 0), I(args, 1), I(args, 2), I(args, 3)))
VOID_ROUTINE(F_PartAttractorPosition, ParticleAttractor_Position(I(args, 0), I(args, 1), R(args, 2), R(args, 3)))
VOID_ROUTINE(F_PartAttractorForce,
             ParticleAttractor_Force(I(args, 0), I(args, 1), R(args, 2), R(args, 3), I(args, 4), B(args, 5)))
VOID_ROUTINE(F_PartDestroyerRegion, ParticleDestroyer_Region(I(args, 0), I(args, 1), R(args, 2), R(args, 3),
                                                             R(args, 4), R(args, 5), I(args, 6)))
VOID_ROUTINE(F_PartDeflectorRegion,
             ParticleDeflector_Region(I(args, 0), I(args, 1), R(args, 2), R(args, 3), R(args, 4), R(args, 5)))
VOID_ROUTINE(F_PartDeflectorKind, ParticleDeflector_Kind(I(args, 0), I(args, 1), I(args, 2)))
VOID_ROUTINE(F_PartDeflectorFriction, ParticleDeflector_Friction(I(args, 0), I(args, 1), R(args, 2)))
VOID_ROUTINE(F_PartChangerRegion, ParticleChanger_Region(I(args, 0), I(args, 1), R(args, 2), R(args, 3), R(args, 4),
                                                         R(args, 5), I(args, 6)))
VOID_ROUTINE(F_PartChangerKind, ParticleChanger_Kind(I(args, 0), I(args, 1), I(args, 2)))
VOID_ROUTINE(F_PartChangerTypes, ParticleChanger_Types(I(args, 0), I(args, 1), I(args, 2), I(args, 3)))

// Effects.
VOID_ROUTINE(F_EffectCreateBelow, Effect_Create(true, I(args, 0), R(args, 1), R(args, 2), I(args, 3), I(args, 4)))
VOID_ROUTINE(F_EffectCreateAbove, Effect_Create(false, I(args, 0), R(args, 1), R(args, 2), I(args, 3), I(args, 4)))
VOID_ROUTINE(F_EffectClear, (void(args), Effect_Clear()))

}  // namespace

// Registers the particle routines by walking one table, so names, functions and counts stay side
// by side. It makes no engine call itself; particle types and systems come into being only when a
// script calls the create routines. The functions are local to this file, which leaves this
// registration as the way the rest of the program reaches them.
void InitParticleFunctions() {
    // One row of the table. It is a plain aggregate filled by position from the braces, so the
    // field order must match the order in which the rows are written: name, routine, count.
    struct Entry {
        // The name scripts use. It points at a string literal, which lives as long as the program,
        // so the pointer remains valid after this function returns. Nothing ties it to the
        // function's own name: part_system_drawit ends up in ParticleSystem_Draw.
        const char* name;
        // The function to run for that name. Its type must agree with the parameter list ROUTINE
        // declares, or the table does not compile. Several rows may share one function, as the
        // colour and color spellings do.
        BuiltinRoutine routine;
        // How many arguments the script passes, with any leading handle included. In every row it
        // is one more than the highest position the routine reads: F_PartTypeSprite reads 0 to 4,
        // so 5, and a routine that reads none has 0. The compiler does not link the two, so change
        // this number together with the macro line.
        int32_t count;
    };
    // Built once and kept for the life of the program; the array takes its size from the rows, so
    // adding one needs no other change. The unnumbered part_type_colour, part_type_color and
    // part_type_alpha are aliases of the three-value forms, so they take 4 arguments, the type and
    // three values. The create, destroy, destroy_all, exists and clear functions of the five
    // region kinds are pasted together by REGION_ROUTINES, so a search for a name such as
    // F_PartEmitterCreate finds only its row here, not a definition.
    static const Entry entries[] = {
        {"part_type_create", F_PartTypeCreate, 0},
        {"part_type_destroy", F_PartTypeDestroy, 1},
        {"part_type_exists", F_PartTypeExists, 1},
        {"part_type_clear", F_PartTypeClear, 1},
        {"part_type_shape", F_PartTypeShape, 2},
        {"part_type_sprite", F_PartTypeSprite, 5},
        {"part_type_size", F_PartTypeSize, 5},
        {"part_type_scale", F_PartTypeScale, 3},
        {"part_type_life", F_PartTypeLife, 3},
        {"part_type_step", F_PartTypeStep, 3},
        {"part_type_death", F_PartTypeDeath, 3},
        {"part_type_speed", F_PartTypeSpeed, 5},
        {"part_type_direction", F_PartTypeDirection, 5},
        {"part_type_orientation", F_PartTypeOrientation, 6},
        {"part_type_gravity", F_PartTypeGravity, 3},
        {"part_type_colour_mix", F_PartTypeColourMix, 3},
        {"part_type_color_mix", F_PartTypeColourMix, 3},
        {"part_type_colour_rgb", F_PartTypeColourRGB, 7},
        {"part_type_color_rgb", F_PartTypeColourRGB, 7},
        {"part_type_colour_hsv", F_PartTypeColourHSV, 7},
        {"part_type_color_hsv", F_PartTypeColourHSV, 7},
        {"part_type_colour1", F_PartTypeColour1, 2},
        {"part_type_color1", F_PartTypeColour1, 2},
        {"part_type_colour2", F_PartTypeColour2, 3},
        {"part_type_color2", F_PartTypeColour2, 3},
        {"part_type_colour3", F_PartTypeColour3, 4},
        {"part_type_color3", F_PartTypeColour3, 4},
        {"part_type_colour", F_PartTypeColour3, 4},
        {"part_type_color", F_PartTypeColour3, 4},
        {"part_type_alpha1", F_PartTypeAlpha1, 2},
        {"part_type_alpha2", F_PartTypeAlpha2, 3},
        {"part_type_alpha3", F_PartTypeAlpha3, 4},
        {"part_type_alpha", F_PartTypeAlpha3, 4},
        {"part_type_blend", F_PartTypeBlend, 2},

        {"part_system_create", F_PartSystemCreate, 0},
        {"part_system_destroy", F_PartSystemDestroy, 1},
        {"part_system_exists", F_PartSystemExists, 1},
        {"part_system_clear", F_PartSystemClear, 1},
        {"part_system_draw_order", F_PartSystemDrawOrder, 2},
        {"part_system_depth", F_PartSystemDepth, 2},
        {"part_system_position", F_PartSystemPosition, 3},
        {"part_system_automatic_update", F_PartSystemAutomaticUpdate, 2},
        {"part_system_automatic_draw", F_PartSystemAutomaticDraw, 2},
        {"part_system_update", F_PartSystemUpdate, 1},
        {"part_system_drawit", F_PartSystemDrawit, 1},
        {"part_particles_create", F_PartParticlesCreate, 5},
        {"part_particles_create_colour", F_PartParticlesCreateColour, 6},
        {"part_particles_create_color", F_PartParticlesCreateColour, 6},
        {"part_particles_clear", F_PartParticlesClear, 1},
        {"part_particles_count", F_PartParticlesCount, 1},

        {"part_emitter_create", F_PartEmitterCreate, 1},
        {"part_emitter_destroy", F_PartEmitterDestroy, 2},
        {"part_emitter_destroy_all", F_PartEmitterDestroyAll, 1},
        {"part_emitter_exists", F_PartEmitterExists, 2},
        {"part_emitter_clear", F_PartEmitterClear, 2},
        {"part_emitter_region", F_PartEmitterRegion, 8},
        {"part_emitter_burst", F_PartEmitterBurst, 4},
        {"part_emitter_stream", F_PartEmitterStream, 4},
        {"part_attractor_create", F_PartAttractorCreate, 1},
        {"part_attractor_destroy", F_PartAttractorDestroy, 2},
        {"part_attractor_destroy_all", F_PartAttractorDestroyAll, 1},
        {"part_attractor_exists", F_PartAttractorExists, 2},
        {"part_attractor_clear", F_PartAttractorClear, 2},
        {"part_attractor_position", F_PartAttractorPosition, 4},
        {"part_attractor_force", F_PartAttractorForce, 6},
        {"part_destroyer_create", F_PartDestroyerCreate, 1},
        {"part_destroyer_destroy", F_PartDestroyerDestroy, 2},
        {"part_destroyer_destroy_all", F_PartDestroyerDestroyAll, 1},
        {"part_destroyer_exists", F_PartDestroyerExists, 2},
        {"part_destroyer_clear", F_PartDestroyerClear, 2},
        {"part_destroyer_region", F_PartDestroyerRegion, 7},
        {"part_deflector_create", F_PartDeflectorCreate, 1},
        {"part_deflector_destroy", F_PartDeflectorDestroy, 2},
        {"part_deflector_destroy_all", F_PartDeflectorDestroyAll, 1},
        {"part_deflector_exists", F_PartDeflectorExists, 2},
        {"part_deflector_clear", F_PartDeflectorClear, 2},
        {"part_deflector_region", F_PartDeflectorRegion, 6},
        {"part_deflector_kind", F_PartDeflectorKind, 3},
        {"part_deflector_friction", F_PartDeflectorFriction, 3},
        {"part_changer_create", F_PartChangerCreate, 1},
        {"part_changer_destroy", F_PartChangerDestroy, 2},
        {"part_changer_destroy_all", F_PartChangerDestroyAll, 1},
        {"part_changer_exists", F_PartChangerExists, 2},
        {"part_changer_clear", F_PartChangerClear, 2},
        {"part_changer_region", F_PartChangerRegion, 7},
        {"part_changer_kind", F_PartChangerKind, 3},
        {"part_changer_types", F_PartChangerTypes, 4},

        {"effect_create_below", F_EffectCreateBelow, 5},
        {"effect_create_above", F_EffectCreateAbove, 5},
        {"effect_clear", F_EffectClear, 0},
    };
    // Registers the rows in table order, from part_type_create to effect_clear. The loop takes its
    // bounds from the array itself, so there is no separate row count to keep in step, and the
    // reference avoids copying each row.
    for (const Entry& e : entries) Code_Function_Register(e.name, e.routine, e.count);
}
