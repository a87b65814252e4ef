// The action library's particles: one system with sixteen type slots and
// sixteen emitter slots, addressed by slot numbers instead of handles, and
// the one-off effects.
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Action.h"
#include "Files/Function/Function_Common.h"
#include "Files/Particle/Particle_Effect.h"
#include "Files/Particle/Particle_Main.h"

namespace {

// Actions resolve a slot number to an engine handle through the tables below, with -1 marking an
// empty slot and a missing system alike. The system and the types are made on demand by whichever
// action needs them first, but an emitter comes only from its own create action and must exist
// before a burst or stream.
constexpr int kSlots = 16;

int32_t g_system = -1;
// Static storage starts at zero, which the tests here take for a real handle, so the slots must be
// set to -1 by Action_ResetParticleSlots or F_ActionPartsystCreate before first use.
int32_t g_types[kSlots];
int32_t g_emitters[kSlots];

// A slot argument, or -1 outside the sixteen slots.
int SlotArg(const VMValue* args, int32_t index) {
    const int slot = Arg_Int(args, index);
    // Slots 0 to 15 pass; 16 or -3 gives -1, so callers test for a negative before indexing the
    // tables.
    return slot >= 0 && slot < kSlots ? slot : -1;
}

int32_t EnsureSystem() {
    // The handle is also checked with the engine, since the system may have gone while g_system
    // still holds its number.
    if (g_system < 0 || !ParticleSystem_Exists(g_system)) g_system = ParticleSystem_Create();
    return g_system;
}

// The type of a slot, made on first use; -1 for a slot outside the table.
int32_t EnsureType(const VMValue* args) {
    // The system is made even when the slot then proves invalid.
    EnsureSystem();
    const int slot = SlotArg(args, 0);
    if (slot < 0) return -1;
    if (g_types[slot] < 0) g_types[slot] = ParticleType_Create();
    return g_types[slot];
}

// The type held in a slot as it is (secondary types and emissions do not fill it).
int32_t HeldType(const VMValue* args, int32_t index) {
    const int slot = SlotArg(args, index);
    // An empty slot and a bad slot number both give -1, which callers pass on to the engine
    // unchecked.
    return slot >= 0 ? g_types[slot] : -1;
}

void EmitFromSlot(const VMValue* args, bool burst) {
    EnsureSystem();
    const int slot = SlotArg(args, 0);
    // The range test must come first, as a slot of -1 would index before the table.
    if (slot < 0 || g_emitters[slot] < 0) {
        Code_Error_Report("The particle emitter must first be created.", 0);
        return;
    }
    if (burst)
        ParticleEmitter_Burst(g_system, g_emitters[slot], HeldType(args, 1), Arg_Int(args, 2));
    else
        ParticleEmitter_Stream(g_system, g_emitters[slot], HeldType(args, 1), Arg_Int(args, 2));
}

}  // namespace

int32_t Action_ParticleSystem() { return g_system; }

void Action_ResetParticleSlots() {
    g_system = -1;
    for (int i = 0; i < kSlots; ++i) g_types[i] = g_emitters[i] = -1;
}

ACTION_ROUTINE(F_ActionPartsystCreate) {
    (void)result, (void)self, (void)other, (void)argc;
    // A living system is reused, so running this action twice does not make a second one.
    const int32_t system = EnsureSystem();
    ParticleSystem_Clear(system);
    ParticleSystem_Depth(system, float(Arg_Int(args, 0)));
    // Emptied type slots get a new type at their next use, and emitters have to be created again.
    for (int i = 0; i < kSlots; ++i) g_types[i] = g_emitters[i] = -1;
}

ACTION_ROUTINE(F_ActionPartsystDestroy) {
    (void)result, (void)self, (void)other, (void)argc, (void)args;
    if (g_system < 0) return;
    ParticleSystem_Destroy(g_system);
    // Type slots keep their handles, so later actions go on changing the same types.
    g_system = -1;
}

ACTION_ROUTINE(F_ActionPartsystClear) {
    (void)result, (void)self, (void)other, (void)argc, (void)args;
    // Unlike most actions here, this one does not make a system when there is none.
    if (g_system >= 0) ParticleSystem_ClearParticles(g_system);
}

ACTION_ROUTINE(F_ActionParttypeCreateOld) {
    (void)result, (void)self, (void)other, (void)argc;
    const int32_t type = EnsureType(args);
    if (type < 0) return;
    ParticleType_Shape(type, Arg_Int(args, 1));
    ParticleType_Size(type, float(Arg_Real(args, 2)), float(Arg_Real(args, 3)), 0, 0);
    ParticleType_Colour2(type, Arg_Int(args, 4), Arg_Int(args, 5));
}

ACTION_ROUTINE(F_ActionParttypeCreate) {
    (void)result, (void)self, (void)other, (void)argc;
    const int32_t type = EnsureType(args);
    if (type < 0) return;
    ParticleType_Shape(type, Arg_Int(args, 1));
    ParticleType_Sprite(type, Arg_Int(args, 2), true, false, false);
    ParticleType_Size(type, float(Arg_Real(args, 3)), float(Arg_Real(args, 4)), float(Arg_Real(args, 5)), 0);
}

// Kind 0 mixes the two colours once per particle; any other kind changes
// from one to the other over the life.
ACTION_ROUTINE(F_ActionParttypeColour) {
    (void)result, (void)self, (void)other, (void)argc;
    const int32_t type = EnsureType(args);
    if (type < 0) return;
    if (Arg_Int(args, 1) == 0)
        ParticleType_ColourMix(type, Arg_Int(args, 2), Arg_Int(args, 3));
    else
        ParticleType_Colour2(type, Arg_Int(args, 2), Arg_Int(args, 3));
    ParticleType_Alpha2(type, float(Arg_Real(args, 4)), float(Arg_Real(args, 5)));
}

ACTION_ROUTINE(F_ActionParttypeLife) {
    (void)result, (void)self, (void)other, (void)argc;
    const int32_t type = EnsureType(args);
    if (type >= 0) ParticleType_Life(type, Arg_Int(args, 1), Arg_Int(args, 2));
}

// Friction slows the particle: a negative speed increase.
ACTION_ROUTINE(F_ActionParttypeSpeed) {
    (void)result, (void)self, (void)other, (void)argc;
    const int32_t type = EnsureType(args);
    if (type < 0) return;
    // The sign is turned here: a friction of 0.1 in argument 5 becomes a speed increase of -0.1.
    ParticleType_Speed(type, float(Arg_Real(args, 1)), float(Arg_Real(args, 2)), float(-Arg_Real(args, 5)), 0);
    ParticleType_Direction(type, float(Arg_Real(args, 3)), float(Arg_Real(args, 4)), 0, 0);
}

ACTION_ROUTINE(F_ActionParttypeGravity) {
    (void)result, (void)self, (void)other, (void)argc;
    const int32_t type = EnsureType(args);
    if (type >= 0) ParticleType_Gravity(type, float(Arg_Real(args, 1)), float(Arg_Real(args, 2)));
}

ACTION_ROUTINE(F_ActionParttypeSecondary) {
    (void)result, (void)self, (void)other, (void)argc;
    const int32_t type = EnsureType(args);
    if (type < 0) return;
    // The type's own slot is already filled by EnsureType, so a type can name itself as secondary;
    // another slot must have been set up earlier or -1 is passed.
    ParticleType_Step(type, Arg_Int(args, 2), HeldType(args, 1));
    ParticleType_Death(type, Arg_Int(args, 4), HeldType(args, 3));
}

ACTION_ROUTINE(F_ActionPartemitCreate) {
    (void)result, (void)self, (void)other, (void)argc;
    const int32_t system = EnsureSystem();
    const int slot = SlotArg(args, 0);
    if (slot < 0) return;
    // A second create on a filled slot keeps the emitter and only sets its region anew. The region
    // values are used as given, without the relative flag.
    if (g_emitters[slot] < 0) g_emitters[slot] = ParticleEmitter_Create(system);
    ParticleEmitter_Region(system, g_emitters[slot], float(Arg_Real(args, 2)), float(Arg_Real(args, 3)),
                           float(Arg_Real(args, 4)), float(Arg_Real(args, 5)), Arg_Int(args, 1), 0);
}

ACTION_ROUTINE(F_ActionPartemitDestroy) {
    (void)result, (void)self, (void)other, (void)argc;
    EnsureSystem();
    const int slot = SlotArg(args, 0);
    if (slot < 0 || g_emitters[slot] < 0) return;
    ParticleEmitter_Destroy(g_system, g_emitters[slot]);
    // Emptying the slot makes a repeated destroy do nothing and lets the create action fill it
    // again.
    g_emitters[slot] = -1;
}

ACTION_ROUTINE(F_ActionPartemitBurst) {
    (void)result, (void)self, (void)other, (void)argc;
    EmitFromSlot(args, true);
}

ACTION_ROUTINE(F_ActionPartemitStream) {
    (void)result, (void)self, (void)other, (void)argc;
    EmitFromSlot(args, false);
}

ACTION_ROUTINE(F_ActionEffect) {
    (void)result, (void)other, (void)argc;
    // Argument 5 is inverted into a bool: 0 gives true, 1 gives false. Only the position takes the
    // relative flag, so x 10 with the instance at 100 becomes 110 when it is set.
    Effect_Create(Arg_Real(args, 5) < 0.5, Arg_Int(args, 0), Action_RelX(args, 1, self), Action_RelY(args, 2, self),
                  Arg_Int(args, 3), Arg_Int(args, 4));
}
